#include "tessel/util/HashFunctions.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaVoxfield.h"

namespace vexa {

using namespace tessel;

static Point FindRecordPoint(const Message & msg, const char * key)
{
   Point p;
   return msg.FindPoint(key, 0, p).IsOK() ? p : Point();
}

status_t VexaSpaceNode::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (!(_attenuation == 0.0f))                                      ret |= archive.AddFloat(VEXA_SPACE_NODE_KEY_ATTENUATION, _attenuation);   // a NaN is written
   if ((_position.x() != 0.0f) || (_position.y() != 0.0f))          ret |= archive.AddPoint(VEXA_SPACE_NODE_KEY_POSITION, _position);
   if (_type != VEXA_SPACE_NODE_SPEAKER)                             ret |= archive.AddInt32(VEXA_SPACE_NODE_KEY_TYPE, _type);
   if (_outputCategory != VEXA_SPACE_NODE_DEFAULT_CATEGORY)          ret |= archive.AddInt16(VEXA_SPACE_NODE_KEY_CATEGORY, _outputCategory);
   if (_output != -1)                                                ret |= archive.AddInt16(VEXA_SPACE_NODE_KEY_OUTPUT, _output);
   return ret;
}

status_t VexaSpaceNode::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _position       = FindRecordPoint(archive, VEXA_SPACE_NODE_KEY_POSITION);
   _type           = FindRecordInt32(archive, VEXA_SPACE_NODE_KEY_TYPE, VEXA_SPACE_NODE_SPEAKER);
   _outputCategory = FindRecordInt16(archive, VEXA_SPACE_NODE_KEY_CATEGORY, VEXA_SPACE_NODE_DEFAULT_CATEGORY);
   _output         = FindRecordInt16(archive, VEXA_SPACE_NODE_KEY_OUTPUT, -1);
   _attenuation    = FindRecordFloat(archive, VEXA_SPACE_NODE_KEY_ATTENUATION, 0.0f);
   return B_NO_ERROR;
}

uint32 VexaSpaceNode::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetPointChecksum(_position) + static_cast<uint32>(_type)
        + static_cast<uint32>(static_cast<int32>(_outputCategory)) + static_cast<uint32>(static_cast<int32>(_output)) + GetFloatChecksum(_attenuation);
}

bool VexaSpaceNode::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSpaceNode * n = dynamic_cast<const VexaSpaceNode *>(&rhs);
   if ((n == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   if ((n != this) && ((_position.x() != n->_position.x()) || (_position.y() != n->_position.y()))) return false;
   return (_type == n->_type) && (_outputCategory == n->_outputCategory) && (_output == n->_output);
}

String VexaSpaceNode::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" pos=[%1,%2] type=[%3] ocat=[%4] output=[%5] attenuation=[%6]",
      {DecimalText(_position.x()), DecimalText(_position.y()), SignedText(_type), ControlPointAddress(_outputCategory).ToString(true), SignedText(_output), DecimalText(_attenuation)});
}

status_t VexaSpaceLink::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (_targetSpeaker != -1) ret |= archive.AddInt32(VEXA_SPACE_LINK_KEY_TARGET, _targetSpeaker);
   if (!(_weight == 1.0f))   ret |= archive.AddFloat(VEXA_SPACE_LINK_KEY_WEIGHT, _weight);   // a NaN is written
   return ret;
}

status_t VexaSpaceLink::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _targetSpeaker = FindRecordInt32(archive, VEXA_SPACE_LINK_KEY_TARGET, -1);
   _weight        = FindRecordFloat(archive, VEXA_SPACE_LINK_KEY_WEIGHT, 1.0f);
   return B_NO_ERROR;
}

uint32 VexaSpaceLink::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + static_cast<uint32>(_targetSpeaker) + GetFloatChecksum(_weight);
}

bool VexaSpaceLink::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSpaceLink * l = dynamic_cast<const VexaSpaceLink *>(&rhs);
   return (l) && (VexaDBObject::IsEqualTo(rhs)) && (_targetSpeaker == l->_targetSpeaker) && (_weight == l->_weight);
}

String VexaSpaceLink::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" targetSpeaker=[%1] weight=[%2]", {SignedText(_targetSpeaker), DecimalText(_weight)});
}

status_t VexaTriset::SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   for (uint32 i = 0; i < 3; i++) if (archive.AddInt32(VEXA_TRISET_KEY_NODES, _nodes[i]).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

status_t VexaTriset::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   for (uint32 i = 0; i < 3; i++) _nodes[i] = FindRecordInt32(archive, VEXA_TRISET_KEY_NODES, -1, i);
   return B_NO_ERROR;
}

uint32 VexaTriset::CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + static_cast<uint32>(_nodes[0]) + static_cast<uint32>(_nodes[1]) + static_cast<uint32>(_nodes[2]);
}

bool VexaTriset::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaTriset * t = dynamic_cast<const VexaTriset *>(&rhs);
   if ((t == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   return (t == this) || ((_nodes[0] == t->_nodes[0]) && (_nodes[1] == t->_nodes[1]) && (_nodes[2] == t->_nodes[2]));
}

String VexaTriset::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" nodes=%1,%2,%3", {SignedText(_nodes[0]), SignedText(_nodes[1]), SignedText(_nodes[2])});
}

