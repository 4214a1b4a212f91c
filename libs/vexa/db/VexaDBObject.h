#ifndef VEXA_DB_VEXADBOBJECT_H
#define VEXA_DB_VEXADBOBJECT_H

#include <initializer_list>

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/db/DBObjectTypeCodes.h"

namespace vexa {

// Permission bits of a record: a set bit grants, a clear bit withholds.
enum : tessel::uint32
{
   VEXA_PERMISSION_READ     = 0x01,  // "NoRead" when clear
   VEXA_PERMISSION_EDIT     = 0x02,  // "Locked" when clear
   VEXA_PERMISSION_ENABLED  = 0x04,  // "Disabled" when clear
   VEXA_PERMISSION_DELETE   = 0x08,  // "NoDelete" when clear
   VEXA_PERMISSION_UNLOCK   = 0x10,  // "NoUnlock" when clear
   VEXA_PERMISSION_VISIBLE  = 0x20,  // "Hidden" when clear
   VEXA_PERMISSION_ALL      = 0xFFFFFFFF,
};

// Archive keys of the fields every record has.
#define VEXA_DBOBJECT_KEY_NAME        "o_name"
#define VEXA_DBOBJECT_KEY_COMMENT     "o_cmt"
#define VEXA_DBOBJECT_KEY_DATES       "o_cdate"
#define VEXA_DBOBJECT_KEY_NAMES       "o_cname"
#define VEXA_DBOBJECT_KEY_PERMISSIONS "o_per"
#define VEXA_DBOBJECT_KEY_USE_COUNT   "o_uc"
#define VEXA_DBOBJECT_KEY_ICON        "o_ic"

// Fields of the drag-and-drop and clipboard message of records.
#define VEXA_DRAG_KEY_KEYS        "drg_key"
#define VEXA_DRAG_KEY_OBJECTS     "drg_obj"
#define VEXA_DRAG_KEY_DESCRIPTION "drg_desc"

// The base of every record of the project database (cue, cue list, subcue,
// channel set, access policy, spatial map, log line, markup...). In memory a
// record is an object of its class; on the wire and on disk it is an
// archive, a Message whose what-code is the record's type code and whose
// fields are the record's fields under short keys. A field is written only
// when it differs from its archive default, and a missing or mistyped field
// restores to that default, so archives stay small and old files keep
// loading.
//
// A record does not hold its own number: the number is the name of its node
// in the database, and every table of records is keyed by it. The project
// database stamps the attribution (times and names) and keeps the use count;
// clients only show them. Records carry no lock: one thread at a time.
class VexaDBObject : public tessel::RefCountable
{
public:
   VexaDBObject();
   VexaDBObject(const VexaDBObject & rhs);
   VexaDBObject & operator=(const VexaDBObject & rhs);
   virtual ~VexaDBObject();

   // Writes the base fields (attribution always, for types that keep it;
   // the others only where they differ from their defaults) and sets the
   // what-code. Returns the first failed addition; what was added stays.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // Restores the base fields. "Error", with nothing changed, when the
   // what-code is neither 0 nor a code this record accepts. Missing or
   // mistyped fields take their defaults; that is never an error.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive);

   virtual tessel::uint32 GetTypeCode() const = 0;

   // The 32-bit wrap-around sum of the field terms (texts as their hashes).
   virtual tessel::uint32 CalculateChecksum() const;

   // True when (typeCode) equals GetTypeCode().
   virtual bool AcceptsTypeCode(tessel::uint32 typeCode) const {return typeCode == GetTypeCode();}

   // Whether the record type archives, compares and checksums its attribution.
   virtual bool KeepsAttribution() const = 0;

   // Same type code, then equal base fields; subclasses add their own.
   virtual bool IsEqualTo(const VexaDBObject & rhs) const;

   // Sets or clears one of the 32 permission bits (0 to 31; others are ignored).
   virtual void SetPermissionBit(tessel::uint32 bit);
   virtual void ClearPermissionBit(tessel::uint32 bit);

   // A one-line debug text: "<class>: name=[...]" and the fields that are set.
   virtual tessel::String ToString() const;

   // The record's lines in a project report.
   virtual tessel::String ToReportString() const;

   // Writes ToString() and a line end to standard output.
   virtual void PrintToStream() const;

   // The class's own name without namespace ("VexaCue").
   virtual const char * GetClassName() const = 0;

   // ---- Fields
   const tessel::String & GetName() const {return _name;}
   void SetName(const tessel::String & name) {_name = name;}
   const tessel::String & GetComment() const {return _comment;}
   void SetComment(const tessel::String & comment) {_comment = comment;}
   tessel::uint64 GetCreationTime() const {return _creationTime;}
   void SetCreationTime(tessel::uint64 t) {_creationTime = t;}
   tessel::uint64 GetModificationTime() const {return _modificationTime;}
   void SetModificationTime(tessel::uint64 t) {_modificationTime = t;}
   const tessel::String & GetCreatorName() const {return _creatorName;}
   void SetCreatorName(const tessel::String & name) {_creatorName = name;}
   const tessel::String & GetModifierName() const {return _modifierName;}
   void SetModifierName(const tessel::String & name) {_modifierName = name;}
   tessel::uint32 GetPermissionBits() const {return _permissionBits;}
   void SetPermissionBits(tessel::uint32 bits) {_permissionBits = bits;}
   tessel::uint32 GetUseCount() const {return _useCount;}
   void SetUseCount(tessel::uint32 count) {_useCount = count;}
   tessel::uint32 GetIcon() const {return _icon;}
   void SetIcon(tessel::uint32 icon) {_icon = icon;}

