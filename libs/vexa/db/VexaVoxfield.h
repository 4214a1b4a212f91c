#ifndef VEXA_DB_VEXAVOXFIELD_H
#define VEXA_DB_VEXAVOXFIELD_H

#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_SPACE_NODE_KEY_POSITION    "sn_pos"
#define VEXA_SPACE_NODE_KEY_TYPE        "sn_type"
#define VEXA_SPACE_NODE_KEY_CATEGORY    "sn_ocat"
#define VEXA_SPACE_NODE_KEY_OUTPUT      "sn_out"
#define VEXA_SPACE_NODE_KEY_ATTENUATION "sn_atn"

#define VEXA_SPACE_LINK_KEY_TARGET      "sl_trg"
#define VEXA_SPACE_LINK_KEY_WEIGHT      "sl_wgt"

#define VEXA_TRISET_KEY_NODES           "ts_n"

#define VEXA_SPACE_PIC_KEY_RECT         "sp_rect"
#define VEXA_SPACE_PIC_KEY_PICTURE      "sp_pic"
#define VEXA_SPACE_PIC_KEY_ZPOS         "sp_zpos"
#define VEXA_SPACE_PIC_KEY_LOCKED       "sp_lock"
#define VEXA_SPACE_PIC_KEY_OPACITY      "sp_opct"

// Node types of a spatial map.
enum : tessel::int32
{
   VEXA_SPACE_NODE_SPEAKER = 1,
   VEXA_SPACE_NODE_VIRTUAL = 2,
   VEXA_SPACE_NODE_DERIVED = 3,
   VEXA_SPACE_NODE_SILENT  = 4,
};

// The output category token a new node feeds (Output).
constexpr tessel::int16 VEXA_SPACE_NODE_DEFAULT_CATEGORY = static_cast<tessel::int16>(0x800B);

// One spatial map ('dbog', at "default/maps/<id>"): its nodes, links,
// trisets and pictures are the records below its node.
class VexaVoxfield : public VexaDBObject
{
public:
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_VOXFIELD;}
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override {return (dynamic_cast<const VexaVoxfield *>(&rhs) != nullptr) && (VexaDBObject::IsEqualTo(rhs));}
   virtual const char * GetClassName() const override {return "VexaVoxfield";}
};

// A point of a map ('dboh'): a loudspeaker or a point that feeds loudspeakers.
class VexaSpaceNode : public VexaDBObject
{
public:
   VexaSpaceNode() : _type(VEXA_SPACE_NODE_SPEAKER), _outputCategory(VEXA_SPACE_NODE_DEFAULT_CATEGORY), _output(-1), _attenuation(0.0f) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SPACE_NODE;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   // The attenuation is not compared.
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "VexaSpaceNode";}

   // True for speaker and derived nodes.
   bool IsAssociatedWithSpeaker() const {return (_type == VEXA_SPACE_NODE_SPEAKER) || (_type == VEXA_SPACE_NODE_DERIVED);}

   const tessel::Point & GetPosition() const {return _position;}
   void SetPosition(const tessel::Point & p) {_position = p;}
   tessel::int32 GetNodeType() const {return _type;}
   void SetNodeType(tessel::int32 t) {_type = t;}
   tessel::int16 GetOutputCategory() const {return _outputCategory;}
   void SetOutputCategory(tessel::int16 c) {_outputCategory = c;}
   tessel::int16 GetOutput() const {return _output;}
   void SetOutput(tessel::int16 o) {_output = o;}
   float GetAttenuation() const {return _attenuation;}
   void SetAttenuation(float dB) {_attenuation = dB;}

private:
   tessel::Point _position;
   tessel::int32 _type;
   tessel::int16 _outputCategory;
   tessel::int16 _output;
   float _attenuation;
};

// A weighted link from a virtual or derived node to a speaker node ('dboo').
class VexaSpaceLink : public VexaDBObject
{
public:
   VexaSpaceLink() : _targetSpeaker(-1), _weight(1.0f) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SPACE_LINK;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "VexaSpaceLink";}

   tessel::int32 GetTargetSpeaker() const {return _targetSpeaker;}
   void SetTargetSpeaker(tessel::int32 id) {_targetSpeaker = id;}
   float GetWeight() const {return _weight;}
   void SetWeight(float w) {_weight = w;}

private:
   tessel::int32 _targetSpeaker;
   float _weight;
};

// A triangle of three nodes of a map ('dboi').
class VexaTriset : public VexaDBObject
{
public:
   VexaTriset() {_nodes[0] = _nodes[1] = _nodes[2] = -1;}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_TRISET;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "VexaTriset";}

   tessel::int32 GetNodeID(tessel::uint32 which) const {return _nodes[which % 3];}
   void SetNodeID(tessel::uint32 which, tessel::int32 id) {_nodes[which % 3] = id;}

   // Sum of the hashes of the three node numbers' little-endian bytes.
   tessel::uint32 HashCodeByNodeIDs() const;

   // The other's node number minus ours, first for the first numbers, then
   // the second, then the third (0 when all are equal); wraps in 32 bits.
   tessel::int32 CompareNodeIDs(const VexaTriset & other) const;

   // How many distinct node numbers of ours occur among the other's three.
   tessel::uint32 GetMatchingPointCount(const VexaTriset & other) const;

private:
   tessel::int32 _nodes[3];
};

// A background picture placed on a map ('dbox'). The bytes of the image file
// are shared between copies and never changed in place; two records are
// equal only when they share the same buffer (or both have none).
class VexaSpacePic : public VexaDBObject
{
public:
   VexaSpacePic() : _zPosition(1), _locked(false), _opacity(1.0f) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SPACE_PIC;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual const char * GetClassName() const override {return "VexaSpacePic";}

   const tessel::Rect & GetRect() const {return _rect;}
   void SetRect(const tessel::Rect & r) {_rect = r;}
   const tessel::ByteBufferRef & GetPicture() const {return _picture;}
   void SetPicture(const tessel::ByteBufferRef & pic) {_picture = pic;}
   tessel::int32 GetZPosition() const {return _zPosition;}
   void SetZPosition(tessel::int32 z) {_zPosition = z;}
   bool IsLocked() const {return _locked;}
   void SetLocked(bool b) {_locked = b;}
   float GetOpacity() const {return _opacity;}
   void SetOpacity(float o) {_opacity = o;}

private:
   tessel::Rect _rect;
   tessel::ByteBufferRef _picture;
   tessel::int32 _zPosition;
   bool _locked;
   float _opacity;
};

} // namespace vexa

#endif
