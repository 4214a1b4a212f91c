#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaTrajectory.h"

namespace vexa {

using namespace tessel;

status_t VexaTrajectoryNode::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   ret |= archive.AddInt64(VEXA_TRAJECTORY_NODE_KEY_DURATION, static_cast<int64>(_duration));
   ret |= archive.AddPoint(VEXA_TRAJECTORY_NODE_KEY_POSITION, _position);
   if (_textCommand.HasChars()) ret |= archive.AddString(VEXA_TRAJECTORY_NODE_KEY_COMMAND, _textCommand);
   if (_smptePosition != -1)    ret |= archive.AddInt32(VEXA_TRAJECTORY_NODE_KEY_SMPTE, _smptePosition);
   const float parameters[3] = {_pan, _divergence, _level};
   ret |= archive.AddData(VEXA_TRAJECTORY_NODE_KEY_PARAMETERS, B_FLOAT_TYPE, parameters, sizeof(parameters));
   return ret;
}

status_t VexaTrajectoryNode::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   Point p;
   _position      = archive.FindPoint(VEXA_TRAJECTORY_NODE_KEY_POSITION, 0, p).IsOK() ? p : Point();
   _duration      = static_cast<uint64>(FindRecordInt64(archive, VEXA_TRAJECTORY_NODE_KEY_DURATION, 0));
   _pan           = FindRecordFloat(archive, VEXA_TRAJECTORY_NODE_KEY_PARAMETERS, 0.0f, 0);
   _divergence    = FindRecordFloat(archive, VEXA_TRAJECTORY_NODE_KEY_PARAMETERS, 0.0f, 1);
   _level         = FindRecordFloat(archive, VEXA_TRAJECTORY_NODE_KEY_PARAMETERS, 0.0f, 2);
   _textCommand   = FindRecordString(archive, VEXA_TRAJECTORY_NODE_KEY_COMMAND);
   _smptePosition = FindRecordInt32(archive, VEXA_TRAJECTORY_NODE_KEY_SMPTE, -1);
   return B_NO_ERROR;
}

uint32 VexaTrajectoryNode::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetPointChecksum(_position) + GetUint64Checksum(_duration)
        + GetFloatChecksum(_pan) + GetFloatChecksum(_divergence) + GetFloatChecksum(_level) + GetTextChecksum(_textCommand) + static_cast<uint32>(_smptePosition);
}

bool VexaTrajectoryNode::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaTrajectoryNode * n = dynamic_cast<const VexaTrajectoryNode *>(&rhs);
   if ((n == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   if ((n != this) && ((_position.x() != n->_position.x()) || (_position.y() != n->_position.y()) || (_textCommand != n->_textCommand))) return false;
   return (_duration == n->_duration) && (_pan == n->_pan) && (_divergence == n->_divergence) && (_level == n->_level) && (_smptePosition == n->_smptePosition);
}

String VexaTrajectoryNode::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" pos=[%1,%2] durNanos=[%3] pan=[%4] div=[%5] level=[%6dB] cmd=[%7] smptePos=[%8]",
      {DecimalText(_position.x()), DecimalText(_position.y()), UnsignedText(_duration), DecimalText(_pan), DecimalText(_divergence), DecimalText(_level),
       SanitizeBrackets(_textCommand), UnsignedText(static_cast<uint32>(_smptePosition))});
}

} // namespace vexa
