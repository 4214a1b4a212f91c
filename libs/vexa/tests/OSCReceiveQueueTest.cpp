#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCPacketWriter.h"
#include "vexa/osc/OSCReceiveQueue.h"
#include "vexa/tests/LogCapture.h"

using namespace tessel;
using namespace vexa;

namespace {

struct Call
{
   std::string method;
   std::string args;   // the type tags and arguments as received
   OSCClientKey client;
};

std::vector<Call> _calls;
uint64 _clock = 0;
uint64 TestClock() {return _clock;}

void Record(OSCGenericFunction, void * context, int32 numArgBytes, const void * args, const OSCClientKey & client, const String &)
{
   _calls.push_back({static_cast<const char *>(context), std::string(static_cast<const char *>(args), static_cast<size_t>(numArgBytes)), client});
}

const OSCClientKey ClientA(IPAddressAndPort(Inet_AtoN("10.0.0.1"), 9000), "", OSC_CLIENT_KIND_UDP_OSC);
const OSCClientKey ClientB(IPAddressAndPort(Inet_AtoN("10.0.0.2"), 9000), "", OSC_CLIENT_KIND_UDP_OSC);

class ReceiveQueue : public testing::Test
{
protected:
   ReceiveQueue() : _state(AllocateOSCReceiveState())
   {
      _calls.clear();
      _state->_runTimeClock = TestClock;
      for (const char * name : {"a", "b", "c", "gain/3"}) (void) _container.AddMethod(OSCMethodRef(new OSCMethod(Record, const_cast<char *>(name), name, "")));
   }
   ~ReceiveQueue() {FreeOSCReceiveState(_state);}

   // A packet written by (write) into a fresh buffer from (client).
   OSCPacketBufferRef Packet(const std::function<void (OSCbuf *)> & write, const OSCClientKey & client = ClientA)
   {
      OSCPacketBufferRef p = OSCAllocPacketBuffer(0, client);
      OSCbuf b;
      OSC_initBuffer(&b, OSC_PACKET_BUFFER_SIZE, p->GetCharData());
      write(&b);
      EXPECT_TRUE(p->SetNumBytes(static_cast<uint32>(OSC_packetSize(&b))).IsOK());
      return p;
   }

   OSCPacketBufferRef Bundle(OSCTimeTag tt, std::vector<const char *> addresses, const OSCClientKey & client = ClientA)
   {
      return Packet([&](OSCbuf * b) {
         (void) OSC_openBundle(b, tt);
         for (const char * a : addresses) (void) OSC_writeAddress(b, a);
         (void) OSC_closeBundle(b);
      }, client);
   }

   void Accept(const OSCPacketBufferRef & p) {OSCAcceptPacket(_state, _container, p);}

   std::vector<std::string> Methods() const
   {
      std::vector<std::string> ret;
      for (const Call & c : _calls) ret.push_back(c.method);
      return ret;
   }

   OSCReceiveState * _state;
   OSCContainer _container;
};

typedef std::vector<std::string> Names;

TEST_F(ReceiveQueue, RunsMessagesAndDueBundlesInsideAccept)
{
   Accept(Packet([](OSCbuf * b) {(void) OSC_writeAddressAndTypes(b, "/a", ",i"); (void) OSC_writeIntArg(b, 7);}, ClientB));
   ASSERT_EQ(Methods(), Names{"a"});
   EXPECT_EQ(_calls[0].args, std::string(",i\0\0\0\0\0\7", 8));
   EXPECT_EQ(_calls[0].client, ClientB);

   _calls.clear();
   Accept(Bundle(1, {"/b", "/c"}));
   EXPECT_EQ(Methods(), (Names{"b", "c"}));
   EXPECT_EQ(OSCGetNextEventTime(_state), OSCTT_BiggestPossibleTimeTag());
}

TEST_F(ReceiveQueue, HoldsFutureBundlesUntilTheirTime)
{
   const OSCTimeTag T = 1000;
   Accept(Bundle(T, {"/a", "/b"}));
   EXPECT_TRUE(_calls.empty());
   EXPECT_EQ(OSCGetNextEventTime(_state), T);
   EXPECT_FALSE(OSCInvokeMessagesThatAreReady(_state, _container, T - 1));
   EXPECT_TRUE(_calls.empty());
   EXPECT_FALSE(OSCInvokeAllMessagesThatAreReady(_state, _container, T));
   EXPECT_EQ(Methods(), (Names{"a", "b"}));

   _calls.clear();
   Accept(Bundle(T + 5, {"/c"}));
   Accept(Bundle(T + 2, {"/b"}));
   EXPECT_FALSE(OSCInvokeAllMessagesThatAreReady(_state, _container, OSCTT_BiggestPossibleTimeTag()));
   EXPECT_EQ(Methods(), (Names{"b", "c"}));
}

TEST_F(ReceiveQueue, UnpacksNestedBundlesWhenTheOuterIsDue)
{
   const OSCTimeTag T = 1000;
   vexa_test::LogCapture log;
   Accept(Packet([&](OSCbuf * b) {
      (void) OSC_openBundle(b, T);
      (void) OSC_openBundle(b, 0);  (void) OSC_writeAddress(b, "/a"); (void) OSC_closeBundle(b);
      (void) OSC_openBundle(b, T - 1); (void) OSC_writeAddress(b, "/b"); (void) OSC_closeBundle(b);
      (void) OSC_writeAddress(b, "/c");
      (void) OSC_closeBundle(b);
   }));
   EXPECT_TRUE(_calls.empty());
   (void) OSCInvokeAllMessagesThatAreReady(_state, _container, T);
   EXPECT_EQ(Methods(), (Names{"a", "c"}));
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "Time tag of sub-bundle (999) is before time tag of enclosing bundle (1000).");
}

