#include "vexa/osc/OSCTextCommandVocabulary.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/Point.h"
#include "tessel/util/StringTokenizer.h"
#include "tessel/util/TextUtilityFunctions.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "vexa/osc/OSCCommandParser.h"

namespace vexa {

using namespace tessel;

// Every writer call is checked: a message that does not fit, or arguments
// that do not match its type tags, make the command fail.
#define OSC_CHECK(expr) do {if ((expr) != 0) return B_ERROR;} while (0)

namespace {

// Value-reading flag of the normalizers: the text is an amount of change.
const uint32 DENORMALIZE_FLAG_RELATIVE = 1;

// The time-code variant the set family reads times with (30 fps).
const unsigned int TEXT_COMMAND_SMPTE_FORMAT = 7;

bool IsDigit(char c) {return isdigit((unsigned char) c) != 0;}

// The leading decimal integer of (s), as the C conversions read it, cut to
// 32 bits; numbers typed by anyone must not overflow anything downstream.
int32 LeadingInt(const char * s) {return (int32) strtol(s, nullptr, 10);}

// (a + b) and (-a) in 32 bits, wrapping instead of overflowing.
int32 WrappedSum(int32 a, int32 b) {return (int32) ((uint32) a + (uint32) b);}
int32 WrappedNegation(int32 a) {return (int32) (0u - (uint32) a);}

// Words (first) to the last joined by single spaces, trimmed.
String RestFrom(const Queue<String> & words, uint32 first)
{
   String ret;
   for (uint32 i = first; i < words.GetNumItems(); i++) {if (i > first) ret += ' '; ret += words[i];}
   return ret.Trim();
}

// The player index named from word (first) on, skipping "on" and "player".
bool GetPlayerIndex(const Queue<String> & words, uint32 first, int32 & retIndex)
{
   for (uint32 i = first; i < words.GetNumItems(); i++)
   {
      const String & w = words[i];
      if ((strcasecmp(w.Cstr(), "on") == 0) || (strcasecmp(w.Cstr(), "player") == 0)) continue;
      if (IsDigit(w.FirstChar()) == false) return false;
      const int32 n = LeadingInt(w.Cstr());
      retIndex = (n < 2) ? 0 : (n - 1);
      return true;
   }
   return false;
}

int32 GetMoveAmount(const Queue<String> & words)
{
   if (words.GetNumItems() < 2) return 1;
   const String & w = words[1];
   return ((w.FirstChar() == '-') || (IsDigit(w.FirstChar()))) ? LeadingInt(w.Cstr()) : 1;
}

// Clamps a duration in microseconds to whole milliseconds that fit an int32.
int32 MicrosToMillis(uint64 micros)
{
   const uint64 millis = micros / 1000;
   return (millis > (uint64) INT_MAX) ? INT_MAX : (int32) millis;
}

status_t WriteNoArgs(OSCbuf & buf, const String & address)
{
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, address.Cstr(), ","));
   return B_NO_ERROR;
}

status_t WriteOneString(OSCbuf & buf, const String & address, const String & arg)
{
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, address.Cstr(), ",s"));
   OSC_CHECK(OSC_writeStringArg(&buf, arg.Cstr()));
   return B_NO_ERROR;
}

status_t WriteOneInt(OSCbuf & buf, const String & address, int32 arg)
{
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, address.Cstr(), ",i"));
   OSC_CHECK(OSC_writeIntArg(&buf, arg));
   return B_NO_ERROR;
}

// An integer followed, when there is one, by a player index.
status_t WriteIntAndPlayer(OSCbuf & buf, const char * address, bool hasValue, int32 value, const Queue<String> & words, uint32 playerWord)
{
   int32 player = 0;
   const bool hasPlayer = GetPlayerIndex(words, playerWord, player);
   String types = ",";
   if (hasValue) types += 'i';
   if (hasPlayer) types += 'i';
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, address, types.Cstr()));
   if (hasValue) OSC_CHECK(OSC_writeIntArg(&buf, value));
   if (hasPlayer) OSC_CHECK(OSC_writeIntArg(&buf, player));
   return B_NO_ERROR;
}

enum {SET_MODE_SET = 0, SET_MODE_STEP, SET_MODE_INCREASE, SET_MODE_DECREASE};

