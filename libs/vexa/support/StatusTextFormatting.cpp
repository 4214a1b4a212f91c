// The status fields as text for people and logs: the CSV status log lines,
// the names and values the status displays show, and short summaries of the
// sensor readings.

#include <ctype.h>
#include <math.h>
#include <stdlib.h>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/support/StatusSensorTables.h"
#include "vexa/support/StatusTextParser.h"

namespace vexa {

using namespace tessel;

// The fields that have a column in the status log, in column order.
static const String * const _csvFields[] = {
   &STATUS_KEY_MODULENAME, &STATUS_KEY_TEMPERATURE, &STATUS_KEY_VOLTAGE, &STATUS_KEY_CPU, &STATUS_KEY_RAM,
   &STATUS_KEY_PROCESSES, &STATUS_KEY_FANSPEED, &STATUS_KEY_UPTIME, &STATUS_KEY_HBDIFF, &STATUS_KEY_PACKET,
   &STATUS_KEY_COPPER, &STATUS_KEY_GPTP, &STATUS_KEY_STATUS, &STATUS_KEY_ROLE, &STATUS_KEY_IOSTATUS,
   &STATUS_KEY_IOTOOLTIP, &STATUS_KEY_AVB2, &STATUS_KEY_LATTIXFLAGS, &STATUS_KEY_PHYERRORS, &STATUS_KEY_CONFIGERRORS,
};
static const uint32 NUM_CSV_FIELDS = sizeof(_csvFields) / sizeof(_csvFields[0]);

String StatusTextParser :: GetStatusCSVHeaderText()
{
   String ret = "Time,Level";
   for (uint32 i = 0; i < NUM_CSV_FIELDS; i++) {ret += ','; ret += *_csvFields[i];}
   return ret;
}

String StatusTextParser :: GetStatusCSVText(uint64 timeStamp) const
{
   // The log is read on machines in other zones: its time is UTC fields,
   // which the "local" time type gives by taking the stamp as it is.
   String ret = GetHumanReadableTimeString(timeStamp, TIME_TYPE_LOCAL);
   ret += ',';
   ret += ((_worstSeverity >= TESSEL_LOG_NONE) && (_worstSeverity <= TESSEL_LOG_TRACE)) ? GetLogLevelKeyword(_worstSeverity) : "???";
   for (uint32 i = 0; i < NUM_CSV_FIELDS; i++) {ret += ','; ret += GetCSVFieldText(*_csvFields[i]);}
   return ret;
}

String StatusTextParser :: GetCSVFieldText(const String & fieldName) const
{
   const String * value = _fieldValues.Get(fieldName);
   if (value == nullptr) return String();
   if ((value->IndexOf('"') < 0) && (value->IndexOf(',') < 0)) return *value;
   return value->WithReplacements("\"", "\"\"").Prepend("\"").Append("\"");
}

String GetUserVisibleParameterName(const String & fieldName)
{
   static const String * const unlisted[] = {
      &STATUS_KEY_ACTIVECONFIGERRORS, &STATUS_KEY_IOSTATUS, &STATUS_KEY_PACKET, &STATUS_KEY_IOTOOLTIP, &STATUS_KEY_GPTP,
      &STATUS_KEY_LATTIXFLAGS, &STATUS_KEY_PHYERRORS, &STATUS_KEY_COPPER, &STATUS_KEY_AVB2,
   };
   for (const String * name : unlisted) if (fieldName == *name) return String();
   return fieldName;
}

String GetUserVisibleParameterValue(const String & fieldName, const String & value, uint32 moduleType)
{
   if (fieldName == STATUS_KEY_UPTIME) return GetHumanReadableTimeIntervalString(strtoull(value.Cstr(), nullptr, 10), 1, 0, nullptr, false);
   if (fieldName == STATUS_KEY_PACKET)
   {
      char buf[32];
      snprintf(buf, sizeof(buf), "0x%x", (unsigned int) strtol(value.Cstr(), nullptr, 0));
      return buf;
   }
   if (fieldName == STATUS_KEY_COPPER)
   {
      const uint32 bits = (uint32) strtoul(value.Cstr(), nullptr, 0);
      String ret;
      for (uint32 port = 0; port < 5; port++)
         if ((bits & (1u << (4 * port))) == 0) ret = ret.AppendWord(String(GetStatusCopperPortName(moduleType, port)) + " is DOWN", ", ");
      return ret;
   }
   if (fieldName == STATUS_KEY_GPTP) return ((atol(value.Cstr()) & 1) != 0) ? "gPTP UNLOCKED!" : "";
   if (fieldName == STATUS_KEY_AVB2) return ParseBool(value, true) ? "(Port 2 Network)" : "(Port 1 Network)";
   if (fieldName == STATUS_KEY_LATTIXFLAGS)
   {
      const uint32 flags = (uint32) strtoll(value.Cstr(), nullptr, 10);
      String ret;
      if ((flags & 0x80000000) == 0) ret = String("%1 on VLan #%2!  ").Arg(((flags & 0x40000000) != 0) ? "Multiple audio streams" : "No audio").Arg((flags >> 16) & 0xBFFF);
      if ((flags & 3) == 0) ret = ret.Prepend("Disconnected!  ");
      if ((flags & 0x8000) != 0) ret = ret.Prepend("Synchronizing...  ");
      return ret;
   }
   return value;
}

String GetUserReadableVoltageErrorString(const String & value)
{
   if (value.IsEmpty()) return "OK";

   const bool twoReadings = (value.GetNumInstancesOf('/') == 1);
   const StatusVoltageSensor * sensors = twoReadings ? STATUS_VOLTAGE_TWO : STATUS_VOLTAGE_SIX;
   const uint32 numSensors = twoReadings ? 2 : 6;
   const Queue<String> readings = SplitStatusReadings(value);
   String ret;
   for (uint32 i = 0; (i < readings.GetNumItems()) && (i < numSensors); i++)
   {
      const float measured = (float) atof(readings[i].Cstr());   // not a number: 0 V, so a fault
      const float deviation = fabsf((measured / sensors[i].expected) - 1.0f);
      const char * fmt = (deviation >= sensors[i].critical) ? "%1 fault (%2)" : ((deviation >= sensors[i].warning) ? "%1 warning (%2)" : nullptr);
      if (fmt) ret = ret.AppendWord(String(fmt).Arg(sensors[i].name).Arg(readings[i]), ", ");
   }
   return ret.HasChars() ? ret : String("OK");
}

String GetUserReadableTemperatureErrorString(const String & value)
{
   const bool oneReading = (value.IndexOf('/') < 0);
   const StatusTemperatureSensor * sensors = oneReading ? STATUS_TEMPERATURE_ONE : STATUS_TEMPERATURE_FOUR;
   const uint32 numSensors = oneReading ? 1 : 4;
   const Queue<String> readings = SplitStatusReadings(value);
   String ret;
   for (uint32 i = 0; (i < readings.GetNumItems()) && (i < numSensors); i++)
   {
      const int t = atoi(readings[i].Cstr());
      const char * fmt = (t >= sensors[i].critical) ? "%1 overheat (%2)" : ((t >= sensors[i].warning) ? "%1 warning (%2)" : nullptr);
      if (fmt) ret = ret.AppendWord(String(fmt).Arg(sensors[i].name).Arg(readings[i]), ", ");
   }
   return ret.HasChars() ? ret : String("OK");
}

String GetUserReadableFanSpeedErrorString(const String & value)
{
   if (value.IsEmpty()) return "OK";

   const Queue<String> readings = SplitStatusReadings(value);
   String ret;
   for (uint32 i = 0; i < readings.GetNumItems(); i++)
      if ((isdigit((unsigned char) readings[i][0])) && (atoi(readings[i].Cstr()) <= 0)) ret = ret.AppendWord(String("Fan #%1 failure").Arg(i + 1), ", ");
   return ret.HasChars() ? ret : String("OK");
}

} // namespace vexa
