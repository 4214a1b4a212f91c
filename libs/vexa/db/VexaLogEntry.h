#ifndef VEXA_DB_VEXALOGENTRY_H
#define VEXA_DB_VEXALOGENTRY_H

#include "vexa/db/VexaDBObject.h"

namespace tessel {class LogCallbackArgs;}

namespace vexa {

#define VEXA_LOG_ENTRY_KEY_SOURCE_NAME     "le_snm"
#define VEXA_LOG_ENTRY_KEY_MESSAGE_SERIAL  "le_msn"
#define VEXA_LOG_ENTRY_KEY_SOURCE_SERIAL   "le_ssn"
#define VEXA_LOG_ENTRY_KEY_SOURCE_LOCATION "le_scl"
#define VEXA_LOG_ENTRY_KEY_SEVERITY        "le_sev"

#define VEXA_CHAT_ENTRY_KEY_SOURCE         "ce_s"
#define VEXA_CHAT_ENTRY_KEY_USER_KEY       "ce_uk"

// One logged line ('dbos', under "log/" of the project root): the text is
// the record's name and its time the creation stamp.
class VexaLogEntry : public VexaDBObject
{
public:
   VexaLogEntry() : _messageSerial(0), _sourceSerial(0), _sourceLocation(0), _severity(4) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_LOG_ENTRY;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaLogEntry";}

   // Takes the severity, text and source location of one log line, and the
   // given source name and serial number; the message serial number, the
   // comment and the stamps stay as they are.
   void SetFromLogLineCallbackArgs(const tessel::LogCallbackArgs & args, const tessel::String & sourceName, tessel::uint32 sourceSerial);

   const tessel::String & GetSourceName() const {return _sourceName;}
   void SetSourceName(const tessel::String & s) {_sourceName = s;}
   tessel::uint32 GetMessageSerial() const {return _messageSerial;}
   void SetMessageSerial(tessel::uint32 n) {_messageSerial = n;}
   tessel::uint32 GetSourceSerial() const {return _sourceSerial;}
   void SetSourceSerial(tessel::uint32 n) {_sourceSerial = n;}
   tessel::uint32 GetSourceLocation() const {return _sourceLocation;}
   void SetSourceLocation(tessel::uint32 key) {_sourceLocation = key;}
   tessel::uint8 GetSeverity() const {return _severity;}
   void SetSeverity(tessel::uint8 level) {_severity = level;}

private:
   tessel::String _sourceName;
   tessel::uint32 _messageSerial;
   tessel::uint32 _sourceSerial;
   tessel::uint32 _sourceLocation;
   tessel::uint8 _severity;
};

// One line of operator chat ('dbo|', under "cinfo/chat/"): the sender is
// the record's name and the text its comment.
class VexaChatEntry : public VexaDBObject
{
public:
   VexaChatEntry() : _userKey(0) {/* empty */}
   VexaChatEntry(const tessel::String & source, tessel::uint64 userKey, const tessel::String & senderName, const tessel::String & text);

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_CHAT_ENTRY;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaChatEntry";}

   const tessel::String & GetSource() const {return _source;}
   void SetSource(const tessel::String & s) {_source = s;}
   tessel::uint64 GetUserKey() const {return _userKey;}
   void SetUserKey(tessel::uint64 k) {_userKey = k;}

private:
   tessel::String _source;
   tessel::uint64 _userKey;
};

} // namespace vexa

#endif