uint32 VexaTriset::HashCodeByNodeIDs() const
{
   uint32 ret = 0;
   for (uint32 i = 0; i < 3; i++)
   {
      const uint32 v = static_cast<uint32>(_nodes[i]);
      const uint8 bytes[4] = {static_cast<uint8>(v), static_cast<uint8>(v >> 8), static_cast<uint8>(v >> 16), static_cast<uint8>(v >> 24)};
      ret += CalculateHashCode(bytes, sizeof(bytes), 0);
   }
   return ret;
}

int32 VexaTriset::CompareNodeIDs(const VexaTriset & other) const
{
   for (uint32 i = 0; i < 3; i++) if (other._nodes[i] != _nodes[i]) return static_cast<int32>(static_cast<uint32>(other._nodes[i]) - static_cast<uint32>(_nodes[i]));
   return 0;
}

uint32 VexaTriset::GetMatchingPointCount(const VexaTriset & other) const
{
   const auto in = [&other](int32 id) {return (other._nodes[0] == id) || (other._nodes[1] == id) || (other._nodes[2] == id);};
   uint32 ret = 0;
   if (in(_nodes[0])) ret++;
   if ((_nodes[1] != _nodes[0]) && (in(_nodes[1]))) ret++;
   if ((_nodes[2] != _nodes[0]) && (_nodes[2] != _nodes[1]) && (in(_nodes[2]))) ret++;
   return ret;
}

static bool IsDefaultPictureRect(const Rect & r)
{
   return (r.left() == 0.0f) && (r.top() == 0.0f) && (r.right() == -1.0f) && (r.bottom() == -1.0f);
}

status_t VexaSpacePic::SaveToArchive(Message & archive) const
{
   status_t ret = VexaDBObject::SaveToArchive(archive);
   if (IsDefaultPictureRect(_rect) == false) ret |= archive.AddRect(VEXA_SPACE_PIC_KEY_RECT, _rect);
   if (_picture)                             ret |= archive.AddFlat(VEXA_SPACE_PIC_KEY_PICTURE, _picture);
   if (_zPosition != 1)                      ret |= archive.AddInt32(VEXA_SPACE_PIC_KEY_ZPOS, _zPosition);
   if (_locked)                              ret |= archive.AddBool(VEXA_SPACE_PIC_KEY_LOCKED, true);
   if (!(_opacity == 1.0f))                  ret |= archive.AddFloat(VEXA_SPACE_PIC_KEY_OPACITY, _opacity);   // a NaN is written
   return ret;
}

status_t VexaSpacePic::SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   Rect r;
   _rect = archive.FindRect(VEXA_SPACE_PIC_KEY_RECT, 0, r).IsOK() ? r : Rect();
   Ref<FlatCountable> flat;
   ByteBuffer * buf = (archive.FindFlat(VEXA_SPACE_PIC_KEY_PICTURE, 0, flat).IsOK()) ? dynamic_cast<ByteBuffer *>(flat.GetObjectPointer()) : nullptr;
   if (buf) _picture.SetRef(buf, flat.IsCounting());
       else _picture.Reset();
   _zPosition = FindRecordInt32(archive, VEXA_SPACE_PIC_KEY_ZPOS, 1);
   _locked    = FindRecordBool(archive, VEXA_SPACE_PIC_KEY_LOCKED, false);
   _opacity   = FindRecordFloat(archive, VEXA_SPACE_PIC_KEY_OPACITY, 1.0f);
   return B_NO_ERROR;
}

uint32 VexaSpacePic::CalculateChecksum() const
{
   const uint32 pictureHash = _picture ? CalculateHashCode(_picture->GetBuffer(), _picture->GetNumBytes(), 0) : 0;
   return VexaDBObject::CalculateChecksum() + GetRectChecksum(_rect) + pictureHash + static_cast<uint32>(_zPosition) + (_locked ? 1 : 0) + GetFloatChecksum(_opacity);
}

bool VexaSpacePic::IsEqualTo(const VexaDBObject & rhs) const
{
   const VexaSpacePic * p = dynamic_cast<const VexaSpacePic *>(&rhs);
   if ((p == nullptr) || (VexaDBObject::IsEqualTo(rhs) == false)) return false;
   if ((p != this) && ((_rect.left() != p->_rect.left()) || (_rect.top() != p->_rect.top()) || (_rect.right() != p->_rect.right()) || (_rect.bottom() != p->_rect.bottom()))) return false;
   return (_zPosition == p->_zPosition) && (_locked == p->_locked) && (_opacity == p->_opacity) && (_picture == p->_picture);
}

String VexaSpacePic::ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText("rect=[%1,%2,%3,%4] zpos=[%5] locked=[%6] _opacity=%7",
      {DecimalText(_rect.left()), DecimalText(_rect.top()), DecimalText(static_cast<double>(_rect.right()) - _rect.left()), DecimalText(static_cast<double>(_rect.bottom()) - _rect.top()),
       SignedText(_zPosition), BoolText(_locked), DecimalText(_opacity)});
}

} // namespace vexa
