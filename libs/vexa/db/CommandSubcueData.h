#ifndef VEXA_DB_COMMANDSUBCUEDATA_H
#define VEXA_DB_COMMANDSUBCUEDATA_H

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/db/SubcueData.h"

namespace vexa {

// Archive keys of a command entry, and their older spellings (read only).
#define COMMAND_ENTRY_KEY_REFERENCES   "ce_ref"
#define COMMAND_ENTRY_KEY_ENABLED      "ce_act"
#define COMMAND_ENTRY_KEY_TYPE         "ce_type"
#define COMMAND_ENTRY_KEY_COMMAND      "ce_cmd"
#define COMMAND_ENTRY_KEY_COMMENT      "ce_cmt"
#define COMMAND_ENTRY_KEY_ICON         "ce_icn"
#define COMMAND_ENTRY_KEY_WARNING      "ce_wrn"
#define COMMAND_ENTRY_KEY_GUI          "ce_gui"
#define COMMAND_ENTRY_KEY_WAIT         "ce_wt"
#define COMMAND_ENTRY_KEY_WAIT_SUB     "ce_wtso"
#define COMMAND_ENTRY_KEY_DATA         "ce_dta"
#define COMMAND_ENTRY_KEY_TTT_MODE     "ce_tttm"
#define COMMAND_ENTRY_KEY_TTT_KEY      "ce_tttk"
#define COMMAND_ENTRY_KEY_TTT_USER     "ce_tttu"
#define COMMAND_ENTRY_LEGACY_TYPE      "se_type"
#define COMMAND_ENTRY_LEGACY_COMMAND   "se_cmd"
#define COMMAND_ENTRY_LEGACY_TTT_MODE  "se_tttm"
#define COMMAND_ENTRY_LEGACY_WAIT      "se_wt"
#define COMMAND_ENTRY_LEGACY_COMMENT   "se_cmt"
#define COMMAND_ENTRY_LEGACY_TTT_KEY   "se_tttk"
#define COMMAND_ENTRY_LEGACY_TTT_USER  "se_tttu"
#define COMMAND_ENTRY_LEGACY_GUI       "se_gui"

// Archive key of the entries of a command subcue.
#define COMMAND_SUBCUE_KEY_ENTRIES     "ssd_ext"

// Track-from-top modes of a command.
enum : tessel::int32
{
   TRACK_FROM_TOP_YES = 0,  // a breakpoint when a cue list is tracked from the top
   TRACK_FROM_TOP_NO  = 1,
   TRACK_FROM_TOP_KEY = 2,  // with the key text
};

// Largest wait time a text can give: 999.99 s.
constexpr tessel::uint32 COMMAND_MAX_WAIT_MILLIS = 999990;

// One command of a command subcue: made from a command template (category
// and name), with the template's GUI values and the bytes it generated
// (usually an OSC packet), a wait time placing it in the execution order, and
// the project records it refers to. The fields are public: the editor, the
// project-database daemon and the recall engine use them directly.
class CommandEntry : public tessel::RefCountable
{
public:
   CommandEntry() {/* empty */}
   virtual ~CommandEntry() {/* empty */}

   // Writes fields that differ from their defaults (type, command and GUI
   // state always). The first failed add decides the result.
   tessel::status_t SaveToArchive(tessel::Message & archive) const;
   // Never fails: missing or mistyped fields give defaults; older keys are
   // read when the type and command are both empty.
   tessel::status_t SetFromArchive(const tessel::Message & archive);

   tessel::uint32 CalculateChecksum() const;
   // Every field; the data buffer is shared.
   void SetFrom(const CommandEntry & rhs);
   // Every field but the references.
   bool operator==(const CommandEntry & rhs) const;
   bool operator!=(const CommandEntry & rhs) const {return !(*this == rhs);}

   tessel::String ToString() const;

   // "1.50s", with " (a)" .. " (zz)" for a sub-offset.
   static tessel::String GetWaitTimeString(tessel::uint32 millis, tessel::uint16 subOffset);
   static void ParseWaitTimeFromString(const tessel::String & text, tessel::uint32 & retMillis, tessel::uint16 & retSubOffset);

   tessel::String GetCommandDataAsOSCString() const;
   tessel::String GetCommandDataAsHexString() const;
   tessel::String GetCommandDataAsAnnotatedHexString() const;

   // True for commands that can stop tracking a cue list from the top.
   bool IsTrackFromTopBreakpointCommand() const;

   bool _enabled = true;
   tessel::String _type;
   tessel::String _command;
   tessel::String _comment;
   tessel::int32 _icon = 0;
   tessel::String _warning;
   tessel::uint32 _waitTime = 0;
   tessel::uint16 _waitSubOffset = 0;
   tessel::Message _guiState;
   tessel::ByteBufferRef _data;
   tessel::int32 _trackFromTopMode = TRACK_FROM_TOP_NO;
   tessel::String _trackFromTopKey;
   bool _trackFromTopSetByUser = false;
   SubcueReferenceTable _references;
};
typedef tessel::Ref<CommandEntry> CommandEntryRef;

// The data of a command subcue: commands that the recall engine runs in
// the order of their wait times.
class CommandSubcueData : public SubcueData
{
public:
   CommandSubcueData() {/* empty */}

   virtual tessel::uint32 GetSubcueType() const override {return SUBCUE_TYPE_COMMANDS;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive, bool flag) override;
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::String ToString() const override;
   // Raises the duration to the largest enabled wait time.
   virtual void CalculateMetaData(tessel::uint32 & durationMillis, tessel::uint32 & count1, tessel::uint32 & count2) const override;
   // Ids of every enabled entry, merged per reference name in list order.
   virtual SubcueReferenceTable GetReferences() const override;

   tessel::String GetSuggestedTitle() const;
   // Stable: by wait time, then sub-offset.
   void SortEntriesIntoExecutionOrder();

   tessel::Queue<CommandEntryRef> _entries;
};
typedef tessel::Ref<CommandSubcueData> CommandSubcueDataRef;

} // end namespace vexa

#endif