   // The words of the clear permission bits 0 to 5, separated by blanks.
   tessel::String GetPermissionsString() const;

   // The creation (false) or modification (true) stamp as report text.
   tessel::String GetDateAndAttributionString(bool modified) const;

private:
   tessel::String _name;
   tessel::String _comment;
   tessel::uint64 _creationTime;
   tessel::uint64 _modificationTime;
   tessel::String _creatorName;
   tessel::String _modifierName;
   tessel::uint32 _permissionBits;
   tessel::uint32 _useCount;
   tessel::uint32 _icon;
};

typedef tessel::Ref<VexaDBObject> VexaDBObjectRef;
typedef tessel::ConstRef<VexaDBObject> ConstVexaDBObjectRef;

// A pooled Message filled by (object)'s SaveToArchive(); null when no
// Message can be had or the archive fails.
tessel::MessageRef GetDBObjectArchive(const VexaDBObject & object);

// ---- Drag-and-drop and clipboard message

// The message of the records: "drg_key" (their numbers) and "drg_obj"
// (their archives) in table order, the what-code of the last record. Null
// when the table is empty or anything fails.
tessel::MessageRef MakeDBObjectMessage(const tessel::Hashtable<tessel::int32, VexaDBObjectRef> & objects);

// Adds "drg_desc": (singular) when the message carries exactly one record, else (plural).
tessel::status_t AddDBObjectDescription(tessel::Message & msg, const tessel::String & singular, const tessel::String & plural);

// Copies the first "drg_desc" into (out); an error when there is none.
tessel::status_t ParseDBObjectDescription(const tessel::Message & msg, tessel::String & out);

// Puts each carried archive into (out) under its number. "Error" for an
// archive without its number or a table that cannot grow; what was put
// before stays.
tessel::status_t ParseDBObjectMessage(const tessel::Message & msg, tessel::Hashtable<tessel::int32, tessel::MessageRef> & out);

// ---- ID tokens of database command batches

// "^TBD^": the number of a record that an edit creates, in that edit's label.
const tessel::String & GetCreateObjectMagicIDToken();

// "%lgid=<path>%" with every "/" written "_": the number the database
// generated last, in the current batch, under that node path.
tessel::String GetLastGeneratedIDTokenForType(const tessel::String & typePath);

// Replaces every "%lgid=...%" token in (s) by the number (lastIDs) holds
// for its path. Outside a command batch any token is refused (logged at the
// critical level). A token whose path has no number is an error too: the
// batch must stop rather than store a path with a literal token in it. On
// error (s) is unchanged. Text that only resembles a token ("%lgid=%",
// "%lgid=x" without its closing "%") is left as it is.
tessel::status_t ExpandLastGeneratedIDTokens(tessel::String & s, const tessel::Hashtable<tessel::String, tessel::uint32> & lastIDs, bool inCommandBatch);

// ---- Text helpers of the records

// The text with its square brackets balanced: missing "[" put in front,
// missing "]" appended.
tessel::String SanitizeBrackets(const tessel::String & s);

// "<date> by <name>", the date alone, or the name alone; empty for time 0
// without a name.
tessel::String GetDateAndAttributionString(tessel::uint64 time, const tessel::String & name);

// (tmpl) with each "%N" (one digit, N from firstNumber on) replaced by the
// matching item of (args), in one pass: text put in is never scanned for
// placeholders again, so a name holding "%1" prints as it is.
tessel::String FormatRecordText(const char * tmpl, std::initializer_list<tessel::String> args, tessel::uint32 firstNumber = 1);

// Number texts for FormatRecordText().
tessel::String SignedText(tessel::int64 v);
tessel::String UnsignedText(tessel::uint64 v);
tessel::String BoolText(bool v);
// A float or double with no fixed count of decimals ("2", "0.5", "-1").
tessel::String DecimalText(double v);

// ---- Checksum terms

// MurmurHash2 (seed 0) of the text's bytes; 0 for an empty text.
tessel::uint32 GetTextChecksum(const tessel::String & s);
// MurmurHash2 (seed 0) of the value's eight little-endian bytes.
tessel::uint32 GetUint64Checksum(tessel::uint64 v);
// MurmurHash2 (seed 0) of the four little-endian bytes, -0 as +0.
tessel::uint32 GetFloatChecksum(float f);
// hash(x) + 3 * hash(y).
tessel::uint32 GetPointChecksum(const tessel::Point & p);
// hash(left) + 3 * hash(top) + 5 * hash(right) + 7 * hash(bottom).
tessel::uint32 GetRectChecksum(const tessel::Rect & r);

} // namespace vexa

#endif
