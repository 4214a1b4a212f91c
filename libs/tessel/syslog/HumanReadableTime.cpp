#include "tessel/syslog/HumanReadableTime.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <strings.h>

#include "tessel/util/MiscUtilityFunctions.h"

namespace tessel {

static const uint64 MICROS_PER_SECOND = 1000000;

// The system's error text, or B_ERROR when the failing call left errno unset.
static status_t CurrentErrnoStatus()
{
   return (errno != 0) ? B_ERRNO : B_ERROR;
}

// Breaks (seconds) down in local time for UTC stamps, and without any zone
// shift for stamps that already count local time.
static bool BreakDownSeconds(time_t seconds, uint32 timeType, struct tm & ret)
{
   errno = 0;
   return ((timeType == TIME_TYPE_UTC) ? localtime_r(&seconds, &ret) : gmtime_r(&seconds, &ret)) != nullptr;
}

bool HumanReadableTimeValues :: operator==(const HumanReadableTimeValues & rhs) const
{
   return (_year == rhs._year) && (_month == rhs._month) && (_dayOfMonth == rhs._dayOfMonth) && (_dayOfWeek == rhs._dayOfWeek)
       && (_hour == rhs._hour) && (_minute == rhs._minute) && (_second == rhs._second) && (_microsecond == rhs._microsecond);
}

status_t GetHumanReadableTimeValues(uint64 timeStamp, HumanReadableTimeValues & retValues, uint32 timeType)
{
   if (timeStamp == TIME_FOREVER) return B_BAD_ARGUMENT;

   struct tm brokenDown;
   if (BreakDownSeconds((time_t) (timeStamp / MICROS_PER_SECOND), timeType, brokenDown) == false) return CurrentErrnoStatus();

   retValues = HumanReadableTimeValues(brokenDown.tm_year + 1900, brokenDown.tm_mon, brokenDown.tm_mday - 1, brokenDown.tm_wday,
                                       brokenDown.tm_hour, brokenDown.tm_min, brokenDown.tm_sec, (int32) (timeStamp % MICROS_PER_SECOND));
   return B_NO_ERROR;
}

status_t GetTimeStampFromHumanReadableTimeValues(const HumanReadableTimeValues & values, uint64 & retTimeStamp, uint32 timeType)
{
   struct tm brokenDown;
   memset(&brokenDown, 0, sizeof(brokenDown));
   brokenDown.tm_sec   = values.GetSecond();
   brokenDown.tm_min   = values.GetMinute();
   brokenDown.tm_hour  = values.GetHour();
   brokenDown.tm_mday  = values.GetDayOfMonth() + 1;
   brokenDown.tm_mon   = values.GetMonth();
   brokenDown.tm_year  = values.GetYear() - 1900;
   brokenDown.tm_wday  = values.GetDayOfWeek();
   brokenDown.tm_isdst = -1;

   errno = 0;
   const time_t seconds = (timeType == TIME_TYPE_UTC) ? mktime(&brokenDown) : timegm(&brokenDown);
   if (seconds == (time_t) -1) return CurrentErrnoStatus();

   // An unsigned stamp cannot hold a time before 1970; wrapping it around
   // would turn it into a time far in the future.
   if (seconds < 0) return B_BAD_ARGUMENT;

   retTimeStamp = ((uint64) seconds) * MICROS_PER_SECOND;
   return B_NO_ERROR;
}

// Replaces every (token) in (s) by (value); does nothing when the token is absent.
static void ReplaceToken(String & s, const char * token, const char * value)
{
   if (s.IndexOf(token) >= 0) (void) s.Replace(String(token), String(value));
}

static void ReplaceTokenWithNumber(String & s, const char * token, const char * fmt, long long value)
{
   if (s.IndexOf(token) < 0) return;
   char buf[32];
   snprintf(buf, sizeof(buf), fmt, value);
   (void) s.Replace(String(token), String(buf));
}

static int32 Clamp(int32 v, int32 lo, int32 hi)
{
   return (v < lo) ? lo : ((v > hi) ? hi : v);
}

String HumanReadableTimeValues :: ExpandTokens(const String & tmpl) const
{
   if (tmpl.IndexOf('%') < 0) return tmpl;

   static const char * const monthNames[] = {
      "January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"
   };
   static const char * const dayNames[] = {
      "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"
   };

   String s = tmpl;
   ReplaceToken(s, "%%", "%");
   ReplaceToken(s, "%T", "%Q %D %Y %h:%m:%s");
   ReplaceToken(s, "%t", "%Y/%M/%D %h:%m:%s");
   ReplaceToken(s, "%f", "%Y-%M-%D_%hh%mm%s");
   ReplaceTokenWithNumber(s, "%Y", "%lli", _year);
   ReplaceTokenWithNumber(s, "%M", "%02lli", (long long) _month + 1);
   ReplaceToken(s, "%Q", monthNames[Clamp(_month, 0, 11)]);
   ReplaceTokenWithNumber(s, "%D", "%02lli", (long long) _dayOfMonth + 1);
   ReplaceTokenWithNumber(s, "%d", "%02lli", (long long) _dayOfMonth + 1);
   ReplaceTokenWithNumber(s, "%W", "%02lli", (long long) _dayOfWeek + 1);
   ReplaceTokenWithNumber(s, "%w", "%02lli", (long long) _dayOfWeek + 1);
   ReplaceToken(s, "%q", dayNames[Clamp(_dayOfWeek, 0, 6)]);
   ReplaceTokenWithNumber(s, "%h", "%02lli", _hour);
   ReplaceTokenWithNumber(s, "%m", "%02lli", _minute);
   ReplaceTokenWithNumber(s, "%s", "%02lli", _second);
   ReplaceTokenWithNumber(s, "%x", "%06lli", _microsecond);
   if (s.IndexOf("%r") >= 0)
   {
      const uint64 hi = (uint64) rand();
      const uint64 lo = (uint64) rand();
      char buf[32];
      snprintf(buf, sizeof(buf), "%llu", (unsigned long long) ((hi << 32) | lo));
      (void) s.Replace(String("%r"), String(buf));
   }
   return s;
}

String GetHumanReadableTimeString(uint64 timeStamp, uint32 timeType)
{
   if (timeStamp == TIME_FOREVER) return "(never)";

   HumanReadableTimeValues v;
   if (GetHumanReadableTimeValues(timeStamp, v, timeType).IsError()) return String();

   char buf[96];
   snprintf(buf, sizeof(buf), "%02i/%02i/%02i %02i:%02i:%02i", (int) v.GetYear(), (int) v.GetMonth() + 1, (int) v.GetDayOfMonth() + 1,
            (int) v.GetHour(), (int) v.GetMinute(), (int) v.GetSecond());
   return buf;
}

uint64 ParseHumanReadableTimeString(const String & text, uint32 timeType)
{
   if (text.IndexOfIgnoreCase("never") >= 0) return TIME_FOREVER;

   // year, month, day, hour, minute, second
   int fields[6] = {0, 0, 0, 0, 0, 0};
   uint32 numFields = 0;
   const char * p = text.Cstr();
   const char * const separators = "/:\t\r\n ";
   while ((numFields < TARRAYITEMS(fields)) && (*p != '\0'))
   {
      p += strspn(p, separators);
      if (*p == '\0') break;
      fields[numFields++] = atoi(p);
      p += strcspn(p, separators);
   }

   struct tm brokenDown;
   memset(&brokenDown, 0, sizeof(brokenDown));
   brokenDown.tm_year = fields[0] - 1900;
   brokenDown.tm_mon  = fields[1] - 1;
   brokenDown.tm_mday = fields[2];
   brokenDown.tm_hour = fields[3];
   brokenDown.tm_min  = fields[4];
   brokenDown.tm_sec  = fields[5];
   brokenDown.tm_isdst = 0;
   time_t seconds = mktime(&brokenDown);

   if (timeType == TIME_TYPE_LOCAL)
   {
      // Shift by the zone's offset: the same instant read as UTC fields and
      // converted back as local time differs from it by exactly that offset.
      struct tm asUTC;
      if (gmtime_r(&seconds, &asUTC) != nullptr)
      {
         asUTC.tm_isdst = 0;
         const time_t c = mktime(&asUTC);
         seconds += (seconds - c);
      }
   }

   // A stamp cannot hold a time before 1970 (the C library's failure value
   // -1 included); such input counts as unreadable.
   return (seconds > 0) ? ((uint64) seconds) * MICROS_PER_SECOND : 0;
}

// Duration units, smallest first.
static const uint64 _unitSizes[] = {
   1ULL, 1000ULL, 1000000ULL, 60000000ULL, 3600000000ULL, 86400000000ULL, 604800000000ULL, 2592000000000ULL, 31536000000000ULL
};
static const char * const _unitWords[] = {
   "microsecond", "millisecond", "second", "minute", "hour", "day", "week", "month", "year"
};
static_assert(TARRAYITEMS(_unitSizes) == TARRAYITEMS(_unitWords), "every unit needs a word");

String GetHumanReadableTimeIntervalString(uint64 micros, uint32 maxClauses, uint64 minPrecision, bool * optRetIsAccurate, bool roundUp)
{
   if (micros == TIME_FOREVER) return "forever";

   String ret;
   char buf[64];
   while (true)
   {
      uint32 unit = 0;
      for (uint32 i = TARRAYITEMS(_unitSizes) - 1; i > 0; i--) if (_unitSizes[i] <= micros) {unit = i; break;}

      const uint64 size = _unitSizes[unit];
      uint64 quotient = micros / size;
      const uint64 remainder = micros % size;
      if ((roundUp) && ((maxClauses < 2) || (remainder <= minPrecision)) && (remainder >= size / 2)) quotient++;

      snprintf(buf, sizeof(buf), "%llu %s%s", (unsigned long long) quotient, _unitWords[unit], (quotient == 1) ? "" : "s");
      ret += buf;

      if (remainder == 0)
      {
         if (optRetIsAccurate) *optRetIsAccurate = true;
         break;
      }
      if ((maxClauses > 1) && (remainder > minPrecision))
      {
         // The remainder's clauses are never rounded.
         ret += ", ";
         micros = remainder;
         maxClauses--;
         roundUp = false;
      }
      else
      {
         if (optRetIsAccurate) *optRetIsAccurate = false;
         break;
      }
   }
   return ret;
}

String GetHumanReadableSignedTimeIntervalString(int64 micros, uint32 maxClauses, uint64 minPrecision, bool * optRetIsAccurate, bool roundUp)
{
   if (micros == INT64_MAX) return "forever";
   if (micros >= 0) return GetHumanReadableTimeIntervalString((uint64) micros, maxClauses, minPrecision, optRetIsAccurate, roundUp);

   // Negated in unsigned arithmetic, so that INT64_MIN has a magnitude too.
   const uint64 magnitude = 0 - (uint64) micros;
   return String("-") + GetHumanReadableTimeIntervalString(magnitude, maxClauses, minPrecision, optRetIsAccurate, roundUp);
}

// The size of the unit named by the beginning of (word), or (defaultValue)
// when it names none.
static uint64 GetUnitSize(const char * word, uint64 defaultValue)
{
   // Only the first five characters are ever examined.
   char w[6];
   uint32 len = 0;
   while ((len < 5) && (word[len] != '\0')) {w[len] = (char) tolower((unsigned char) word[len]); len++;}
   w[len] = '\0';

   if (((len >= 2) && (strncmp(w, "us", 2) == 0)) || ((len >= 5) && (strncmp(w, "micro", 5) == 0))) return 1;
   if ((strncmp(w, "ms", 2) == 0) || ((len >= 5) && (strncmp(w, "milli", 5) == 0))) return 1000;
   if (strncmp(w, "mo", 2) == 0) return 2592000000000ULL;
   switch (w[0])
   {
      case 's': return 1000000ULL;
      case 'm': return 60000000ULL;
      case 'h': return 3600000000ULL;
      case 'd': return 86400000000ULL;
      case 'w': return 604800000000ULL;
      case 'y': return 31536000000000ULL;
      default:  return defaultValue;
   }
}

uint64 ParseHumanReadableTimeIntervalString(const String & text)
{
   const char * p = text.Cstr();
   if ((strcasecmp(p, "forever") == 0) || (strcasecmp(p, "never") == 0) || (strncasecmp(p, "inf", 3) == 0)) return TIME_FOREVER;

   const char * digit = p;
   while ((*digit != '\0') && (isdigit((unsigned char) *digit) == 0)) digit++;
   if (*digit == '\0') return GetUnitSize(p, 0);

   // One clause per pass; a loop rather than recursion, so that a long text
   // of many clauses cannot exhaust the stack.
   uint64 total = 0;
   while (true)
   {
      const char * afterDigits = digit;
      while (isdigit((unsigned char) *afterDigits)) afterDigits++;

      const char * unitWord = afterDigits;
      while ((*unitWord != '\0') && (isalpha((unsigned char) *unitWord) == 0)) unitWord++;
      const uint64 multiplier = GetUnitSize((*unitWord != '\0') ? unitWord : "s", 1000000ULL);

      if (*afterDigits == '.')
      {
         const double v = atof(digit) * (double) multiplier;

         // 18446744073709551616.0 is 2 to the 64th; anything from there up
         // cannot be converted, and is as good as forever.
         if (v >= 18446744073709551616.0) return TIME_FOREVER;
         total += (uint64) v;
      }
      else total += Atoull(digit) * multiplier;

      if (*unitWord == '\0') break;

      const char * rest = unitWord;
      while ((*rest != '\0') && ((isalpha((unsigned char) *rest)) || (*rest == ',') || (isspace((unsigned char) *rest)))) rest++;
      if (*rest == '\0') break;

      // The rest is read as a text of its own: no digit in it ends the sum
      // with a unit word alone.
      digit = rest;
      while ((*digit != '\0') && (isdigit((unsigned char) *digit) == 0)) digit++;
      if (*digit == '\0') {total += GetUnitSize(rest, 0); break;}
   }
   return total;
}

int64 ParseHumanReadableSignedTimeIntervalString(const String & text)
{
   const bool negative = text.StartsWith('-');
   const uint64 magnitude = ParseHumanReadableTimeIntervalString(negative ? text.Substring(1) : text);
   if (magnitude == TIME_FOREVER) return INT64_MAX;
   return negative ? (int64) (0 - magnitude) : (int64) magnitude;
}

} // namespace tessel
