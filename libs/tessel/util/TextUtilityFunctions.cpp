#include "tessel/util/TextUtilityFunctions.h"

#include <cctype>
#include <cstdlib>

#include "tessel/syslog/SysLog.h"

namespace tessel {

static const char ESCAPE_CHAR = 0x1B;

// The index just past the end of the control sequence whose parameters start
// at (p) (right after the escape byte and '['), never past (len).
static uint32 FindEndOfANSISequence(const char * s, uint32 len, uint32 p)
{
   if ((p < len) && ((s[p] == 'K') || (s[p] == 's') || (s[p] == 'u'))) return p + 1;
   if ((p < len) && (s[p] == '=')) p++;
   while ((p < len) && ((isdigit((unsigned char) s[p])) || (s[p] == ';'))) p++;
   return (p < len) ? p + 1 : len;
}

void RemoveANSISequences(String & text)
{
   if (text.IndexOf(ESCAPE_CHAR) < 0) return;

   // One pass, writing over the text in place. Removing a sequence can bring
   // an escape byte before it next to a '[' after it; that pair starts a new
   // sequence, which is why a kept escape byte is checked against the next
   // input character.
   const uint32 len = text.Length();
   String out = text;  // same length: the edit below never grows it
   char * o = &out[0];
   const char * in = text.Cstr();
   uint32 numOut = 0;
   uint32 i = 0;
   while (i < len)
   {
      if ((in[i] == '[') && (numOut > 0) && (o[numOut - 1] == ESCAPE_CHAR))
      {
         numOut--;
         i = FindEndOfANSISequence(in, len, i + 1);
      }
      else o[numOut++] = in[i++];
   }
   text.SetCstr(out.Cstr(), numOut);
}

String CleanupDNSLabel(const String & text, const String & allowedChars)
{
   const uint32 numToExamine = (text.Length() < 63) ? text.Length() : 63;
   String ret;
   if (ret.EnsureBufferSize(numToExamine + 1, false).IsError()) return ret;

   for (uint32 i = 0; i < numToExamine; i++)
   {
      const char c = text[i];
      switch (c)
      {
         case '\"': case '\'': case '(': case ')': case '[': case ']': case '{': case '}':
            break;

         default:
            if ((isalnum((unsigned char) c)) || ((c != '\0') && (allowedChars.IndexOf(c) >= 0))) ret += c;
            else if ((ret.HasChars()) && (ret.EndsWith('-') == false)) ret += '-';
         break;
      }
   }
   while (ret.EndsWith('-')) ret -= '-';
   return ret.Trim();
}

String CleanupDNSPath(const String & text, const String & allowedChars)
{
   String ret;
   const char * s = text.Cstr();
   const char * end = s + text.Length();
   while (s < end)
   {
      const char * dot = static_cast<const char *>(memchr(s, '.', (size_t) (end - s)));
      const char * partEnd = dot ? dot : end;
      if (partEnd > s)
      {
         const String label = CleanupDNSLabel(String(s, (uint32) (partEnd - s)), allowedChars);
         if (label.HasChars())
         {
            if (ret.HasChars()) ret += '.';
            ret += label;
         }
      }
      s = partEnd + 1;
   }
   return ret;
}

status_t NybbleizeData(const uint8 * bytes, uint32 numBytes, String & retText)
{
   if ((numBytes > 0) && (bytes == nullptr)) return B_BAD_ARGUMENT;
   if (numBytes > 0x7FFFFFFE) return B_OUT_OF_MEMORY;  // two letters each, plus the NUL, would not fit
   TRETURN_ON_ERROR(retText.EnsureBufferSize((numBytes * 2) + 1, false));
   retText.Clear();

   char pair[3] = {0, 0, 0};
   for (uint32 i = 0; i < numBytes; i++)
   {
      pair[0] = (char) ('A' + (bytes[i] & 0x0F));
      pair[1] = (char) ('A' + (bytes[i] >> 4));
      retText += pair;
   }
   return B_NO_ERROR;
}

status_t NybbleizeData(const ByteBuffer & buf, String & retText)
{
   return NybbleizeData(buf.GetBuffer(), buf.GetNumBytes(), retText);
}

status_t DenybbleizeData(const String & text, ByteBuffer & retBuf)
{
   const uint32 len = text.Length();
   if ((len % 2) != 0)
   {
      _LogTime(__FILE__, "DenybbleizeData", __LINE__, TESSEL_LOG_ERROR, "DenybblizeData:  Nybblized text [%s] has an odd length; that shouldn't ever happen!\n", text.Cstr());
      return B_BAD_DATA;
   }

   TRETURN_ON_ERROR(retBuf.SetNumBytes(len / 2, false));
   uint8 * b = retBuf.GetBuffer();
   const char * s = text.Cstr();
   for (uint32 i = 0; i < len; i += 2)
   {
      const char lo = s[i];
      const char hi = s[i + 1];
      if ((lo < 'A') || (lo > 'P') || (hi < 'A') || (hi > 'P'))
      {
         _LogTime(__FILE__, "DenybbleizeData", __LINE__, TESSEL_LOG_ERROR, "DenybblizeData:  Nybblized text [%s] contains characters other than A through P!\n", text.Cstr());
         return B_BAD_DATA;
      }
      b[i / 2] = (uint8) ((lo - 'A') + ((hi - 'A') << 4));
   }
   return B_NO_ERROR;
}

String NybbleizeString(const String & s)
{
   String ret;
   return NybbleizeData(reinterpret_cast<const uint8 *>(s.Cstr()), s.Length(), ret).IsOK() ? ret : String();
}

String DenybbleizeString(const String & text)
{
   ByteBuffer buf;
   if (DenybbleizeData(text, buf).IsError()) return String();
   const char * chars = reinterpret_cast<const char *>(buf.GetBuffer());
   return (chars != nullptr) ? String(chars, buf.GetNumBytes()) : String();
}

// The byte named by the C escape letter (c), as in "\n".
static uint8 GetEscapedByte(char c)
{
   switch (c)
   {
      case '\"': case '\'': case '?': case '\\': return (uint8) c;
      case 'a': return 7;
      case 'b': return 8;
      case 'f': return 12;
      case 'n': return 10;
      case 'r': return 13;
      case 't': return 9;
      case 'v': return 11;
      default:  return 0;
   }
}

ByteBufferRef ParseHexBytes(const char * text)
{
   if (text == nullptr) text = "";
   const uint32 len = (uint32) strlen(text);
   ByteBufferRef buf = GetByteBufferFromPool(len);
   if ((!buf) || (buf->GetNumBytes() < len)) return ByteBufferRef();

   // Every word is at least one character long, so the bytes always fit.
   uint8 * b = buf->GetBuffer();
   uint32 count = 0;
   const char * const separators = " \t\r\n";
   const char * p = text;
   while (true)
   {
      p += strspn(p, separators);
      if (*p == '\0') break;
      const size_t wordLen = strcspn(p, separators);
      switch (p[0])
      {
         case '\\': b[count++] = GetEscapedByte((wordLen > 1) ? p[1] : '\0');             break;
         case '/':  b[count++] = (wordLen > 1) ? (uint8) p[1] : 0;                          break;
         // strtol() stops at the first character that is not a hex digit, so
         // it never reads past the word's separator.
         default:   b[count++] = (uint8) (strtol(p, nullptr, 16) & 0xFF);                   break;
      }
      p += wordLen;
   }
   (void) buf->SetNumBytes(count, true);
   return buf;
}

} // namespace tessel