// set, step, inc, dec: "<address> = <value>", "to", or "by" for inc and dec.
status_t WriteSetFamily(OSCbuf & buf, const Queue<String> & words, int mode, const TextCommandOptions & options)
{
   const String rest = RestFrom(words, 1);
   if (rest.IsEmpty()) return B_ERROR;

   int32 sepIndex;
   uint32 sepLength;
   if ((mode == SET_MODE_INCREASE) || (mode == SET_MODE_DECREASE)) {sepIndex = rest.IndexOf(" by "); sepLength = 4;}
   else if ((sepIndex = rest.IndexOf('=')) >= 0) sepLength = 1;
   else {sepIndex = rest.IndexOf(" to "); sepLength = 4;}
   if (sepIndex < 0) return B_ERROR;

   const String addressText = rest.Substring(0, sepIndex).Trim();
   const String valueText   = rest.Substring(sepIndex + sepLength).Trim();

   IndexedBlockAddressSet typed;
   if (typed.FromString(addressText, true).IsError()) return B_ERROR;
   const IndexedBlockAddressSet stored = typed.FromUserFriendly();
   const ValueCategory category = GetAddressInfo(stored.GetFirstAddress()).GetValueCategory();
   const ConstRef<IControlPointValueNormalizer> normalizer = GetValueParseNormalizer(category, TEXT_COMMAND_SMPTE_FORMAT);
   if (!normalizer) return B_ERROR;

   Queue<String> valueTexts;
   if (mode == SET_MODE_STEP)
   {
      const String escaped = valueText.WithReplacements("\\,", "\x01");
      int32 start = 0;
      while (true)
      {
         const int32 comma = escaped.IndexOf(',', start);
         const String piece = escaped.Substring(start, (comma < 0) ? escaped.Length() : (uint32) comma).Trim().WithReplacements('\x01', ',');
         if (valueTexts.AddTail(piece) == nullptr) return B_ERROR;
         if (comma < 0) break;
         start = comma + 1;
      }
   }
   else if (valueTexts.AddTail(valueText) == nullptr) return B_ERROR;

   const uint32 flags = ((mode == SET_MODE_INCREASE) || (mode == SET_MODE_DECREASE)) ? DENORMALIZE_FLAG_RELATIVE : 0;
   ListValueSet values;
   for (uint32 i = 0; i < valueTexts.GetNumItems(); i++)
      if (values.GetValues().AddTail(normalizer->DenormalizeValue(ControlPointValue(valueTexts[i].Cstr()), flags)) == nullptr) return B_ERROR;

   static const char * const plainAddresses[] = {"/set", "/step", "/inc", "/dec"};
   static const char * const timedAddresses[] = {"/setwf", "/stepwf", "/incwf", "/decwf"};
   const bool timed = (options.waitTime > 0.0f) || (options.fadeTime > 0.0f);
   String types = timed ? ",sff" : ",s";
   types += GetOSCArgTypesString(values, 0, false);

   OSC_CHECK(OSC_writeAddressAndTypes(&buf, timed ? timedAddresses[mode] : plainAddresses[mode], types.Cstr()));
   OSC_CHECK(OSC_writeStringArg(&buf, addressText.Cstr()));
   if (timed)
   {
      OSC_CHECK(OSC_writeFloatArg(&buf, options.waitTime));
      OSC_CHECK(OSC_writeFloatArg(&buf, options.fadeTime));
   }
   OSC_CHECK(OSC_writeArgsList(&buf, values.GetValues()));
   return B_NO_ERROR;
}

// "fade <address> to|up|down|step <value> [over <time>]" is compiled as the
// set-family command with a fade time.
status_t WriteFade(OSCbuf & buf, Queue<String> & words, const TextCommandOptions & options, bool * optWaitFlag)
{
   float fadeTime = options.fadeTimeGiven ? options.fadeTime : 1.0f;
   int mode = -1;
   uint32 modeWord = 0;
   for (uint32 i = 1; i < words.GetNumItems(); i++)
   {
      const String & w = words[i];
      if      (w == "to")   {mode = SET_MODE_SET;      modeWord = i;}
      else if (w == "up")   {mode = SET_MODE_INCREASE; modeWord = i;}
      else if (w == "down") {mode = SET_MODE_DECREASE; modeWord = i;}
      else if (w == "step") {mode = SET_MODE_STEP;     modeWord = i;}
      else if (w == "over")
      {
         fadeTime = (float) (((double) ParseHumanReadableTimeIntervalString(RestFrom(words, i + 1))) / 1000000.0);
         words.TruncateToLength(i);
         break;
      }
   }

   // Without its target the fade would write nothing and still count as compiled.
   if (mode < 0) return B_ERROR;

   static const char * const commandWords[] = {"set", "step", "increase", "decrease"};
   words[0] = commandWords[mode];
   words[modeWord] = ((mode == SET_MODE_SET) || (mode == SET_MODE_STEP)) ? "to" : "by";
   if ((fadeTime >= 0.0f) && (words.AddTail(String("fadetime=%1").Arg((double) fadeTime)) == nullptr)) return B_ERROR;
   if ((options.waitTime >= 0.0f) && (words.AddTail(String("waittime=%1").Arg((double) options.waitTime)) == nullptr)) return B_ERROR;
   return CompileTextCommandWords(words, buf, optWaitFlag);
}

