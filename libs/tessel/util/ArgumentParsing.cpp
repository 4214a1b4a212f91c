#include "tessel/util/ArgumentParsing.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"

namespace tessel {

static bool IsArgumentLineSeparator(char c) {return (c == ' ') || (c == '\t') || (c == '\r') || (c == '\n');}

status_t ParseArg(const String & arg, Message & addTo, bool caseSensitive)
{
   const String trimmed = arg.Trim();
   String key, value;
   const int32 equalsIdx = trimmed.IndexOf('=');
   if (equalsIdx >= 0)
   {
      key = trimmed.Substring(0, equalsIdx).Trim();
      value = trimmed.Substring(equalsIdx + 1).Trim();
      if (caseSensitive == false) key = key.ToLowerCase();
   }
   else key = trimmed;

   if (key.IsEmpty()) return B_NO_ERROR;

   (void) key.Replace("\\\"", "\"");
   (void) value.Replace("\\\"", "\"");

   uint32 typeCode;
   if ((addTo.GetInfo(key, &typeCode).IsOK()) && (typeCode != B_STRING_TYPE)) (void) addTo.RemoveName(key);
   return addTo.AddString(key, value);
}

status_t ParseArg(const String & arg, Queue<String> & addTo, bool caseSensitive)
{
   return addTo.AddTail(arg.Trim()) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

template <class TargetType> static status_t ParseArgsAux(int argc, const char * const * argv, TargetType & addTo, bool caseSensitive)
{
   for (int i = 0; i < argc; i++) TRETURN_ON_ERROR(ParseArg(String(argv[i]), addTo, caseSensitive));
   return B_NO_ERROR;
}

status_t ParseArgs(int argc, const char * const * argv, Message & addTo, bool caseSensitive)       {return ParseArgsAux(argc, argv, addTo, caseSensitive);}
status_t ParseArgs(int argc, const char * const * argv, Queue<String> & addTo, bool caseSensitive) {return ParseArgsAux(argc, argv, addTo, caseSensitive);}

status_t ParseArgs(const Queue<String> & args, Message & addTo, bool caseSensitive)
{
   for (uint32 i = 0; i < args.GetNumItems(); i++) TRETURN_ON_ERROR(ParseArg(args[i], addTo, caseSensitive));
   return B_NO_ERROR;
}

// Splits an argument line into words at white space outside double quotes.
// The quote characters are dropped (a \" stays as it is, for ParseArg to
// unescape), and a "#" outside quotes ends the line. White space inside quotes,
// tabs and line ends included, stays part of the word, so every value that the
// writer encloses in quotes reads back whole.
static status_t SplitArgumentLine(const String & line, Queue<String> & retWords)
{
   const String trimmed = line.Trim();
   const char * s = trimmed.Cstr();

   String word;
   TRETURN_ON_ERROR(word.EnsureBufferSize(trimmed.Length() + 1, false));  // no allocation while scanning
   bool inQuotes = false;
   bool prevWasBackslash = false;
   for (uint32 i = 0; i <= trimmed.Length(); i++)
   {
      const char c = s[i];  // the terminating NUL flushes the last word
      const bool endsWord = (c == '\0') || ((c == '#') && (inQuotes == false)) || ((inQuotes == false) && (IsArgumentLineSeparator(c)));
      if (endsWord)
      {
         if (word.HasChars())
         {
            String * added = retWords.AddTail(word);
            if ((added == nullptr) || (added->Length() != word.Length())) return B_OUT_OF_MEMORY;
            word.Clear();
         }
         if (IsArgumentLineSeparator(c) == false) break;  // end of line or comment
      }
      else if ((c == '"') && (prevWasBackslash == false)) inQuotes = !inQuotes;
      else word += c;
      prevWasBackslash = (c == '\\');
   }
   return B_NO_ERROR;
}

template <class TargetType> static status_t ParseArgLineAux(const String & line, TargetType & addTo, bool caseSensitive)
{
   Queue<String> words;
   TRETURN_ON_ERROR(SplitArgumentLine(line, words));

   const uint32 numWords = words.GetNumItems();
   uint32 i = 0;
   while (i < numWords)
   {
      const String & w = words[i];
      const String * n = (i + 1 < numWords) ? &words[i + 1] : nullptr;
      if ((n) && (n->StartsWith('=')) && (n->Length() > 1))
      {
         // "key =value"
         TRETURN_ON_ERROR(ParseArg(w + *n, addTo, caseSensitive));
         i += 2;
      }
      else if ((n) && (*n == "="))
      {
         // "key = value"
         if (i + 2 >= numWords) return ParseArg(w, addTo, caseSensitive);
         TRETURN_ON_ERROR(ParseArg(w + "=" + words[i + 2], addTo, caseSensitive));
         i += 3;
      }
      else if (w.EndsWith('='))
      {
         // "key= value"
         TRETURN_ON_ERROR(ParseArg(n ? (w + *n) : w, addTo, caseSensitive));
         i += n ? 2 : 1;
      }
      else
      {
         TRETURN_ON_ERROR(ParseArg(w, addTo, caseSensitive));
         i++;
      }
   }
   return B_NO_ERROR;
}

status_t ParseArgs(const String & line, Message & addTo, bool caseSensitive)       {return ParseArgLineAux(line, addTo, caseSensitive);}
status_t ParseArgs(const String & line, Queue<String> & addTo, bool caseSensitive) {return ParseArgLineAux(line, addTo, caseSensitive);}

namespace {

// Hands out the lines of an argument file, from a stream or from a text. A
// stream is read to at most GetMaxArgumentFileSize() bytes: a path that never
// ends (a link to a device, say) is refused instead of read without end.
class ArgumentFileLineSource
{
public:
   explicit ArgumentFileLineSource(FILE * file) : _file(file), _text(nullptr), _textPos(0), _numBytesRead(0), _maxBytes(GetMaxArgumentFileSize()) {/* empty */}
   explicit ArgumentFileLineSource(const String & text) : _file(nullptr), _text(&text), _textPos(0), _numBytesRead(0), _maxBytes(0) {/* empty */}

   // Sets (retLine) to the next line and returns true, or returns false at the
   // end of input and when the stream runs past its limit (see GetStatus()).
   bool GetNextLine(String & retLine)
   {
      if (_file)
      {
         // Lines of up to 2047 bytes, as the C library's line reader gives them,
         // but counting every byte (a zero byte too, which would hide a line's
         // length from strlen() and let a stream of zeros run on uncounted).
         char buf[2048];
         uint32 numChars = 0;
         while (numChars + 1 < sizeof(buf))
         {
            const int c = getc(_file);
            if (c == EOF) break;
            if (++_numBytesRead > _maxBytes)
            {
               LogTime(TESSEL_LOG_ERROR, "ParseFile:  argument file is longer than the limit of %u bytes; refused\n", _maxBytes);
               _status = B_BAD_DATA;
               return false;
            }
            buf[numChars++] = static_cast<char>(c);
            if (c == '\n') break;
         }
         if (numChars == 0) return false;
         buf[numChars] = '\0';
         retLine = buf;
         return true;
      }

      // CR and LF both end a line; the empty lines this makes of a CRLF parse to nothing.
      const uint32 len = _text->Length();
      if (_textPos >= len) return false;
      const char * s = _text->Cstr();
      uint32 end = _textPos;
      while ((end < len) && (s[end] != '\r') && (s[end] != '\n')) end++;
      (void) retLine.SetCstr(s + _textPos, end - _textPos);
      _textPos = end + 1;
      return true;
   }

   // B_BAD_DATA once the stream has run past its limit, else B_NO_ERROR.
   status_t GetStatus() const {return _status;}

private:
   FILE * _file;
   const String * _text;
   uint32 _textPos;
   uint32 _numBytesRead;
   uint32 _maxBytes;
   status_t _status;
};

std::atomic<uint32> _maxArgumentFileSize(DEFAULT_MAX_ARGUMENT_FILE_SIZE);

} // namespace

void SetMaxArgumentFileSize(uint32 maxBytes) {_maxArgumentFileSize.store(maxBytes);}
uint32 GetMaxArgumentFileSize() {return _maxArgumentFileSize.load();}

static bool IsBlockKeywordLine(const String & testForm, const char * keyword, uint32 keywordLen)
{
   return (testForm == keyword) || ((testForm.StartsWith(keyword)) && (testForm.Length() > keywordLen) && (testForm[keywordLen] == ' '));
}

// Reads the lines into a Message, following begin/end blocks. The open blocks
// are kept on an explicit stack, and blocks nested deeper than
// MAX_MESSAGE_NESTING_DEPTH give "Bad Data", so hostile input can exhaust the
// call stack neither while it is read nor when the result is freed.
static status_t ParseFileAux(ArgumentFileLineSource & lines, Message & addTo, bool caseSensitive)
{
   Queue<Message *> openBlocks;  // the innermost is the tail; each is held by its parent
   if (openBlocks.AddTail(&addTo) == nullptr) return B_OUT_OF_MEMORY;

   String line;
   while (lines.GetNextLine(line))
   {
      Message & current = *openBlocks.Tail();
      String testForm = line.Trim();
      if (caseSensitive == false) testForm = testForm.ToLowerCase();

      if (IsBlockKeywordLine(testForm, "begin", 5))
      {
         String name = testForm.Substring(6).Trim();
         const int32 commentIdx = name.IndexOf('#');
         if (commentIdx >= 0) name = name.Substring(0, commentIdx).Trim();

         uint32 typeCode;
         if ((current.GetInfo(name, &typeCode).IsOK()) && (typeCode != B_MESSAGE_TYPE)) (void) current.RemoveName(name);

         if (openBlocks.GetNumItems() > MAX_MESSAGE_NESTING_DEPTH)
         {
            LogTime(TESSEL_LOG_DEBUG, "ParseFile:  begin blocks nested more than %u deep\n", MAX_MESSAGE_NESTING_DEPTH);
            return B_BAD_DATA;
         }

         MessageRef child = GetMessageFromPool();
         if (!child) TRETURN_OUT_OF_MEMORY;
         TRETURN_ON_ERROR(current.AddMessage(name, child));
         if (openBlocks.AddTail(child.GetObjectPointer()) == nullptr) return B_OUT_OF_MEMORY;
      }
      else if (IsBlockKeywordLine(testForm, "end", 3))
      {
         if (openBlocks.GetNumItems() <= 1) break;
         (void) openBlocks.RemoveTail();
      }
      else TRETURN_ON_ERROR(ParseArgs(line, current, caseSensitive));
   }
   return lines.GetStatus();
}

static status_t ParseFileAux(ArgumentFileLineSource & lines, Queue<String> & addTo, bool caseSensitive)
{
   String line;
   while (lines.GetNextLine(line)) TRETURN_ON_ERROR(ParseArgs(line, addTo, caseSensitive));
   return lines.GetStatus();
}

status_t ParseFile(FILE * file, Message & addTo, bool caseSensitive)
{
   if (file == nullptr) return B_BAD_ARGUMENT;
   ArgumentFileLineSource lines(file);
   return ParseFileAux(lines, addTo, caseSensitive);
}

status_t ParseFile(FILE * file, Queue<String> & addTo, bool caseSensitive)
{
   if (file == nullptr) return B_BAD_ARGUMENT;
   ArgumentFileLineSource lines(file);
   return ParseFileAux(lines, addTo, caseSensitive);
}

status_t ParseFile(const String & fileText, Message & addTo, bool caseSensitive)
{
   if (fileText.IsEmpty()) return B_BAD_ARGUMENT;
   ArgumentFileLineSource lines(fileText);
   return ParseFileAux(lines, addTo, caseSensitive);
}

status_t ParseFile(const String & fileText, Queue<String> & addTo, bool caseSensitive)
{
   if (fileText.IsEmpty()) return B_BAD_ARGUMENT;
   ArgumentFileLineSource lines(fileText);
   return ParseFileAux(lines, addTo, caseSensitive);
}

static bool ContainsAnyOf(const String & s, const char * chars)
{
   return strpbrk(s.Cstr(), chars) != nullptr;
}

// The text as written in an argument line: double-quote characters escaped, and
// enclosed in double quotes when it holds one of (quoteTriggers). "#" is among
// them because an unquoted one would start a comment when the line is read back.
static String GetQuotedForm(const String & s, const char * quoteTriggers)
{
   String ret = s.WithReplacements("\"", "\\\"");
   if (ContainsAnyOf(ret, quoteTriggers)) ret = ret.Prepend("\"").Append("\"");
   return ret;
}

static const char * MESSAGE_ARG_QUOTE_TRIGGERS = " \t\r\n#";

static String UnparseArg(const String & key, const String & value)
{
   String ret = GetQuotedForm(key, MESSAGE_ARG_QUOTE_TRIGGERS);
   if (value.HasChars()) ret += String("=") + GetQuotedForm(value, MESSAGE_ARG_QUOTE_TRIGGERS);
   return ret;
}

String UnparseArgs(const Message & args)
{
   String ret;
   for (MessageFieldNameIterator iter(args, B_STRING_TYPE); iter.HasData(); iter++)
   {
      const String & key = iter.GetFieldName();
      const String * value;
      for (uint32 i = 0; args.FindString(key, i, &value).IsOK(); i++)
      {
         if (ret.HasChars()) ret += ' ';
         ret += UnparseArg(key, *value);
      }
   }
   return ret;
}

String UnparseArgs(const Queue<String> & args, uint32 first, uint32 end)
{
   String ret;
   const uint32 stop = (end < args.GetNumItems()) ? end : args.GetNumItems();
   for (uint32 i = first; i < stop; i++)
   {
      if (i > first) ret += ' ';
      ret += GetQuotedForm(args[i], " #");
   }
   return ret;
}

// Writes one line of an argument file to the stream or appends it to the text.
static void EmitArgumentFileLine(FILE * file, String * text, const String & indent, const String & line)
{
   if (file) fprintf(file, "%s%s%s", indent.Cstr(), line.Cstr(), "\n");
   else
   {
      *text += indent;
      *text += line;
      *text += '\n';
   }
}

static status_t UnparseFileAux(const Message & args, FILE * file, String * text, const String & indent)
{
   for (MessageFieldNameIterator iter(args); iter.HasData(); iter++)
   {
      const String & name = iter.GetFieldName();
      uint32 typeCode, count;
      if (args.GetInfo(name, &typeCode, &count).IsError()) return B_LOGIC_ERROR;

      if (typeCode == B_STRING_TYPE)
      {
         for (uint32 i = 0; i < count; i++)
         {
            const String * value;
            if (args.FindString(name, i, &value).IsError()) return B_LOGIC_ERROR;

            String line = UnparseArg(name, *value);

            // A bare "begin" or "end" would read back as a block keyword and
            // cut the file short; quoted, it reads back as the argument it is.
            const String lower = line.ToLowerCase();
            if ((lower == "begin") || (lower == "end")) line = line.Prepend("\"").Append("\"");

            EmitArgumentFileLine(file, text, indent, line);
         }
      }
      else if (typeCode == B_MESSAGE_TYPE)
      {
         const String innerIndent = indent + "   ";
         for (uint32 i = 0; i < count; i++)
         {
            MessageRef sub;
            if ((args.FindMessage(name, i, sub).IsError()) || (!sub)) return B_LOGIC_ERROR;
            EmitArgumentFileLine(file, text, indent, String("begin ") + name);
            TRETURN_ON_ERROR(UnparseFileAux(*sub, file, text, innerIndent));
            EmitArgumentFileLine(file, text, indent, String("end"));
         }
      }
   }
   return B_NO_ERROR;
}

status_t UnparseFile(const Message & args, FILE * file)
{
   if (file == nullptr) return B_BAD_ARGUMENT;
   return UnparseFileAux(args, file, nullptr, String());
}

String UnparseFile(const Message & args)
{
   String ret;
   if (UnparseFileAux(args, nullptr, &ret, String()).IsError()) ret.Clear();
   return ret;
}

static status_t FailConnectArg(bool portRequired)
{
   return portRequired ? B_BAD_ARGUMENT : B_NO_ERROR;
}

status_t ParseConnectArg(const String & arg, String & retHost, uint16 & retPort, bool portRequired)
{
   String portText;
   const int32 closeBracketIdx = arg.IndexOf(']');
   if ((arg.StartsWith('[')) && (closeBracketIdx > 0))
   {
      retHost = arg.Substring(1, closeBracketIdx);
      const String afterBracket = arg.Substring(closeBracketIdx + 1);
      if (afterBracket.IsEmpty()) return FailConnectArg(portRequired);
      const int32 colonIdx = afterBracket.IndexOf(':');
      if (colonIdx < 0) return FailConnectArg(portRequired);
      portText = afterBracket.Substring(colonIdx + 1);
   }
   else
   {
      const int32 portTagIdx = (arg.Length() >= 6) ? arg.LastIndexOf("_port_") : -1;
      if (portTagIdx >= 0)
      {
         retHost = arg.Substring(0, portTagIdx);
         const char * afterTag = arg.Cstr() + portTagIdx + 6;
         if (isdigit(static_cast<unsigned char>(*afterTag)) == 0) return FailConnectArg(portRequired);
         retPort = static_cast<uint16>(atoi(afterTag));
         return B_NO_ERROR;
      }

      if (arg.GetNumInstancesOf(':') != 1)
      {
         retHost = arg;
         return FailConnectArg(portRequired);
      }

      const int32 colonIdx = arg.IndexOf(':');
      retHost = arg.Substring(0, colonIdx);
      portText = arg.Substring(colonIdx + 1);
   }

   if (isdigit(static_cast<unsigned char>(portText.FirstChar())) == 0) return FailConnectArg(portRequired);
   const uint16 port = static_cast<uint16>(atoi(portText.Cstr()));
   if (port != 0) retPort = port;
   return B_NO_ERROR;
}

status_t ParseConnectArg(const Message & args, const String & fieldName, String & retHost, uint16 & retPort, bool portRequired, uint32 argIdx)
{
   const String * arg;
   TRETURN_ON_ERROR(args.FindString(fieldName, argIdx, &arg));
   return ParseConnectArg(*arg, retHost, retPort, portRequired);
}

status_t ParsePortArg(const Message & args, const String & fieldName, uint16 & retPort, uint32 argIdx)
{
   const String * arg;
   TRETURN_ON_ERROR(args.FindString(fieldName, argIdx, &arg));
   const uint16 port = static_cast<uint16>(atoi(arg->Cstr()));
   if (port == 0) return B_BAD_ARGUMENT;
   retPort = port;
   return B_NO_ERROR;
}

} // namespace tessel
