#include "vexa/support/StatusTextParser.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/support/StatusSensorTables.h"
#include "vexa/util/ReleaseVersion.h"

namespace vexa {

using namespace tessel;

const String STATUS_KEY_SYSTEMNAME         = "systemname";
const String STATUS_KEY_MODULENAME         = "modulename";
const String STATUS_KEY_PORTKEY            = "portkey";
const String STATUS_KEY_SERIALNUMBER       = "serialnumber";
const String STATUS_KEY_MODULETYPE         = "moduletype";
const String STATUS_KEY_TEMPERATURE        = "temperature";
const String STATUS_KEY_VOLTAGE            = "voltage";
const String STATUS_KEY_CPU                = "cpu";
const String STATUS_KEY_RAM                = "ram";
const String STATUS_KEY_PROCESSES          = "processes";
const String STATUS_KEY_FANSPEED           = "fanspeed";
const String STATUS_KEY_UPTIME             = "uptime";
const String STATUS_KEY_HBDIFF             = "hbdiff";
const String STATUS_KEY_FWVERSION          = "fw_version";
const String STATUS_KEY_FPGAVERSION        = "fpga_version";
const String STATUS_KEY_PACKET             = "packet_status";
const String STATUS_KEY_COPPER             = "copper_status";
const String STATUS_KEY_GPTP               = "gptp";
const String STATUS_KEY_STATUS             = "status";
const String STATUS_KEY_ROLE               = "role";
const String STATUS_KEY_IOSTATUS           = "iostat";
const String STATUS_KEY_IOTOOLTIP          = "iott";
const String STATUS_KEY_DUPLICATEBMCS      = "bmc";
const String STATUS_KEY_AVB2               = "avb2";
const String STATUS_KEY_DUPLICATEPTPS      = "ptp";
const String STATUS_KEY_LATTIXFLAGS        = "gflags";
const String STATUS_KEY_PHYERRORS          = "phyerr";
const String STATUS_KEY_CONFIGERRORS       = "config_error";
const String STATUS_KEY_ACTIVECONFIGERRORS = "active_config_error";

Queue<String> SplitStatusReadings(const String & value)
{
   Queue<String> ret;
   StringTokenizer tok(value.Cstr(), "//");
   const char * next;
   while ((next = tok.GetNextToken()) != nullptr) if (*next) (void) ret.AddTail(next);
   return ret;
}

const char * GetStatusCopperPortName(uint32 moduleType, uint32 port)
{
   static const char * const matrixPorts[] = {"Matrix Port A", "Matrix Port B", "Matrix Port C", "Matrix Port D", "Matrix Backup Port"};
   static const char * const otherPorts[]  = {"AVB Port 1", "AVB Port 2", "Matrix Port A", "Matrix Port B", "Invalid Port"};
   if (port > 4) return "Unknown Port";
   return (GetModuleClass(moduleType) == 8) ? matrixPorts[port] : otherPorts[port];
}

void StatusTextParser :: Reset()
{
   _worstSeverity = STATUS_SEVERITY_NOTHING_PARSED;
   _fieldValues.Clear();
   _fieldSeverities.Clear();
}

// The level whose keyword begins with (letter), or -1.
static int GetSeverityForMarkLetter(char letter)
{
   if ((letter >= 'A') && (letter <= 'Z')) letter = (char) (letter - 'A' + 'a');
   for (int level = TESSEL_LOG_NONE; level <= TESSEL_LOG_TRACE; level++) if (GetLogLevelKeyword(level)[0] == letter) return level;
   return -1;
}

status_t StatusTextParser :: ParseStatusText(const String & text, StatusMessageTable * optMessages, uint32 systemType)
{
   Reset();

   Message args;
   if (ParseFile(text, args, false).IsError()) return B_ERROR;

   String typeText;
   (void) args.FindString(STATUS_KEY_MODULETYPE, 0, typeText);
   const uint32 moduleType = GetModuleTypeFromString(typeText);

   for (MessageFieldNameIterator iter(args, B_STRING_TYPE); iter.HasData(); iter++)
   {
      const String & fieldName = iter.GetFieldName();
      const String * rawValue = nullptr;
      if (args.FindString(fieldName, 0, &rawValue).IsError()) continue;

      int severity = TESSEL_LOG_INFO;
      String value = *rawValue;
      if ((value.Length() >= 2) && (value[0] == '/'))
      {
         const int marked = GetSeverityForMarkLetter(value[1]);
         if (marked >= 0)
         {
            severity = marked;
            value = value.Substring(2);
         }
      }

      const int result = Evaluate(fieldName, value, optMessages, severity, systemType, moduleType);
      if (result < _worstSeverity) _worstSeverity = result;
      if ((result != TESSEL_LOG_INFO) && (_fieldSeverities.Put(fieldName, result).IsError())) return B_ERROR;
      if (_fieldValues.Put(fieldName, value).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

static void Lower(int & result, int level) {if (level < result) result = level;}

// The message-table entry (name), created empty when missing; null without a table.
static String * GetEntry(StatusMessageTable * optMessages, const String & name)
{
   return optMessages ? optMessages->GetOrPut(name) : nullptr;
}

static int EvaluateTemperature(const String & value, StatusMessageTable * optMessages, int result)
{
   const bool oneReading = (value.IndexOf('/') < 0);
   const StatusTemperatureSensor * sensors = oneReading ? STATUS_TEMPERATURE_ONE : STATUS_TEMPERATURE_FOUR;
   const uint32 numSensors = oneReading ? 1 : 4;

   const Queue<String> readings = SplitStatusReadings(value);
   for (uint32 i = 0; (i < readings.GetNumItems()) && (i < numSensors); i++)
   {
      const String & reading = readings[i];
      const String displayName = String("%1 Temperature Sensor").Arg(sensors[i].name);
      if (isdigit((unsigned char) reading[0]))
      {
         const int t = atoi(reading.Cstr());
         String * entry = GetEntry(optMessages, displayName);
         char letter = 0;
         if (t >= sensors[i].critical) {Lower(result, TESSEL_LOG_CRITICALERROR); letter = 'c';}
         else if (t >= sensors[i].warning) {Lower(result, TESSEL_LOG_WARNING); letter = 'w';}
         if ((letter) && (entry))
         {
            char buf[256];
            snprintf(buf, sizeof(buf), "/%c%s has detected a temperature of %iC.", letter, displayName.Cstr(), t);
            *entry = buf;
         }
      }
      else if (reading[0] == 'F')
      {
         Lower(result, TESSEL_LOG_CRITICALERROR);
         String * entry = GetEntry(optMessages, displayName);
         if (entry) *entry = String("/c%1 is faulty.").Arg(displayName);
      }
   }
   return result;
}

static int EvaluateVoltage(const String & value, StatusMessageTable * optMessages, int result)
{
   const bool twoReadings = (value.GetNumInstancesOf('/') == 1);
   const StatusVoltageSensor * sensors = twoReadings ? STATUS_VOLTAGE_TWO : STATUS_VOLTAGE_SIX;
   const uint32 numSensors = twoReadings ? 2 : 6;

   const Queue<String> readings = SplitStatusReadings(value);
   for (uint32 i = 0; (i < readings.GetNumItems()) && (i < numSensors); i++)
   {
      const String & reading = readings[i];
      if (isdigit((unsigned char) reading[0]) == 0) continue;

      const StatusVoltageSensor & sensor = sensors[i];
      const String displayName = String("%1 Voltage Sensor").Arg(sensor.name);
      String * entry = GetEntry(optMessages, displayName);
      const float measured = (float) atof(reading.Cstr());
      const float deviation = (measured / sensor.expected) - 1.0f;
      const float absDeviation = fabsf(deviation);
      char letter = 0;
      if (absDeviation >= sensor.critical) {Lower(result, TESSEL_LOG_CRITICALERROR); letter = 'c';}
      else if (absDeviation >= sensor.warning) {Lower(result, TESSEL_LOG_WARNING); letter = 'w';}
      if ((letter) && (entry))
      {
         char buf[256];
         snprintf(buf, sizeof(buf), "/%c%s has detected a voltage deviation of %i%% (expected %.1fv, measured %.1fv).", letter, displayName.Cstr(), (int) lround(deviation * 100.0), sensor.expected, measured);
         *entry = buf;
      }
   }
   return result;
}

static int EvaluateFanSpeed(const String & value, StatusMessageTable * optMessages, int result)
{
   const Queue<String> readings = SplitStatusReadings(value);
   for (uint32 i = 0; i < readings.GetNumItems(); i++)
   {
      const String & reading = readings[i];
      if ((isdigit((unsigned char) reading[0])) && (atoi(reading.Cstr()) < 1))
      {
         Lower(result, TESSEL_LOG_CRITICALERROR);
         String * entry = GetEntry(optMessages, String("Fan Sensor #%1").Arg(i + 1));
         if (entry) *entry = String("/cFan #%1 is not functioning!").Arg(i + 1);
      }
   }
   return result;
}

static int EvaluateHeartbeatDiff(const String & value, StatusMessageTable * optMessages, int result)
{
   String * entry = GetEntry(optMessages, "PTPd");
   if (value.IndexOf("???") >= 0)
   {
      Lower(result, TESSEL_LOG_CRITICALERROR);
      if (entry) *entry = "/cPTPd offset is unknown";
      return result;
   }
   const long long nanos = strtoll(value.Cstr(), nullptr, 10);
   const unsigned long long absNanos = (nanos < 0) ? (0ULL - (unsigned long long) nanos) : (unsigned long long) nanos;
   if (absNanos >= 100000000ULL)
   {
      Lower(result, TESSEL_LOG_ERROR);
      if (entry) *entry = String("/ePTPd clock is off by %1mS").Arg(absNanos / 1000000ULL);
   }
   return result;
}

static int EvaluateCopperStatus(const String & value, StatusMessageTable * optMessages, int result, uint32 moduleType)
{
   String * entry = GetEntry(optMessages, "Audio Port Status");
   const uint32 bits = (uint32) strtoul(value.Cstr(), nullptr, 0);
   for (uint32 port = 0; port < 5; port++)
   {
      if ((bits & (1u << (4 * port))) != 0) continue;
      Lower(result, TESSEL_LOG_CRITICALERROR);
      if (entry)
      {
         *entry += entry->IsEmpty() ? "/c" : ", ";
         *entry += GetStatusCopperPortName(moduleType, port);
         *entry += " is DOWN";
      }
   }
   return result;
}

static int EvaluateNetworkFlags(const String & value, StatusMessageTable * optMessages, int result)
{
   String * entry = GetEntry(optMessages, "Audio Network");
   const uint32 flags = (uint32) strtoll(value.Cstr(), nullptr, 10);
   if ((flags & 3) == 0)
   {
      if (entry) *entry = "/cBoth AVB Audio Ports are DOWN";
      Lower(result, TESSEL_LOG_CRITICALERROR);
   }
   if ((flags & 0x80000000) == 0)
   {
      Lower(result, TESSEL_LOG_CRITICALERROR);
      if (entry)
      {
         const String text = String("%1 on VLan #%2").Arg(((flags & 0x40000000) != 0) ? "Multiple audio streams" : "No audio").Arg((flags >> 16) & 0xBFFF);
         *entry = entry->IsEmpty() ? text.Prepend("/c") : (*entry + "; " + text);
      }
   }
   return result;
}

static int EvaluatePhyErrors(const String & value, StatusMessageTable * optMessages, int result)
{
   const uint32 bits = (uint32) strtoll(value.Cstr(), nullptr, 10);
   if (bits == 0) return result;

   Lower(result, TESSEL_LOG_CRITICALERROR);
   if (optMessages)
   {
      String text = "/wPHY error detected";
      for (uint32 role = 0; role < 7; role++)
      {
         for (uint32 kind = 0; kind < 3; kind++)
         {
            if ((bits & (1u << ((3 * role) + kind))) == 0) continue;
            text += "; ";
            text += String("%1 on %2").Arg(GetPhyErrorString(kind)).Arg(GetPhyRoleName(role));
            if (kind < 2) text[1] = 'c';
         }
      }
      if (optMessages->Put("Audio Network Port", text).IsError()) return result;
   }
   return result;
}

int StatusTextParser :: Evaluate(const String & fieldName, const String & value, StatusMessageTable * optMessages, int severity, uint32 systemType, uint32 moduleType) const
{
   int result = severity;

   // Rules that name a level lower the result to it: a module's own, more
   // severe mark (say a critical memory value) is never downgraded.
   if (fieldName == STATUS_KEY_TEMPERATURE) return EvaluateTemperature(value, optMessages, result);
   if (fieldName == STATUS_KEY_VOLTAGE)     return EvaluateVoltage(value, optMessages, result);
   if (fieldName == STATUS_KEY_FANSPEED)    return EvaluateFanSpeed(value, optMessages, result);
   if (fieldName == STATUS_KEY_HBDIFF)      return EvaluateHeartbeatDiff(value, optMessages, result);
   if (fieldName == STATUS_KEY_COPPER)      return EvaluateCopperStatus(value, optMessages, result, moduleType);
   if (fieldName == STATUS_KEY_LATTIXFLAGS) return EvaluateNetworkFlags(value, optMessages, result);
   if (fieldName == STATUS_KEY_PHYERRORS)   return EvaluatePhyErrors(value, optMessages, result);

   if (fieldName == STATUS_KEY_RAM)
   {
      const float percent = (float) atof(value.Cstr());
      if (percent >= 95.0f)
      {
         Lower(result, TESSEL_LOG_ERROR);
         if (optMessages) (void) optMessages->Put("Memory Usage", "/cMemory Usage has reached 95%!");
      }
      else if (percent >= 80.0f) Lower(result, TESSEL_LOG_WARNING);
   }
   else if (fieldName == STATUS_KEY_PROCESSES)
   {
      if (systemType == 1)
      {
         const long count = atol(value.Cstr());
         if (count >= 500)
         {
            Lower(result, TESSEL_LOG_ERROR);
            if (optMessages) (void) optMessages->Put("Process Count", "/eProcess Count has reached 500!");
         }
         else if (count >= 400) Lower(result, TESSEL_LOG_WARNING);
      }
   }
   else if (fieldName == STATUS_KEY_CPU)
   {
      if (atof(value.Cstr()) >= 90.0) Lower(result, TESSEL_LOG_WARNING);
   }
   else if (fieldName == STATUS_KEY_GPTP)
   {
      String * entry = GetEntry(optMessages, "gPTP");
      if ((atol(value.Cstr()) & 1) != 0)
      {
         Lower(result, TESSEL_LOG_CRITICALERROR);
         if (entry) *entry = "/cgPTP is UNLOCKED";
      }
   }
   else if (fieldName == STATUS_KEY_STATUS)
   {
      if (value.IndexOfIgnoreCase("booting") >= 0) Lower(result, TESSEL_LOG_WARNING);
   }
   else if (fieldName == STATUS_KEY_ACTIVECONFIGERRORS)
   {
      if (value.HasChars()) Lower(result, TESSEL_LOG_WARNING);
   }
   else if (fieldName == STATUS_KEY_IOSTATUS)
   {
      String * entry = GetEntry(optMessages, "Audio I/O Status");
      if ((entry) && (severity <= TESSEL_LOG_WARNING) && (severity >= TESSEL_LOG_NONE))
      {
         *entry = "/";
         *entry += GetLogLevelKeyword(severity)[0];
         *entry += "Audio I/O Status: ";
         *entry += value;
      }
   }
   else if (fieldName == STATUS_KEY_CONFIGERRORS)
   {
      if (value.HasChars()) Lower(result, TESSEL_LOG_CRITICALERROR);
   }
   else if (fieldName == STATUS_KEY_FPGAVERSION)
   {
      (void) GetEntry(optMessages, "FPGA Version");
      const String * fwVersion = _fieldValues.Get(STATUS_KEY_FWVERSION);
      if (fwVersion)
      {
         // Only the first three numbers must match.
         const auto reduce = [](const String & text) -> uint64 {
            bool isBeta; uint8 major, minor, patch, hotfix; uint32 build;
            ParseKalvexReleaseVersionNumber(ParseKalvexReleaseVersionString(text.Cstr()), isBeta, major, minor, patch, hotfix, build);
            return MakeKalvexReleaseVersionNumber(false, major, minor, patch, 0, 0);
         };
         if (AreKalvexReleaseVersionsCompatible(reduce(*fwVersion), reduce(value)) == false)
         {
            Lower(result, TESSEL_LOG_CRITICALERROR);
            if (optMessages) (void) optMessages->Put("FPGA Version", "/cFPGA firmware version is not matched with FileSystem firmware version!");
         }
      }
   }
   return result;
}

MessageRef StatusTextParser :: GenerateReport(int maxSeverity) const
{
   MessageRef report = GetMessageFromPool(0);
   if (!report) return MessageRef();

   Hashtable<String, String> fields;
   for (HashtableIterator<String, int32> iter(_fieldSeverities); iter.HasData(); iter++)
   {
      if (iter.GetValue() > maxSeverity) continue;
      const String * value = _fieldValues.Get(iter.GetKey());
      if ((value) && (fields.Put(iter.GetKey(), *value).IsError())) return MessageRef();
   }
   if (maxSeverity >= TESSEL_LOG_INFO)
   {
      for (HashtableIterator<String, String> iter(_fieldValues); iter.HasData(); iter++)
         if ((_fieldSeverities.ContainsKey(iter.GetKey()) == false) && (fields.Put(iter.GetKey(), iter.GetValue()).IsError())) return MessageRef();
   }
   if (fields.IsEmpty()) return MessageRef();

   fields.SortByKey();
   for (HashtableIterator<String, String> iter(fields); iter.HasData(); iter++) if (report->AddString(iter.GetKey(), iter.GetValue()).IsError()) return MessageRef();
   return report;
}

status_t StatusTextParser :: GenerateReportAux(Message & report, const String & fieldName) const
{
   const String * value = _fieldValues.Get(fieldName);
   return value ? report.AddString(fieldName, *value) : B_ERROR;
}

const String * StatusTextParser :: GetStatusFieldValue(const String & fieldName, int * optSeverity) const
{
   const String * value = _fieldValues.Get(fieldName);
   if ((value) && (optSeverity))
   {
      const int32 * severity = _fieldSeverities.Get(fieldName);
      Lower(*optSeverity, severity ? *severity : TESSEL_LOG_INFO);
   }
   return value;
}

} // namespace vexa