// The nine type prefixes of the osc command's arguments.
enum {OSC_ARG_NULL = 0, OSC_ARG_BOOL, OSC_ARG_FLOAT, OSC_ARG_INT32, OSC_ARG_STRING, OSC_ARG_POINT, OSC_ARG_ADDRESS, OSC_ARG_INT64, OSC_ARG_BLOB, NUM_OSC_ARG_PREFIXES};
const char * const _oscArgPrefixes[NUM_OSC_ARG_PREFIXES] = {"(null)", "(bool)", "(float)", "(int32)", "(string)", "(point)", "(address)", "(int64)", "(blob)"};

// "osc <address> (type)value, (type)value, ..." sent as "/docommand".
status_t WriteOSCCommand(OSCbuf & buf, const Queue<String> & words)
{
   // Inside double quotes, spaces and commas are held back so that they neither split nor get trimmed.
   String argText = RestFrom(words, 2);
   bool quoted = false;
   for (uint32 i = 0; i < argText.Length(); i++)
   {
      char & c = argText[i];
      if (c == '"') quoted = !quoted;
      else if ((quoted) && (c == ' ')) c = '\x01';
      else if ((quoted) && (c == ',')) c = '\x02';
   }

   Queue<ControlPointValue> args;
   if (args.AddTail(ControlPointValue(words[1].Cstr())) == nullptr) return B_ERROR;

   if (argText.HasChars())
   {
      uint32 argNumber = 0;
      int32 start = 0;
      while (true)
      {
         const int32 comma = argText.IndexOf(',', start);
         const String arg = argText.Substring(start, (comma < 0) ? argText.Length() : (uint32) comma).Trim();
         argNumber++;

         int prefix = -1;
         for (int p = 0; p < NUM_OSC_ARG_PREFIXES; p++) if (strncasecmp(arg.Cstr(), _oscArgPrefixes[p], strlen(_oscArgPrefixes[p])) == 0) {prefix = p; break;}
         if (prefix < 0)
         {
            LogTime(TESSEL_LOG_ERROR, "osc text command:  Unknown argument type or argument type not specified in argument #%u \"%s\"\n", argNumber, arg.WithReplacements('\x01', ' ').WithReplacements('\x02', ',').Cstr());
            return B_ERROR;
         }
         const String valueText = arg.Substring((uint32) strlen(_oscArgPrefixes[prefix])).Trim().WithReplacements('\x01', ' ').WithReplacements('\x02', ',');

         ControlPointValue v;
         switch(prefix)
         {
            case OSC_ARG_NULL:   break;
            case OSC_ARG_BOOL:   v.SetValueBool(ParseBool(valueText, true));            break;
            case OSC_ARG_FLOAT:  v.SetValueFloat((float) atof(valueText.Cstr()));       break;
            case OSC_ARG_INT32:  v.SetValueInt32(LeadingInt(valueText.Cstr()));     break;
            case OSC_ARG_INT64:  v.SetValueInt64(Atoll(valueText.Cstr()));              break;
            case OSC_ARG_STRING:
               v.SetValueString(((valueText.Length() >= 2) && (valueText.FirstChar() == '"') && (valueText.LastChar() == '"')) ? valueText.Substring(1, valueText.Length() - 1) : valueText);
            break;
            case OSC_ARG_POINT:
            {
               StringTokenizer tok(valueText.Cstr(), ",,\t\r\n ");
               const char * x = tok.GetNextToken();
               const char * y = x ? tok.GetNextToken() : nullptr;
               v.SetValuePoint(Point(x ? (float) atof(x) : 0.0f, y ? (float) atof(y) : 0.0f));
            }
            break;
            case OSC_ARG_BLOB:
            {
               const ByteBufferRef bytes = ParseHexBytes(valueText.Cstr());
               if (!bytes) return B_ERROR;
               v.SetValueBytes(bytes);
            }
            break;
            case OSC_ARG_ADDRESS:
               // No text form of an address argument is defined: it travels as an empty argument.
               LogTime(TESSEL_LOG_CRITICALERROR, "Unknown value type %u parsed from OSC argument #%u\n", (unsigned) VALUE_TYPE_ADDRESS, argNumber);
            break;
         }
         if (args.AddTail(v) == nullptr) return B_ERROR;
         if (comma < 0) break;
         start = comma + 1;
      }
   }
   OSC_CHECK(OSC_writeAllData(&buf, "/docommand", args));
   return B_NO_ERROR;
}

