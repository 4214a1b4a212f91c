#ifndef TESSEL_SYSLOG_HUMANREADABLETIME_H
#define TESSEL_SYSLOG_HUMANREADABLETIME_H

// Time stamps and durations to and from text. A time stamp is an unsigned
// 64-bit count of microseconds since 1970 (as GetCurrentTime64() returns);
// TIME_FOREVER means "never" or "no limit". The time-type arguments say what a
// stamp counts: TIME_TYPE_UTC stamps are shown in, and parsed from, the local
// zone; TIME_TYPE_LOCAL stamps already count local time and are taken as they
// are. Everything here is reentrant; only the "%r" token touches shared state
// (the C library's random generator).

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/String.h"

namespace tessel {

// The calendar fields of one time stamp. Month, day of month and day of week
// count from 0 (January, the first day, Sunday); the year is the full year.
class HumanReadableTimeValues
{
public:
   HumanReadableTimeValues() : _year(0), _month(0), _dayOfMonth(0), _dayOfWeek(0), _hour(0), _minute(0), _second(0), _microsecond(0) {/* empty */}

   HumanReadableTimeValues(int32 year, int32 month, int32 dayOfMonth, int32 dayOfWeek, int32 hour, int32 minute, int32 second, int32 microsecond)
      : _year(year), _month(month), _dayOfMonth(dayOfMonth), _dayOfWeek(dayOfWeek), _hour(hour), _minute(minute), _second(second), _microsecond(microsecond) {/* empty */}

   int32 GetYear() const {return _year;}
   int32 GetMonth() const {return _month;}
   int32 GetDayOfMonth() const {return _dayOfMonth;}
   int32 GetDayOfWeek() const {return _dayOfWeek;}
   int32 GetHour() const {return _hour;}
   int32 GetMinute() const {return _minute;}
   int32 GetSecond() const {return _second;}
   int32 GetMicrosecond() const {return _microsecond;}

   void SetYear(int32 v) {_year = v;}
   void SetMonth(int32 v) {_month = v;}
   void SetDayOfMonth(int32 v) {_dayOfMonth = v;}
   void SetDayOfWeek(int32 v) {_dayOfWeek = v;}
   void SetHour(int32 v) {_hour = v;}
   void SetMinute(int32 v) {_minute = v;}
   void SetSecond(int32 v) {_second = v;}
   void SetMicrosecond(int32 v) {_microsecond = v;}

   bool operator==(const HumanReadableTimeValues & rhs) const;
   bool operator!=(const HumanReadableTimeValues & rhs) const {return !(*this == rhs);}

   // Returns (tmpl) with its time tokens replaced by these fields. Each token
   // is replaced everywhere, in this order: "%%" by "%"; the composites "%T"
   // ("%Q %D %Y %h:%m:%s"), "%t" ("%Y/%M/%D %h:%m:%s") and "%f"
   // ("%Y-%M-%D_%hh%mm%s"); then "%Y" year, "%M" month 01-12, "%Q" month
   // name, "%D" and "%d" day 01-31, "%W" and "%w" weekday 01-07 (Sunday 01),
   // "%q" weekday name, "%h" "%m" "%s" two-digit hour, minute, second, "%x"
   // six-digit microsecond and "%r" one random 64-bit number (the same for
   // every "%r" of the text). A text without '%' comes back unchanged.
   String ExpandTokens(const String & tmpl) const;

   // The expansion of "%T", e.g. "July 23 2024 14:05:09".
   String ToString() const {return ExpandTokens("%T");}

private:
   int32 _year;
   int32 _month;
   int32 _dayOfMonth;
   int32 _dayOfWeek;
   int32 _hour;
   int32 _minute;
   int32 _second;
   int32 _microsecond;
};

// Fills (retValues) with the calendar fields of (timeStamp). B_BAD_ARGUMENT for
// TIME_FOREVER; the system's error text when the C library cannot break the
// time down (a year beyond its range).
status_t GetHumanReadableTimeValues(uint64 timeStamp, HumanReadableTimeValues & retValues, uint32 timeType = TIME_TYPE_UTC);

// The reverse: the stamp of the fields, always a whole second (the
// microsecond field is ignored; the day of week is only a hint). The system's
// error text when the C library cannot convert the fields; B_BAD_ARGUMENT for
// fields before 1970, which no stamp can hold.
status_t GetTimeStampFromHumanReadableTimeValues(const HumanReadableTimeValues & values, uint64 & retTimeStamp, uint32 timeType = TIME_TYPE_UTC);

// "YYYY/MM/DD hh:mm:ss" for the stamp, "(never)" for TIME_FOREVER, the empty
// String when the time cannot be broken down.
String GetHumanReadableTimeString(uint64 timeStamp, uint32 timeType = TIME_TYPE_UTC);

// Reads a text in the form GetHumanReadableTimeString() writes. Any text that
// contains "never" (any case) gives TIME_FOREVER. The first six numbers
// (separated by '/', ':' or white space) are year, month 1-12, day, hour,
// minute and second; missing ones count as 0. There is no error result: a
// time before 1970, or fields the C library cannot convert, give 0.
uint64 ParseHumanReadableTimeString(const String & text, uint32 timeType = TIME_TYPE_UTC);

// A duration as text, e.g. "1 day, 1 hour, 1 minute, 1 second", largest unit
// first, at most (maxClauses) clauses; remainders at or below (minPrecision)
// microseconds are left out. With (roundUp), the last clause is rounded to
// the nearest unit. (optRetIsAccurate), when given, is set to whether the
// text gives the duration exactly. TIME_FOREVER gives "forever".
String GetHumanReadableTimeIntervalString(uint64 micros, uint32 maxClauses = 0xFFFFFFFF, uint64 minPrecision = 0, bool * optRetIsAccurate = nullptr, bool roundUp = false);

// As above for a signed duration: a negative one is written with a leading
// "-"; INT64_MAX is "forever".
String GetHumanReadableSignedTimeIntervalString(int64 micros, uint32 maxClauses = 0xFFFFFFFF, uint64 minPrecision = 0, bool * optRetIsAccurate = nullptr, bool roundUp = false);

// Reads a duration such as "90 min", "1h30m", "1.5 hours" or "250ms"; the
// clauses of a text are added up. A number without a unit counts seconds;
// a unit word alone counts one of that unit. "forever", "never" and anything
// beginning "inf" (any case) give TIME_FOREVER. There is no error result:
// unreadable text gives 0, which callers that must refuse input check for.
uint64 ParseHumanReadableTimeIntervalString(const String & text);

// As above; a leading "-" negates the result. TIME_FOREVER, with or without
// the sign, becomes INT64_MAX.
int64 ParseHumanReadableSignedTimeIntervalString(const String & text);

} // namespace tessel

#endif
