#include <stdio.h>
#include <strings.h>

#include "vexa/util/TimeCode.h"

namespace vexa {

using namespace tessel;

namespace {

struct SMPTEFormatInfo
{
   const char * _shortName;
   const char * _longName;
   uint32 _nominalFPS;
   uint64 _fpsTimes100;
};

const SMPTEFormatInfo _smpteFormats[NUM_SMPTE_FORMATS] = {
   {"Invalid", "Invalid",          1,          1},
   {"Nanos",   "Nanos",            1000000000, 100000000000ULL},
   {"Samples", "Samples",          96000,      9600000},
   {"24fps",   "24fps",            24,         2400},
   {"25fps",   "25fps",            25,         2500},
   {"29.97",   "29.97",            30,         2997},
   {"29.97DF", "29.97 drop frame", 30,         2997},
   {"30fps",   "30fps",            30,         3000},
   {"30DF",    "30fps drop frame", 30,         3000},
};

const uint64 NANOS_PER_SECOND = 1000000000ULL;

bool IsDropFrameFormat(uint32 format) {return (format == SMPTE_FORMAT_2997FPS_DROP_FRAME) || (format == SMPTE_FORMAT_30FPS_DROP_FRAME);}
bool IsSlowFormat(uint32 format)      {return (format == SMPTE_FORMAT_2997FPS) || (format == SMPTE_FORMAT_2997FPS_DROP_FRAME);}

// (a * 999 / 1000) without the product overflowing for large (a)
uint64 ScaleBy999Over1000(uint64 a) {return ((a / 1000) * 999) + (((a % 1000) * 999) / 1000);}


} // anonymous namespace

void UnpackSMPTE(int32 value, uint8 & hours, uint8 & minutes, uint8 & seconds, uint8 & frames)
{
   frames  = (uint8) (value % 30);
   seconds = (uint8) ((value / 30) % 60);
   minutes = (uint8) ((value / 1800) % 60);
   hours   = (uint8) ((value / 108000) % 24);
}

int32 PackSMPTE(uint8 hours, uint8 minutes, uint8 seconds, uint8 frames)
{
   return (((int32) hours) * 108000) + (((int32) minutes) * 1800) + (((int32) seconds) * 30) + frames;
}

String SMPTEToString(int32 value)
{
   if (value < 0) return String();

   uint8 h, m, s, f;
   UnpackSMPTE(value, h, m, s, f);
   char buf[32];
   snprintf(buf, sizeof(buf), "%02u:%02u:%02u:%02u", (unsigned) h, (unsigned) m, (unsigned) s, (unsigned) f);
   return String(buf);
}

int32 StringToSMPTE(const char * text)
{
   if (text == nullptr) return -1;
   while((*text >= 1)&&(*text <= 32)) text++;
   if (*text == '\0') return -1;

   uint32 fields[4] = {0, 0, 0, 0};  // hours, minutes, seconds, frames, each modulo 256
   for (uint32 i=0; i<4; i++)
   {
      while((*text != '\0')&&((*text < '0')||(*text > '9'))) text++;
      uint32 v = 0;
      while((*text >= '0')&&(*text <= '9')) v = ((v * 10) + (*text++ - '0')) % 256;
      fields[i] = v;
   }
   return (int32) (fields[3] + (fields[2] * 30) + (fields[1] * 1800) + (fields[0] * 108000));
}

uint32 GetNominalFPS(uint32 format)
{
   return (format < NUM_SMPTE_FORMATS) ? _smpteFormats[format]._nominalFPS : 1;
}

uint64 GetFramesPerSecondTimesOneHundred(uint32 format)
{
   return (format < NUM_SMPTE_FORMATS) ? _smpteFormats[format]._fpsTimes100 : 1;
}

uint64 SMPTEToNanoseconds(uint32 format, uint32 hours, uint32 minutes, uint32 seconds, uint32 frames, uint32 hundredths)
{
   if (format == SMPTE_FORMAT_INVALID) return 0;
   if (format == SMPTE_FORMAT_NANOS) return (((uint64) hours) * 3600 * NANOS_PER_SECOND) + (((uint64) minutes) * 60 * NANOS_PER_SECOND) + (((uint64) seconds) * NANOS_PER_SECOND) + frames;

   // The frame count times 10^9 passes 64 bits after some 53 hours of
   // samples (170,000 hours of frames), so the sum is formed in 128 bits and
   // a time beyond the 64-bit range saturates instead of wrapping round to a
   // small one.
   typedef unsigned __int128 uint128;
   const uint128 r = GetNominalFPS(format);
   const uint128 dropped = IsDropFrameFormat(format) ? ((((uint128) hours) * 108) + ((minutes / 10) * 18) + ((minutes % 10) * 2)) : 0;
   const uint128 totalSeconds = (((uint128) hours) * 3600) + (((uint128) minutes) * 60) + seconds;
   const uint128 frameCount = (totalSeconds * r) + frames;  // never below (dropped): every hour and minute holds more frames than it drops

   uint128 ret = ((((uint128) hundredths) * 10000000) + ((frameCount - dropped) * NANOS_PER_SECOND)) / r;
   if (IsSlowFormat(format)) ret = (ret * 1000) / 999;
   const uint64 maxNanos = ~((uint64) 0);
   return (ret > maxNanos) ? maxNanos : (uint64) ret;
}

void NanosecondsToSMPTE(uint64 ns, uint32 format, uint32 & hours, uint32 & minutes, uint32 & seconds, uint32 & frames, uint32 & hundredths)
{
   hours = minutes = seconds = frames = hundredths = 0;
   if ((format == SMPTE_FORMAT_INVALID)||(format >= NUM_SMPTE_FORMATS)) return;

   if (format == SMPTE_FORMAT_NANOS)
   {
      frames  = (uint32) (ns % NANOS_PER_SECOND);
      seconds = (uint32) ((ns / NANOS_PER_SECOND) % 60);
      minutes = (uint32) ((ns / (60 * NANOS_PER_SECOND)) % 60);
      hours   = (uint32) (ns / (3600 * NANOS_PER_SECOND));
      return;
   }

   if (IsSlowFormat(format)) ns = ScaleBy999Over1000(ns);

   // Thirds of a nanosecond make every frame length a whole number
   const uint64 r = GetNominalFPS(format);
   const uint64 t = 3 * ns;
   const uint64 u = (3 * NANOS_PER_SECOND) / r;
   uint64 n = t / u;
   const uint64 q = t % u;

   uint32 carry = 0;
   if (format == SMPTE_FORMAT_SAMPLES)
   {
      if ((q / 3) >= ((NANOS_PER_SECOND / r) / 2)) carry = 1;  // to the nearest sample
   }
   else
   {
      hundredths = (uint32) ((((u / 600) + (q / 3)) * 100) / (u / 3));
      if (hundredths >= 100)
      {
         hundredths -= 100;
         carry = 1;
      }
      if (IsDropFrameFormat(format))
      {
         const int64 k = ((int64) carry) + ((int64) n) - (2 * (int64) (n / 17980)) - 2;
         n = (uint64) (((int64) n) + (2 * ((k / 1798) - (k / 17980))));
      }
   }

   uint64 f = (n % r) + carry;
   const uint64 totalSeconds = n / r;
   carry = 0;
   if (f >= r) {f -= r; carry = 1;}
   uint64 s = (totalSeconds % 60) + carry;
   carry = 0;
   if (s >= 60) {s -= 60; carry = 1;}
   uint64 m = ((totalSeconds / 60) % 60) + carry;
   carry = 0;
   if (m >= 60) {m -= 60; carry = 1;}

   frames  = (uint32) f;
   seconds = (uint32) s;
   minutes = (uint32) m;
   hours   = (uint32) ((totalSeconds / 3600) + carry);
}

const char * GetSMPTEFormatDescription(uint32 format, bool shortForm)
{
   if (format >= NUM_SMPTE_FORMATS) return "Unknown";
   return shortForm ? _smpteFormats[format]._shortName : _smpteFormats[format]._longName;
}

uint32 ParseSMPTEFormatDescription(const char * text)
{
   if (text == nullptr) return SMPTE_FORMAT_INVALID;

   for (int32 i=NUM_SMPTE_FORMATS-1; i>=0; i--)
      if ((strcasecmp(text, _smpteFormats[i]._longName) == 0)||(strcasecmp(text, _smpteFormats[i]._shortName) == 0)) return (uint32) i;

   const size_t len = strlen(text);
   for (int32 i=NUM_SMPTE_FORMATS-1; i>=0; i--)
      if ((strncasecmp(text, _smpteFormats[i]._longName, len) == 0)||(strncasecmp(text, _smpteFormats[i]._shortName, len) == 0)) return (uint32) i;

   return SMPTE_FORMAT_INVALID;
}

uint32 PackMTCValue(uint8 format, uint8 hours, uint8 minutes, uint8 seconds, uint8 frames, uint8 flags)
{
   return ((uint32) flags) | (((uint32) format) << 3) | (((uint32) frames) << 8) | (((uint32) seconds) << 13) | (((uint32) minutes) << 19) | (((uint32) hours) << 25);
}

void UnpackMTCValue(uint32 word, uint8 & format, uint8 & hours, uint8 & minutes, uint8 & seconds, uint8 & frames, uint8 & flags)
{
   flags   = (uint8) (word & 0x07);
   format  = (uint8) ((word >> 3)  & 0x1F);
   frames  = (uint8) ((word >> 8)  & 0x1F);
   seconds = (uint8) ((word >> 13) & 0x3F);
   minutes = (uint8) ((word >> 19) & 0x3F);
   hours   = (uint8) ((word >> 25) & 0x7F);
}

int32 GetFrameCountFromMTCValue(uint32 word, bool * outFlag)
{
   uint8 format, h, m, s, f, flags;
   UnpackMTCValue(word, format, h, m, s, f, flags);
   if (outFlag) *outFlag = ((flags & 0x02) != 0);
   return (((int32) h) * 108000) + (((int32) m) * 1800) + (((int32) s) * 30) + f;
}

uint32 GetMTCValueFromFrameCount(uint8 format, uint32 frameCount, uint8 flags)
{
   uint8 h, m, s, f;
   UnpackSMPTE((int32) frameCount, h, m, s, f);
   return PackMTCValue(format, h, m, s, f, flags);
}

String FlattenCSVData(const Queue<Queue<String> > & rows)
{
   String ret;
   for (uint32 i=0; i<rows.GetNumItems(); i++)
   {
      const Queue<String> & row = rows[i];
      for (uint32 j=0; j<row.GetNumItems(); j++)
      {
         if (j > 0) ret += ',';
         ret += '"';
         const String & field = row[j];
         for (uint32 k=0; k<field.Length(); k++)
         {
            const char c = field[k];
            if (c == '"') ret += '"';
            ret += c;
         }
         ret += '"';
      }
      ret += '\n';
   }
   return ret;
}

Queue<Queue<String> > UnflattenCSVData(const char * text, uint32 maxRows, uint32 numBytes)
{
   Queue<Queue<String> > rows;
   if (text == nullptr) return rows;

   Queue<String> row;
   String field;
   bool quoted = false;
   bool afterLineEnd = false;
   for (uint32 i=0; (i<numBytes)&&(text[i] != '\0')&&(rows.GetNumItems() < maxRows); i++)
   {
      const char c = text[i];
      const bool isLineEnd = ((c == '\r')||(c == '\n'))&&(quoted == false);
      if (c == '"')
      {
         if ((quoted)&&(i+1 < numBytes)&&(text[i+1] == '"')) {field += '"'; i++;}
                                                         else quoted = !quoted;
      }
      else if ((c == ',')&&(quoted == false))
      {
         (void) row.AddTail(field);
         field.Clear();
      }
      else if (isLineEnd)
      {
         if (afterLineEnd == false)
         {
            (void) row.AddTail(field);
            field.Clear();
            (void) rows.AddTail(row);
            row.Clear();
         }
      }
      else field += c;

      afterLineEnd = isLineEnd;
   }

   if (rows.GetNumItems() < maxRows)
   {
      if (field.HasChars()) (void) row.AddTail(field);
      if (row.HasItems()) (void) rows.AddTail(row);
   }
   return rows;
}

} // namespace vexa