// "recall|update cue|subcue <number> [on player <n>]"
status_t WriteRecallOrUpdate(OSCbuf & buf, const Queue<String> & words, bool isRecall)
{
   const String kind = words[1].ToLowerCase();
   if ((kind != "cue") && (kind != "subcue"))
   {
      if (isRecall) LogTime(TESSEL_LOG_ERROR, "GenerateOSCPacketForText command:  Unknown recall type [%s], expected \"cue\" or \"subcue\".\n", kind.Cstr());
               else LogTime(TESSEL_LOG_ERROR, "GenerateOSCPacketForText command:  Unknown update type [%s], expected \"cue\" or \"subcue\".\n", kind.Cstr());
      return B_ERROR;
   }
   const int32 isSubcue = (kind == "subcue") ? 1 : 0;
   const int32 number = LeadingInt(words[2].Cstr());
   int32 player = 0;
   const bool hasPlayer = (isRecall) && (GetPlayerIndex(words, 3, player));
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, isRecall ? "/recall" : "/update", hasPlayer ? ",iii" : ",ii"));
   OSC_CHECK(OSC_writeIntArg(&buf, isSubcue));
   OSC_CHECK(OSC_writeIntArg(&buf, number));
   if (hasPlayer) OSC_CHECK(OSC_writeIntArg(&buf, player));
   return B_NO_ERROR;
}

// subscribe, unsubscribe, print, watch, unwatch
status_t WriteSubscription(OSCbuf & buf, Queue<String> & words, const String & command)
{
   String types = ",s";
   bool hasDepth = false;
   int32 depth = -1;
   if (command == "watch")
   {
      for (uint32 i = 1; i < words.GetNumItems(); i++)
      {
         if (words[i] == "quietly")
         {
            (void) words.RemoveItemAt(i);
            types += 'T';
            break;
         }
      }
   }
   else if (command == "print")
   {
      for (int32 i = ((int32) words.GetNumItems()) - 1; i >= 1; i--)
      {
         if (strncasecmp(words[i].Cstr(), "maxdepth=", 9) == 0)
         {
            depth = LeadingInt(words[i].Cstr() + 9);
            (void) words.RemoveItemAt(i);
            if (depth >= 0) {hasDepth = true; types += 'i';}
            break;
         }
      }
   }
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, String("/").Append(command).Cstr(), types.Cstr()));
   OSC_CHECK(OSC_writeStringArg(&buf, RestFrom(words, 1).Cstr()));
   if (hasDepth) OSC_CHECK(OSC_writeIntArg(&buf, depth));
   return B_NO_ERROR;
}

status_t WriteTestMessage(OSCbuf & buf, const Queue<String> & words, const String & command)
{
   static const int16 tokens[5][3] = {
      {(int16) 0x800A, (int16) 0x8018, 0}, {(int16) 0x800A, (int16) 0x8018, 3}, {(int16) 0x800B, (int16) 0x8018, 5},
      {(int16) 0x800B, (int16) 0x8018, 6}, {(int16) 0x800B, (int16) 0x801B, 1},
   };
   const bool hasWord = (words.GetNumItems() >= 2);
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, String("/").Append(command.Substring(4)).Cstr(), hasWord ? ",AAAAAs" : ",AAAAA"));
   for (uint32 i = 0; i < 5; i++)
   {
      ControlPointAddress a;
      for (uint32 t = 0; t < 3; t++) a.SetToken(t, tokens[i][t]);
      OSC_CHECK(OSC_writeAddressArg(&buf, a));
   }
   if (hasWord) OSC_CHECK(OSC_writeStringArg(&buf, words[1].Cstr()));
   return B_NO_ERROR;
}

