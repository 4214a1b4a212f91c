// Feeds arbitrary bytes to every reader of OSC packets from the network: the
// argument decoder and command parser, the receive queue (bundles, time tags,
// dispatch through literal and pattern addresses, aliases), the readable
// listing, packet-buffer descriptions, client keys, and the address-pattern
// matcher with the bytes as a pattern.
//
// Checks: nothing reads outside the input (the sanitizers watch); after
// invoking with the largest time tag the receive queue is empty; a decoded
// argument list gives one type letter per value.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessel/syslog/SysLog.h"
#include "vexa/osc/OSCCommandParser.h"
#include "vexa/osc/OSCHumanReadableText.h"
#include "vexa/osc/OSCReceiveQueue.h"

using namespace tessel;
using namespace vexa;

namespace {

int _calls = 0;

void Count(OSCGenericFunction, void *, int32 numArgBytes, const void * args, const OSCClientKey &, const String &)
{
   // Callbacks get the argument bytes of their message: touch them all.
   const uint8 * a = static_cast<const uint8 *>(args);
   for (int32 i = 0; i < numArgBytes; i++) _calls += (a[i] == 0xFF) ? 1 : 0;
   _calls++;
}

OSCContainer * MakeContainer()
{
   OSCContainer * c = new OSCContainer;
   for (const char * name : {"go", "stop", "mix/1/gain", "mix/2/gain", "a", "interface", "*"}) (void) c->AddMethod(OSCMethodRef(new OSCMethod(Count, nullptr, name, "")));
   return c;
}

const OSCContainerRef _container(MakeContainer());

class FuzzParser : public OSCCommandParser
{
public:
   FuzzParser() : OSCCommandParser("/kcued/*", _names, 3) {/* empty */}
   virtual status_t HandleOSCCommand(const String &, uint32, const ListValueSetRef & args, void *) override {return args ? B_NO_ERROR : B_LOGIC_ERROR;}

   static const char * const _names[3];
};

const char * const FuzzParser::_names[3] = {"go", "log", "updatecue"};

[[noreturn]] void Fail(const char * what)
{
   fprintf(stderr, "%s\n", what);
   abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   (void) SetConsoleLogLevel(TESSEL_LOG_NONE);
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size > 65536) return 0;
   const uint32 n = static_cast<uint32>(size);

   const ListValueSetRef args = ParseOSCArgs(data, n);
   if ((args) && (GetOSCArgTypesString(*args, 0, false).Length() != args->GetValues().GetNumItems())) Fail("type letters do not match the values");

   FuzzParser parser;
   (void) parser.ParseOSCCommand(data, n, nullptr);
   (void) GetHumanReadableTextForOSCMessage(data, n, 0);

   OSCClientKey key;
   (void) key.Unflatten(data, n);

   const std::string pattern(reinterpret_cast<const char *>(data), size);
   for (const char * name : {"go", "mix/1/gain", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) (void) OSCPatternMatch(pattern.c_str(), name);

   OSCPacketBufferRef packet = OSCAllocPacketBuffer(0, OSCClientKey(IPAddressAndPort(), "", (size % 2) ? OSC_CLIENT_KIND_UDP_OSC : OSC_CLIENT_KIND_UDP_TEXT));
   if ((!packet) || (packet->SetData(data, (n < OSC_PACKET_BUFFER_SIZE) ? n : OSC_PACKET_BUFFER_SIZE).IsError())) return 0;
   (void) packet->ToDescriptionString();

   OSCReceiveState * state = AllocateOSCReceiveState();
   if (state == nullptr) return 0;
   if ((size % 3) == 0)
   {
      (void) PutOSCControlNameAlias(state->_aliases, "fader", "gain");
      (void) PutOSCControlNameAlias(state->_aliases, "meter", "null");
   }
   OSCAcceptPacket(state, *_container, packet);
   (void) OSCInvokeAllMessagesThatAreReady(state, *_container, OSCTT_BiggestPossibleTimeTag());
   if (state->_pending.HasItems()) Fail("items left after the largest time tag");
   FreeOSCReceiveState(state);
   return 0;
}
