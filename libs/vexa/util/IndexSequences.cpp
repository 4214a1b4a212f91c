#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tessel/util/StringTokenizer.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/norm/IControlPointValueNormalizer.h"
#include "vexa/util/IndexSequences.h"

namespace vexa {

using namespace tessel;

namespace {

void AppendIndex(String & s, int32 shown, const IControlPointValueNormalizer * normalizer)
{
   if (normalizer)
   {
      ControlPointValue v;
      v.SetValueInt32(shown);
      s += normalizer->NormalizeValue(v, 0).CoercedToType(VALUE_TYPE_STRING).GetValueString();
   }
   else
   {
      char buf[16];
      snprintf(buf, sizeof(buf), "%i", (int) shown);
      s += buf;
   }
}

int16 ReadIndex(const char * token, int16 offset, const IControlPointValueNormalizer * normalizer)
{
   int64 v;
   if (normalizer) v = normalizer->DenormalizeValue(ControlPointValue(token), 0).CoercedToType(VALUE_TYPE_INT32).GetValueInt32(0);
              else
              {
                 // Read as a long, then held to a range where the offset cannot overflow
                 const long n = strtol(token, nullptr, 10);
                 v = (n < -2147483647L) ? -2147483647L : ((n > 2147483647L) ? 2147483647L : n);
              }
   v -= offset;
   return ((v < 0)||(v > 32767)) ? (int16) -1 : (int16) v;
}

} // anonymous namespace

String GetIndexSequenceAsString(const Queue<int16> & indices, int16 offset, const IControlPointValueNormalizer * normalizer)
{
   String ret;
   const uint32 n = indices.GetNumItems();
   if (n == 0) return ret;

   int32 p = indices[0];
   AppendIndex(ret, p + offset, normalizer);
   int direction = 0;  // 0: no range open, 1: a rising range, -1: a falling range
   for (uint32 i=1; i<n; i++)
   {
      const int32 x = indices[i];
      const bool continues = (p >= 0)&&(x >= 0)&&(((direction >= 0)&&(x == p+1))||((direction <= 0)&&(x == p-1)));
      if (continues)
      {
         if (direction == 0) direction = (x == p+1) ? 1 : -1;
         if (i == n-1)
         {
            ret += '-';
            AppendIndex(ret, x + offset, normalizer);
         }
      }
      else
      {
         if (direction != 0)
         {
            ret += '-';
            AppendIndex(ret, p + offset, normalizer);
         }
         ret += ',';
         AppendIndex(ret, x + offset, normalizer);
         direction = 0;
      }
      p = x;
   }
   return ret;
}

String ConvertAnyMatlabIndexSyntaxToKalvexIndexSyntax(const String & text)
{
   String ret;
   for (uint32 i=0; i<text.Length(); i++)
   {
      const char c = text[i];
      switch(c)
      {
         case ':': ret += '-'; break;
         case ' ': ret += ','; break;
         case '[': case ']': break;
         default:  ret += c; break;
      }
   }
   return ret;
}

Queue<int16> ParseIndexSequenceFromString(const String & text, int16 offset, const IControlPointValueNormalizer * normalizer)
{
   Queue<int16> ret;
   const String native = ConvertAnyMatlabIndexSyntaxToKalvexIndexSyntax(text);
   StringTokenizer tok(native.Cstr());
   const char * t;
   while((t = tok.GetNextToken()) != nullptr)
   {
      // An empty item (as in "1,,3" or a trailing comma) names nothing; read as
      // a number it would add index 0 - offset, selecting a channel nobody typed.
      if (t[0] == '\0') continue;

      if ((strchr(t+1, '-') != nullptr))
      {
         // A chain of runs: a-b-c covers a..b, then on to c
         Queue<int16> parts;
         const char * partStart = t;
         for (const char * c = t+1; ; c++)
         {
            if ((*c == '-')||(*c == '\0'))
            {
               (void) parts.AddTail(ReadIndex(String(partStart, (uint32) (c-partStart)).Cstr(), offset, normalizer));
               if (*c == '\0') break;
               partStart = c+1;
            }
         }
         if (parts.GetNumItems() == 1) (void) ret.AddTail(parts[0]);
         for (uint32 i=0; i+1<parts.GetNumItems(); i++)
         {
            const int32 s = parts[i], e = parts[i+1];
            const int32 step = (e >= s) ? 1 : -1;
            int32 v = s;
            if ((i > 0)&&(s != e)) v += step;  // the previous run already ended on s
            for (; v != e+step; v += step) (void) ret.AddTail((int16) v);
         }
      }
      else (void) ret.AddTail(ReadIndex(t, offset, normalizer));
   }
   return ret;
}

int CompareIndexSequences(const Queue<int16> & a, const Queue<int16> & b)
{
   const uint32 n = (a.GetNumItems() < b.GetNumItems()) ? a.GetNumItems() : b.GetNumItems();
   for (uint32 i=0; i<n; i++)
   {
      if (a[i] < b[i]) return -1;
      if (a[i] > b[i]) return 1;
   }
   if (a.GetNumItems() < b.GetNumItems()) return -1;
   if (a.GetNumItems() > b.GetNumItems()) return 1;
   return 0;
}

} // namespace vexa