status_t WriteWait(OSCbuf & buf, const Queue<String> & words, bool * optWaitFlag)
{
   if (optWaitFlag) *optWaitFlag = true;
   if (words.GetNumItems() == 1) return WriteNoArgs(buf, "/wait");
   return WriteOneInt(buf, "/wait", MicrosToMillis(ParseHumanReadableTimeIntervalString(RestFrom(words, 1))));
}

status_t WritePythonCommand(OSCbuf & buf, Queue<String> & words, bool isRun)
{
   if (isRun == false)
   {
      const String & w1 = words[1];
      if ((w1.FirstChar() == '-') || (IsDigit(w1.FirstChar())))
      {
         const int32 slot = IsDigit(w1.FirstChar()) ? WrappedSum(LeadingInt(w1.Cstr()), -1) : LeadingInt(w1.Cstr());
         OSC_CHECK(OSC_writeAddressAndTypes(&buf, "/heypython", ",is"));
         OSC_CHECK(OSC_writeIntArg(&buf, slot));
         OSC_CHECK(OSC_writeStringArg(&buf, RestFrom(words, 2).Cstr()));
         return B_NO_ERROR;
      }
      if (words.GetNumItems() < 4) return B_ERROR;
      OSC_CHECK(OSC_writeAddressAndTypes(&buf, "/heypython", ",sss"));
      OSC_CHECK(OSC_writeStringArg(&buf, words[1].Cstr()));
      OSC_CHECK(OSC_writeStringArg(&buf, words[2].Cstr()));
      OSC_CHECK(OSC_writeStringArg(&buf, RestFrom(words, 3).Cstr()));
      return B_NO_ERROR;
   }

   String filter = "*";
   for (int32 i = ((int32) words.GetNumItems()) - 1; i >= 1; i--)
   {
      if (strncasecmp(words[i].Cstr(), "modulenamefilter=", 17) == 0)
      {
         filter = words[i].Substring(17);
         (void) words.RemoveItemAt(i);
         break;
      }
   }
   if (words.GetNumItems() < 3) return B_ERROR;

   // The script is run by name from the scripts folder: only a plain file name may pass.
   const String & script = words[2];
   if (IsPlainScriptName(script) == false)
   {
      LogTime(TESSEL_LOG_ERROR, "runpython text command:  Script name [%s] is not a plain file name, refused.\n", script.Cstr());
      return B_ERROR;
   }

   OSC_CHECK(OSC_writeAddressAndTypes(&buf, "/runpython", ",isss"));
   OSC_CHECK(OSC_writeIntArg(&buf, WrappedSum(LeadingInt(words[1].Cstr()), -1)));
   OSC_CHECK(OSC_writeStringArg(&buf, String("#include \"").Append(script).Append("\"").Cstr()));
   OSC_CHECK(OSC_writeStringArg(&buf, RestFrom(words, 3).Cstr()));
   OSC_CHECK(OSC_writeStringArg(&buf, filter.Cstr()));
   return B_NO_ERROR;
}

status_t WriteModuleCommand(OSCbuf & buf, const Queue<String> & words, const char * address)
{
   String types = ",";
   for (uint32 i = 1; i < words.GetNumItems(); i++) types += 's';
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, address, types.Cstr()));
   for (uint32 i = 1; i < words.GetNumItems(); i++) OSC_CHECK(OSC_writeStringArg(&buf, words[i].Cstr()));
   return B_NO_ERROR;
}

// "get <target>" or "get <name> = <target>"
status_t WriteGet(OSCbuf & buf, const Queue<String> & words)
{
   const String rest = RestFrom(words, 1);
   const int32 eq = rest.IndexOf('=');
   const String name   = (eq >= 0) ? rest.Substring(0, eq).Trim() : String();
   const String target = (eq >= 0) ? rest.Substring(eq + 1).Trim() : rest;
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, "/get", name.IsEmpty() ? ",s" : ",ss"));
   OSC_CHECK(OSC_writeStringArg(&buf, target.Cstr()));
   if (name.HasChars()) OSC_CHECK(OSC_writeStringArg(&buf, name.Cstr()));
   return B_NO_ERROR;
}

