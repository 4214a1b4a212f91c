#ifndef VEXA_DB_SUBCUEDATA_H
#define VEXA_DB_SUBCUEDATA_H

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace vexa {

// Subcue type codes: the what-code of a subcue's data archive.
enum : tessel::uint32
{
   SUBCUE_TYPE_MIXER_PARAMETERS = 0,  // MixerParameterSubcueData
   SUBCUE_TYPE_COMMANDS         = 1,  // CommandSubcueData
   SUBCUE_TYPE_UNUSED           = 2,  // no data class
   SUBCUE_TYPE_TAPELOFT_DECK    = 3,  // TapeloftDeckData
};

// Ids of the project records that a subcue refers to, keyed by command reference name.
typedef tessel::Hashtable<tessel::String, tessel::Queue<tessel::int32> > SubcueReferenceTable;

// What a subcue does when its cue is recalled. The common base of the three
// kinds of subcue data; objects live on the heap behind a SubcueDataRef.
// The data is stored as an archive whose what-code is the subcue type code,
// in the project database node "scd" below the subcue's node.
class SubcueData : public tessel::RefCountable
{
public:
   SubcueData() {/* empty */}
   virtual ~SubcueData() {/* empty */}

   virtual tessel::uint32 GetSubcueType() const = 0;
   virtual tessel::uint32 CalculateChecksum() const = 0;

   // Base: fails with B_ERROR when the archive's what-code is not our type
   // code; changes nothing. Subclasses call it first. (flag) is handed
   // through from the factory; only the mixer-parameter kind uses it.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive, bool flag);

   // Base: sets the archive's what-code to our type code. Subclasses call it first.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const;

   virtual tessel::String ToString() const = 0;

   // The content for project reports; by default the same as ToString().
   virtual tessel::String ToReportString() const {return ToString();}

   // Summary figures; the caller initialises all three. The first is a
   // duration in milliseconds; the others are counts that the
   // mixer-parameter kind defines.
   virtual void CalculateMetaData(tessel::uint32 & durationMillis, tessel::uint32 & count1, tessel::uint32 & count2) const = 0;

   // The project records the content refers to, by command reference name.
   virtual SubcueReferenceTable GetReferences() const = 0;
};
typedef tessel::Ref<SubcueData> SubcueDataRef;
typedef tessel::ConstRef<SubcueData> ConstSubcueDataRef;

// The reference names used in commands and the database node names (below
// "sgproj/default/") of the records of each kind, indexed together.
enum {NUM_COMMAND_REFERENCE_NAMES = 10};
extern const char * const _commandReferenceNames[NUM_COMMAND_REFERENCE_NAMES];
extern const char * const _dataNodeNames[NUM_COMMAND_REFERENCE_NAMES];

// The node name of a command reference name (case-sensitive), or nullptr.
const char * CommandReferenceNameToNodeName(const char * refName);
// The command reference name of a node name, or nullptr.
const char * NodeNameToCommandReferenceName(const char * nodeName);
// Table entries by index, or nullptr for an index above 9.
const char * GetCommandReferenceNameByIndex(tessel::uint32 idx);
const char * GetDataNodeNamesByIndex(tessel::uint32 idx);

} // end namespace vexa

#endif