// Malformed packets lose only their malformed part, with one error line each.
TEST_F(ReceiveQueue, DropsMalformedPartsAndKeepsTheRest)
{
   vexa_test::LogCapture log;
   OSCPacketBufferRef odd = OSCAllocPacketBuffer(10, ClientA);
   Accept(odd);
   EXPECT_EQ(OSCGetNextEventTime(_state), OSCTT_BiggestPossibleTimeTag());
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "OSC packet size (10 bytes) not a multiple of 4.");

   const struct {uint32 badCount; const char * error;} cases[] = {
      {6,          "Bad size count 6 in bundle (not a multiple of 4)."},
      {400,        "Bad size count 400 in bundle (only 12 bytes left in entire bundle)."},
      {0xFFFFFFFC, "Bad size count -4 in bundle (only 12 bytes left in entire bundle)."},
   };
   for (const auto & c : cases)
   {
      _calls.clear();
      log._lines.clear();
      OSCPacketBufferRef p = Bundle(1, {"/a", "/b", "/c"});
      WriteOSCUint32(p->GetData() + 16 + 8, c.badCount);   // the second element's count
      Accept(p);
      EXPECT_EQ(Methods(), Names{"a"}) << c.badCount;
      EXPECT_EQ(log._lines, Names{c.error});
   }

   _calls.clear();
   log._lines.clear();
   OSCPacketBufferRef badName = Bundle(1, {"/a", "/b"});
   badName->GetData()[16 + 4 + 3] = 'x';   // the first address's padding
   Accept(badName);
   EXPECT_EQ(Methods(), Names{"b"});
   EXPECT_EQ(log._lines, Names{"Bad message name string: Incorrectly padded string."});

   log._lines.clear();
   const uint8 shortBundle[12] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0};
   OSCPacketBufferRef tiny = OSCAllocPacketBuffer(0, ClientA);
   ASSERT_TRUE(tiny->SetData(shortBundle, sizeof(shortBundle)).IsOK());
   Accept(tiny);
   EXPECT_EQ(log._lines, Names{"Bundle message too small (12 bytes) for time tag."});
}

TEST_F(ReceiveQueue, DropsNullAddressesSilentlyAndExpandsAliases)
{
   vexa_test::LogCapture log;
   Accept(Bundle(1, {"/null", "/a"}));
   EXPECT_EQ(Methods(), Names{"a"});

   _calls.clear();
   ASSERT_TRUE(PutOSCControlNameAlias(_state->_aliases, "meter", "null").IsOK());
   ASSERT_TRUE(PutOSCControlNameAlias(_state->_aliases, "fader", "gain").IsOK());
   Accept(Bundle(1, {"/meter/1", "/fader/3", "/b"}));
   EXPECT_EQ(Methods(), (Names{"gain/3", "b"}));
   EXPECT_TRUE(log._lines.empty());
}

TEST_F(ReceiveQueue, ReportsUnknownAddressesAtMostEveryFiveSeconds)
{
   vexa_test::LogCapture log;
   _clock = 10000000;
   Accept(Bundle(1, {"/bar"}));   // the first miss reports at once: none was reported before
   EXPECT_EQ(log._lines, Names{"Message pattern \"/bar\" did not correspond to any address in the OSC subsystem (1 instances of this error)."});

   log._lines.clear();
   for (int i = 0; i < 3; i++)
   {
      _clock += 1000000;
      Accept(Bundle(1, {"/foo", "/interface"}));
   }
   EXPECT_TRUE(log._lines.empty());
   _clock += 2000000;
   Accept(Bundle(1, {"/foo", "/interface"}));
   EXPECT_EQ(log._lines, Names{"Message pattern \"/foo\" did not correspond to any address in the OSC subsystem (4 instances of this error)."});

   log._lines.clear();
   SetOSCUnknownPatternWarningsEnabled(false);
   EXPECT_EQ(log._lines, Names{"Disabling generation of warnings about unknown OSC control patterns."});
   _clock += 6000000;
   Accept(Bundle(1, {"/foo"}));
   SetOSCUnknownPatternWarningsEnabled(true);
   _clock += 6000000;
   Accept(Bundle(1, {"/baz"}));
   EXPECT_EQ(log._lines.back(), "Message pattern \"/baz\" did not correspond to any address in the OSC subsystem (1 instances of this error).");
}

// A client could queue any number of bundles for any time in the future,
// each holding a 2 KB buffer until then.
TEST_F(ReceiveQueue, BoundsWhatOneClientCanQueue)
{
   vexa_test::LogCapture log;
   _state->_maxQueuedItemsPerClient = 2;
   const OSCTimeTag soon = OSCTT_PlusSeconds(OSCTT_CurrentTime(), 600.0f);
   for (int i = 0; i < 3; i++) Accept(Bundle(soon, {"/a"}, ClientA));
   EXPECT_EQ(_state->_pending.GetNumItems(), 2u);
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_NE(log._lines[0].find("dropped: too many bundles are waiting"), std::string::npos);

   Accept(Bundle(soon, {"/a"}, ClientB));
   EXPECT_EQ(_state->_pending.GetNumItems(), 3u);

   log._lines.clear();
   Accept(Bundle(OSCTT_PlusSeconds(OSCTT_CurrentTime(), 2.0f * OSC_DEFAULT_TIME_TAG_HORIZON_SECONDS), {"/b"}, ClientB));
   EXPECT_EQ(_state->_pending.GetNumItems(), 3u);
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_NE(log._lines[0].find("seconds ahead; bundle dropped."), std::string::npos);

   (void) OSCInvokeAllMessagesThatAreReady(_state, _container, OSCTT_BiggestPossibleTimeTag());
   EXPECT_EQ(Methods(), (Names{"a", "a", "a"}));
}

} // namespace