status_t WriteAliasCommand(OSCbuf & buf, const Queue<String> & words, int32 operation)
{
   const String rest = RestFrom(words, 1);
   const int32 eq = rest.IndexOf('=');
   const String name   = (eq >= 0) ? rest.Substring(0, eq).Trim() : rest;
   const String values = (eq >= 0) ? rest.Substring(eq + 1).Trim() : String();
   OSC_CHECK(OSC_writeAddressAndTypes(&buf, "/setaliases", ",iiss"));
   OSC_CHECK(OSC_writeIntArg(&buf, 0));
   OSC_CHECK(OSC_writeIntArg(&buf, operation));
   OSC_CHECK(OSC_writeStringArg(&buf, name.Cstr()));
   OSC_CHECK(OSC_writeStringArg(&buf, values.Cstr()));
   return B_NO_ERROR;
}

bool IsOneOf(const String & word, std::initializer_list<const char *> candidates)
{
   for (const char * c : candidates) if (word == c) return true;
   return false;
}

} // namespace

bool IsPlainScriptName(const String & name)
{
   if ((name.IsEmpty()) || (name == ".") || (name.IndexOf("..") >= 0)) return false;
   for (uint32 i = 0; i < name.Length(); i++)
   {
      const unsigned char c = (unsigned char) name[i];
      if ((c < 0x20) || (c == 0x7F) || (c == '/') || (c == '\\') || (c == '"') || (c == '\'') || (c == '`') || (c == '$')) return false;
   }
   return true;
}

void TakeTextCommandOptions(Queue<String> & words, TextCommandOptions & retOptions)
{
   retOptions = TextCommandOptions();
   for (int32 i = ((int32) words.GetNumItems()) - 1; i >= 0; i--)
   {
      const String & w = words[i];
      if (strncasecmp(w.Cstr(), "bundletime=", 11) == 0)
      {
         const char * p = w.Cstr() + 11;
         bool negative = false;
         while ((*p) && (IsDigit(*p) == false)) {if (*p == '-') negative = !negative; p++;}
         uint64 t = 0;
         while (IsDigit(*p)) t = (t * 10) + (uint64) (*p++ - '0');
         retOptions.bundleTimeTag = (int64) (negative ? (0 - t) : t);
         (void) words.RemoveItemAt(i);
      }
      else if (strncasecmp(w.Cstr(), "waittime=", 9) == 0)
      {
         retOptions.waitTime = (float) atof(w.Cstr() + 9);
         (void) words.RemoveItemAt(i);
      }
      else if (strncasecmp(w.Cstr(), "fadetime=", 9) == 0)
      {
         retOptions.fadeTime = (float) atof(w.Cstr() + 9);
         retOptions.fadeTimeGiven = true;
         (void) words.RemoveItemAt(i);
      }
      else if ((w.HasChars()) && (w.IndexOf("NULL_IGNORE") >= 0))
      {
         words.Clear();
         (void) words.AddTail("nop");
         return;
      }
   }
}

status_t CompileTextCommandWords(Queue<String> & words, OSCbuf & buf, bool * optWaitFlag)
{
   TextCommandOptions options;
   TakeTextCommandOptions(words, options);
   if (words.IsEmpty()) return B_ERROR;

   const bool bundled = (options.bundleTimeTag >= 0);
   if (bundled) OSC_CHECK(OSC_openBundle(&buf, (OSCTimeTag) options.bundleTimeTag));
   if (WriteOSCMessageForTextCommand(words, buf, options, optWaitFlag).IsError()) return B_ERROR;
   if (bundled) OSC_CHECK(OSC_closeBundle(&buf));
   return B_NO_ERROR;
}

