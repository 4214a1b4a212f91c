#ifndef VEXA_DB_VEXATRAJECTORY_H
#define VEXA_DB_VEXATRAJECTORY_H

#include "tessel/util/Point.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_TRAJECTORY_NODE_KEY_POSITION   "p"
#define VEXA_TRAJECTORY_NODE_KEY_DURATION   "n"
#define VEXA_TRAJECTORY_NODE_KEY_PARAMETERS "d"
#define VEXA_TRAJECTORY_NODE_KEY_COMMAND    "cmd"
#define VEXA_TRAJECTORY_NODE_KEY_SMPTE      "sp"

// One path of sound-source movement ('dboj', at "default/traj/<id>"): its
// points are the ordered records below its node.
class VexaTrajectory : public VexaDBObject
{
public:
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_TRAJECTORY;}
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override {return (dynamic_cast<const VexaTrajectory *>(&rhs) != nullptr) && (VexaDBObject::IsEqualTo(rhs));}
   virtual const char * GetClassName() const override {return "VexaTrajectory";}
};

// A point of a path ('dbok') with its timing and per-point parameters. The
// duration, position and parameters are written always.
class VexaTrajectoryNode : public VexaDBObject
{
public:
   VexaTrajectoryNode() : _duration(0), _pan(0.0f), _divergence(0.0f), _level(0.0f), _smptePosition(-1) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_TRAJECTORY_NODE;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "VexaTrajectoryNode";}

   const tessel::Point & GetPosition() const {return _position;}
   void SetPosition(const tessel::Point & p) {_position = p;}
   // Nanoseconds from this point to the next.
   tessel::uint64 GetDuration() const {return _duration;}
   void SetDuration(tessel::uint64 ns) {_duration = ns;}
   float GetPan() const {return _pan;}
   void SetPan(float p) {_pan = p;}
   float GetDivergence() const {return _divergence;}
   void SetDivergence(float d) {_divergence = d;}
   float GetLevel() const {return _level;}
   void SetLevel(float dB) {_level = dB;}
   const tessel::String & GetTextCommand() const {return _textCommand;}
   void SetTextCommand(const tessel::String & s) {_textCommand = s;}
   // Frames of 1/30 second; -1: none.
   tessel::int32 GetSMPTEPosition() const {return _smptePosition;}
   void SetSMPTEPosition(tessel::int32 frames) {_smptePosition = frames;}

private:
   tessel::Point _position;
   tessel::uint64 _duration;
   float _pan;
   float _divergence;
   float _level;
   tessel::String _textCommand;
   tessel::int32 _smptePosition;
};

} // namespace vexa

#endif
