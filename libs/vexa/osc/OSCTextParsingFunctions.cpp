#include "vexa/osc/OSCTextParsingFunctions.h"

#include <ctype.h>
#include <stdlib.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCPacketWriter.h"
#include "vexa/osc/OSCTextCommandVocabulary.h"
#include "vexa/support/AliasResolver.h"

namespace vexa {

using namespace tessel;

namespace {

// "#bundle", its zero byte and the 64-bit time tag.
const uint32 OSC_BUNDLE_HEADER_SIZE = 16;

// The packets compiled so far, with the size of the bundle that joins them,
// so that a text whose commands cannot fit one buffer together (typically
// aliases that expand to very many names) is refused as soon as that shows,
// before more pool buffers are taken.
struct CompiledPackets
{
   CompiledPackets() : combinedSize(OSC_BUNDLE_HEADER_SIZE) {/* empty */}

   Queue<OSCPacketBufferRef> packets;
   uint32 combinedSize;
};

// Compiles one fully expanded word list into a packet of its own.
status_t CompileExpandedWords(Queue<String> & words, CompiledPackets & compiled, bool * optWaitFlag)
{
   if (GetMaxLogLevel() > TESSEL_LOG_INFO)
   {
      String joined;
      for (uint32 i = 0; i < words.GetNumItems(); i++) joined = joined.AppendWord(words[i], " ");
      LogTime(TESSEL_LOG_DEBUG, "Expanded OSC Text to [%s]\n", joined.Trim().Cstr());
   }

   OSCPacketBufferRef packet = OSCAllocPacketBuffer(0);
   if (!packet) return B_OUT_OF_MEMORY;

   OSCbuf buf;
   OSC_initBuffer(&buf, (int32) OSC_PACKET_BUFFER_SIZE, packet->GetCharData());
   if (CompileTextCommandWords(words, buf, optWaitFlag).IsError()) return B_ERROR;
   if (OSC_isBufferDone(&buf) == false) return B_ERROR;   // nothing complete was written
   const status_t ret = packet->SetNumBytes((uint32) OSC_packetSize(&buf));
   if (ret.IsError()) return ret;

   compiled.combinedSize += 4 + packet->GetNumBytes();
   if ((compiled.packets.HasItems()) && (compiled.combinedSize > OSC_PACKET_BUFFER_SIZE)) return B_ERROR;
   return (compiled.packets.AddTail(packet) == nullptr) ? B_OUT_OF_MEMORY : B_NO_ERROR;
}

// Expands the first "$" word at or after (firstWord) and compiles every
// expansion; a list without further "$" words is compiled as it is.
status_t ExpandAndCompile(const Queue<String> & words, uint32 firstWord, const AliasResolver * optResolver, CompiledPackets & compiled, bool * optWaitFlag)
{
   uint32 aliasWord = firstWord;
   if (optResolver) while ((aliasWord < words.GetNumItems()) && (words[aliasWord].StartsWith('$') == false)) aliasWord++;
   if ((optResolver == nullptr) || (aliasWord >= words.GetNumItems()))
   {
      Queue<String> copy = words;
      if (copy.GetNumItems() != words.GetNumItems()) return B_OUT_OF_MEMORY;
      return CompileExpandedWords(copy, compiled, optWaitFlag);
   }

   NameSet names;
   status_t ret = optResolver->ResolveAddressesFromString(words[aliasWord].Substring(1), names);
   if (ret.IsError()) return ret;
   if ((names.IsEmpty()) && (names.PutWithDefault(words[aliasWord]).IsError())) return B_OUT_OF_MEMORY;

   Queue<String> copy = words;
   if (copy.GetNumItems() != words.GetNumItems()) return B_OUT_OF_MEMORY;
   for (HashtableIterator<String, Void> iter(names); iter.HasData(); iter++)
   {
      copy[aliasWord] = iter.GetKey();
      ret = ExpandAndCompile(copy, aliasWord + 1, optResolver, compiled, optWaitFlag);
      if (ret.IsError()) return ret;
   }
   return B_NO_ERROR;
}

// One bundle (time tag 1) holding every packet, each preceded by its size.
OSCPacketBufferRef CombinePackets(const CompiledPackets & compiled)
{
   if (compiled.combinedSize > OSC_PACKET_BUFFER_SIZE) return OSCPacketBufferRef();   // checked as packets came, kept here as the guard of the copy
   OSCPacketBufferRef bundle = OSCAllocPacketBuffer(compiled.combinedSize);
   if (!bundle) return OSCPacketBufferRef();

   uint8 * out = bundle->GetData();
   memcpy(out, "#bundle", 8);
   WriteOSCUint64(out + 8, OSCTT_Immediately());
   uint8 * p = out + OSC_BUNDLE_HEADER_SIZE;
   for (uint32 i = 0; i < compiled.packets.GetNumItems(); i++)
   {
      const OSCPacketBuffer & packet = *compiled.packets[i];
      WriteOSCUint32(p, packet.GetNumBytes());
      memcpy(p + 4, packet.GetData(), packet.GetNumBytes());
      p += 4 + packet.GetNumBytes();
   }
   return bundle;
}

} // namespace

OSCPacketBufferRef GenerateOSCPacketForTextCommand(const String & text, const AliasResolver * optResolver, bool * optWaitFlag)
{
   if (text.IsEmpty()) return OSCPacketBufferRef();

   CompiledPackets compiled;
   const bool severalCommands = ((text.IndexOf('\n') >= 0) || (text.IndexOf('\r') >= 0) || (text.IndexOf(';') >= 0));
   StringTokenizer commands(text.Cstr(), severalCommands ? "\r\n;" : "");
   const char * command;
   while ((command = commands.GetNextToken()) != nullptr)
   {
      Queue<String> words;
      StringTokenizer wordTok(command, " \t\r\n");
      const char * word;
      while ((word = wordTok.GetNextToken()) != nullptr) if (words.AddTail(word) == nullptr) return OSCPacketBufferRef();
      if (words.IsEmpty()) return OSCPacketBufferRef();
      if (ExpandAndCompile(words, 0, optResolver, compiled, optWaitFlag).IsError()) return OSCPacketBufferRef();
   }

   switch(compiled.packets.GetNumItems())
   {
      case 0:  return OSCPacketBufferRef();
      case 1:  return compiled.packets[0];
      default: return CombinePackets(compiled);
   }
}

status_t AddTextCommandReferencesForString(const String & text, Hashtable<String, Queue<int32> > & references)
{
   const String lower = text.ToLowerCase();
   StringTokenizer pieces(lower.Cstr(), ";;");
   const char * piece;
   while ((piece = pieces.GetNextToken()) != nullptr)
   {
      StringTokenizer wordTok(piece, " ");
      const char * w1 = wordTok.GetNextToken();
      const char * w2 = w1 ? wordTok.GetNextToken() : nullptr;
      const char * w3 = w2 ? wordTok.GetNextToken() : nullptr;
      if (w3 == nullptr) continue;
      if ((strcmp(w1, "recall") != 0) && (strcmp(w1, "update") != 0)) continue;
      if ((strcmp(w2, "cue") != 0) && (strcmp(w2, "subcue") != 0)) continue;
      if (isdigit((unsigned char) w3[0]) == 0) continue;

      const int32 number = (int32) strtol(w3, nullptr, 10);
      Queue<int32> * numbers = references.GetOrPut(w2);
      if (numbers == nullptr) return B_ERROR;
      if ((numbers->Contains(number) == false) && (numbers->AddTail(number) == nullptr)) return B_ERROR;
   }
   return B_NO_ERROR;
}

} // namespace vexa