status_t WriteOSCMessageForTextCommand(Queue<String> & words, OSCbuf & buf, const TextCommandOptions & options, bool * optWaitFlag)
{
   if (words.IsEmpty()) return B_ERROR;
   const String command = words[0].ToLowerCase();
   const uint32 numWords = words.GetNumItems();

   if (IsOneOf(command, {"set", "setwf"}))           return WriteSetFamily(buf, words, SET_MODE_SET, options);
   if (command == "step")                            return WriteSetFamily(buf, words, SET_MODE_STEP, options);
   if (IsOneOf(command, {"inc", "increase"}))        return WriteSetFamily(buf, words, SET_MODE_INCREASE, options);
   if (IsOneOf(command, {"dec", "decrease"}))        return WriteSetFamily(buf, words, SET_MODE_DECREASE, options);
   if (command == "fade")                            return WriteFade(buf, words, options, optWaitFlag);
   if (command == "get")                             return WriteGet(buf, words);
   if (command == "go")                              return WriteIntAndPlayer(buf, "/go", false, 0, words, 1);
   if (command == "stop")                            return WriteIntAndPlayer(buf, "/stop", false, 0, words, 1);
   if (command == "moveby")                          return WriteIntAndPlayer(buf, "/moveby", true, GetMoveAmount(words), words, 2);
   if (command == "top")                             return WriteIntAndPlayer(buf, "/moveby", true, -99999, words, 1);
   if (IsOneOf(command, {"bot", "bottom"}))          return WriteIntAndPlayer(buf, "/moveby", true, 99999, words, 1);
   if (IsOneOf(command, {"prev", "previous"}))       return WriteIntAndPlayer(buf, "/moveby", true, WrappedNegation(GetMoveAmount(words)), words, 2);
   if (command == "next")                            return WriteIntAndPlayer(buf, "/moveby", true, GetMoveAmount(words), words, 2);
   if ((command == "recall") && (numWords >= 3))     return WriteRecallOrUpdate(buf, words, true);
   if ((command == "update") && (numWords >= 3))     return WriteRecallOrUpdate(buf, words, false);

   static const char * const logWords[] = {"crit", "error", "warn", "log", "debug", "trace"};
   for (int32 i = 0; i < 6; i++)
   {
      if (command == logWords[i])
      {
         OSC_CHECK(OSC_writeAddressAndTypes(&buf, "/log", ",is"));
         OSC_CHECK(OSC_writeIntArg(&buf, i + TESSEL_LOG_CRITICALERROR));
         OSC_CHECK(OSC_writeStringArg(&buf, RestFrom(words, 1).Cstr()));
         return B_NO_ERROR;
      }
   }

   if (IsOneOf(command, {"subscribe", "unsubscribe", "print", "watch", "unwatch"})) return WriteSubscription(buf, words, command);
   if (IsOneOf(command, {"unsubscribeall", "unsubscribeallevents", "unwatchall"})) return WriteNoArgs(buf, String("/").Append(command));
   if (IsOneOf(command, {"subscribeevent", "unsubscribeevent", "setstatusupdates"})) return WriteOneString(buf, String("/").Append(command), RestFrom(words, 1));
   if (IsOneOf(command, {"setidletimeout", "setreplyport"})) return WriteOneInt(buf, String("/").Append(command), (numWords >= 2) ? LeadingInt(words[1].Cstr()) : 0);
   if (command.StartsWith("test"))                  return WriteTestMessage(buf, words, command);
   if (IsOneOf(command, {"wait", "sleep"}))          return WriteWait(buf, words, optWaitFlag);
   if (command == "cancel")                          return WriteNoArgs(buf, ((numWords >= 2) && (strcasecmp(words[1].Cstr(), "all") == 0)) ? "/cancelall" : "/cancel");
   if (command == "ping")                            return (numWords == 1) ? WriteNoArgs(buf, "/ping") : WriteOneString(buf, "/ping", RestFrom(words, 1));
   if (command == "projectping")                     return WriteOneString(buf, "/projectping", RestFrom(words, 1));
   if ((command == "heypython") && (numWords >= 2))  return WritePythonCommand(buf, words, false);
   if (command == "runpython")                       return WritePythonCommand(buf, words, true);
   if ((command == "trigger") && (numWords >= 2))    return WriteOneString(buf, "/trigger", RestFrom(words, 1));
   if (command == "nop")                             return WriteNoArgs(buf, "/nop");
   if ((command == "osc") && (numWords >= 2))        return WriteOSCCommand(buf, words);

   static const char * const moduleCommands[] = {"disablemodule", "enablemodule", "togglemodule"};
   for (const char * m : moduleCommands) if (command.StartsWith(m)) return WriteModuleCommand(buf, words, String("/").Append(m).Cstr());

   static const char * const aliasCommands[] = {"setalias", "deletealias", "addaliasvalues", "removealiasvalues"};
   for (int32 op = 0; op < 4; op++) if (command.StartsWith(aliasCommands[op])) return WriteAliasCommand(buf, words, op);

   return B_ERROR;
}

} // namespace vexa
