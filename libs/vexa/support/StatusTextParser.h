#ifndef VEXA_SUPPORT_STATUSTEXTPARSER_H
#define VEXA_SUPPORT_STATUSTEXTPARSER_H

// Parsing and judging the status text that every module publishes about its
// own health: one key=value pair per line, a value optionally led by a
// severity mark ("/c" critical, "/e" errors, "/w" warnings, ...: a slash and
// the first letter of a log level's keyword). The parser keeps every field's
// value (mark removed), the severity of every field not judged 4 (info), and
// the worst severity of the text; with a caller's message table it also
// fills readable problem messages keyed by display names.
//
// Severities are the log levels, lower being more severe; 7 means nothing
// parsed. A module's own mark is its own judgement: the parser's rules only
// ever make a field more severe than its mark, never less.
//
// One parser per thread; the message table belongs to the caller, who passes
// an empty one for each parse (the rules add to entries that exist).

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"

namespace vexa {

extern const tessel::String STATUS_KEY_SYSTEMNAME;           // "systemname"
extern const tessel::String STATUS_KEY_MODULENAME;           // "modulename"
extern const tessel::String STATUS_KEY_PORTKEY;              // "portkey"
extern const tessel::String STATUS_KEY_SERIALNUMBER;         // "serialnumber"
extern const tessel::String STATUS_KEY_MODULETYPE;           // "moduletype"
extern const tessel::String STATUS_KEY_TEMPERATURE;          // "temperature"
extern const tessel::String STATUS_KEY_VOLTAGE;              // "voltage"
extern const tessel::String STATUS_KEY_CPU;                  // "cpu"
extern const tessel::String STATUS_KEY_RAM;                  // "ram"
extern const tessel::String STATUS_KEY_PROCESSES;            // "processes"
extern const tessel::String STATUS_KEY_FANSPEED;             // "fanspeed"
extern const tessel::String STATUS_KEY_UPTIME;               // "uptime"
extern const tessel::String STATUS_KEY_HBDIFF;               // "hbdiff"
extern const tessel::String STATUS_KEY_FWVERSION;            // "fw_version"
extern const tessel::String STATUS_KEY_FPGAVERSION;          // "fpga_version"
extern const tessel::String STATUS_KEY_PACKET;               // "packet_status"
extern const tessel::String STATUS_KEY_COPPER;               // "copper_status"
extern const tessel::String STATUS_KEY_GPTP;                 // "gptp"
extern const tessel::String STATUS_KEY_STATUS;               // "status"
extern const tessel::String STATUS_KEY_ROLE;                 // "role"
extern const tessel::String STATUS_KEY_IOSTATUS;             // "iostat"
extern const tessel::String STATUS_KEY_IOTOOLTIP;            // "iott"
extern const tessel::String STATUS_KEY_DUPLICATEBMCS;        // "bmc"
extern const tessel::String STATUS_KEY_AVB2;                 // "avb2"
extern const tessel::String STATUS_KEY_DUPLICATEPTPS;        // "ptp"
extern const tessel::String STATUS_KEY_LATTIXFLAGS;          // "gflags"
extern const tessel::String STATUS_KEY_PHYERRORS;            // "phyerr"
extern const tessel::String STATUS_KEY_CONFIGERRORS;         // "config_error"
extern const tessel::String STATUS_KEY_ACTIVECONFIGERRORS;   // "active_config_error"

enum {STATUS_SEVERITY_NOTHING_PARSED = 7};

typedef tessel::Hashtable<tessel::String, tessel::String> StatusMessageTable;

class StatusTextParser
{
public:
   StatusTextParser() {Reset();}
   virtual ~StatusTextParser() {/* empty */}

   // Forgets the last parse: no fields, worst severity 7.
   void Reset();

   // Parses one status text and judges every field (see Evaluate()). An empty
   // or unreadable text gives B_ERROR with empty tables and severity 7; a field
   // that cannot be stored gives B_ERROR and keeps the fields before it.
   // (systemType) is the caller's system type (1 for real hardware).
   tessel::status_t ParseStatusText(const tessel::String & text, StatusMessageTable * optMessages, tessel::uint32 systemType);

   // Judges one field: returns its severity, starting from (severity), the
   // level of the value's own mark or 4. With (optMessages), problem messages
   // are added under display names. Subclasses call this first and keep its result.
   virtual int Evaluate(const tessel::String & fieldName, const tessel::String & value, StatusMessageTable * optMessages, int severity, tessel::uint32 systemType, tessel::uint32 moduleType) const;

   // A new message (what-code 0) holding, as string fields sorted by name,
   // every field whose severity is at most (maxSeverity), and with
   // (maxSeverity) 4 or more also the fields judged 4. Null when empty.
   tessel::MessageRef GenerateReport(int maxSeverity) const;

   // Adds (fieldName) with its parsed value to (report); B_ERROR when the
   // field was not parsed.
   tessel::status_t GenerateReportAux(tessel::Message & report, const tessel::String & fieldName) const;

   // The parsed value of (fieldName), or null. With (optSeverity), the int it
   // points to is lowered to the field's severity.
   const tessel::String * GetStatusFieldValue(const tessel::String & fieldName, int * optSeverity = nullptr) const;

   int GetWorstSeverity() const {return _worstSeverity;}
   const tessel::Hashtable<tessel::String, tessel::String> & GetFieldValues() const {return _fieldValues;}
   const tessel::Hashtable<tessel::String, tessel::int32> & GetFieldSeverities() const {return _fieldSeverities;}

   // The header line of the status log: "Time,Level," and twenty field names.
   static tessel::String GetStatusCSVHeaderText();

   // The CSV line of the last parse: UTC time of (timeStamp) (microseconds),
   // the worst severity's keyword, then one cell per header field.
   tessel::String GetStatusCSVText(tessel::uint64 timeStamp) const;

   // The parsed value of (fieldName) as one CSV cell (quoted when it holds a
   // comma or a double quote); empty when not parsed.
   tessel::String GetCSVFieldText(const tessel::String & fieldName) const;

private:
   tessel::Hashtable<tessel::String, tessel::String> _fieldValues;
   tessel::Hashtable<tessel::String, tessel::int32> _fieldSeverities;
   tessel::int32 _worstSeverity;
};

// The name of port (port) (0-4) of the audio port bit field "copper_status":
// matrix ports on a zoru dirodo, AVB and matrix ports elsewhere.
const char * GetStatusCopperPortName(tessel::uint32 moduleType, tessel::uint32 port);

// The field name as the status displays list it; empty for fields they do not list by name.
tessel::String GetUserVisibleParameterName(const tessel::String & fieldName);

// The field's value as the status displays show it.
tessel::String GetUserVisibleParameterValue(const tessel::String & fieldName, const tessel::String & value, tessel::uint32 moduleType);

// Short summaries of the "voltage", "temperature" and "fanspeed" values; "OK" when nothing is wrong.
tessel::String GetUserReadableVoltageErrorString(const tessel::String & value);
tessel::String GetUserReadableTemperatureErrorString(const tessel::String & value);
tessel::String GetUserReadableFanSpeedErrorString(const tessel::String & value);

} // namespace vexa

#endif
