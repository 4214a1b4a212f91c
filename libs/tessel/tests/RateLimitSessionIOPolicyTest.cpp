#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

#include "ReflectTestSupport.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/reflector/RateLimitSessionIOPolicy.h"

namespace tessel {
namespace {

const PolicyHolder someHolder(nullptr, false);

// What one holder may move after a fresh pass begins at (now) with (numHolders) asking.
uint32 ChunkAfterBeginIO(RateLimitSessionIOPolicy & p, uint64 now, uint32 numHolders = 1)
{
   p.BeginIO(now);
   for (uint32 i = 0; i < numHolders; i++) if (p.OkayToTransfer(someHolder) == false) return 0;
   return p.GetMaxTransferChunkSize(someHolder);
}

TEST(RateLimitSessionIOPolicy, GatesTransfersByRateAndHalfTheByteLimit)
{
   struct Case {const char * what; uint32 maxRate; uint32 byteLimit; uint32 numHolders; uint32 bytesBefore; bool okayed; uint32 chunk;};
   const Case cases[] = {
      {"a rate of 0 stops everything",            0,      4000, 1, 0,    false, 0},
      {"a byte limit of 0 lets nothing through",  10000,  0,    1, 0,    false, 0},
      {"a byte limit of 1 lets nothing through",  10000,  1,    1, 0,    false, 0},
      {"one holder gets the whole limit",         10000,  4000, 1, 0,    true,  4000},
      {"two holders share it equally",            10000,  4001, 2, 0,    true,  2000},
      {"a tally just below half still passes",    10000,  4000, 1, 1999, true,  2001},
      {"a tally of exactly half stops transfers", 10000,  4000, 1, 2000, false, 0},
   };
   for (const Case & c : cases)
   {
      RateLimitSessionIOPolicy p(c.maxRate, c.byteLimit);
      const uint64 t0 = 1000000;
      p.BeginIO(t0);
      p.BytesTransferred(someHolder, c.bytesBefore);
      p.BeginIO(t0);   // no time passed: nothing is paid off
      bool okayed = true;
      for (uint32 i = 0; i < c.numHolders; i++) okayed = p.OkayToTransfer(someHolder) && okayed;
      EXPECT_EQ(okayed, c.okayed) << c.what;
      if (okayed) {EXPECT_EQ(p.GetMaxTransferChunkSize(someHolder), c.chunk) << c.what;}
   }
}

TEST(RateLimitSessionIOPolicy, ZeroRateNeverAsksForAPulse)
{
   RateLimitSessionIOPolicy p(0, 4000);
   p.BeginIO(5000000);
   EXPECT_FALSE(p.OkayToTransfer(someHolder));
   EXPECT_EQ(p.GetPulseTime(PulseNode::PulseArgs(5000000, TIME_FOREVER)), TIME_FOREVER);
}

TEST(RateLimitSessionIOPolicy, FirstBeginIOClearsAnyEarlierTally)
{
   RateLimitSessionIOPolicy p(10, 4000);
   p.BytesTransferred(someHolder, 3999);
   EXPECT_EQ(ChunkAfterBeginIO(p, 7), 4000u);
}

// Rate 10000 bytes/s, burst 4000, two sessions: each may write 2000; once
// both did, nobody passes and the policy asks to be woken when 400 ms have
// paid for the tally; after that the sessions pass again.
TEST(RateLimitSessionIOPolicy, ThrottledPolicyAsksToBeWokenWhenTheTallyIsPaid)
{
   RateLimitSessionIOPolicy p(10000, 4000);
   const uint64 t0 = 1000000;
   EXPECT_EQ(ChunkAfterBeginIO(p, t0, 2), 2000u);
   p.BytesTransferred(someHolder, 2000);
   p.BytesTransferred(someHolder, 2000);
   EXPECT_EQ(p.GetPulseTime(PulseNode::PulseArgs(t0, TIME_FOREVER)), t0 + 400000);

   p.BeginIO(t0 + 100000);   // pays 1000: tally 3000, still at least half
   EXPECT_FALSE(p.OkayToTransfer(someHolder));
   EXPECT_EQ(p.GetPulseTime(PulseNode::PulseArgs(t0 + 100000, TIME_FOREVER)), t0 + 100000 + 300000);

   EXPECT_EQ(ChunkAfterBeginIO(p, t0 + 300000, 2), 1500u);   // tally 1000 left; (4000-1000)/2
}

TEST(RateLimitSessionIOPolicy, PulsePaysWithoutMovingTheLastTransferTime)
{
   RateLimitSessionIOPolicy p(10000, 4000);
   const uint64 t0 = 1000000;
   (void) ChunkAfterBeginIO(p, t0);
   p.BytesTransferred(someHolder, 4000);

   p.Pulse(PulseNode::PulseArgs(t0 + 150000, t0 + 150000));   // pays 1500: tally 2500
   EXPECT_FALSE(p.OkayToTransfer(someHolder));
   EXPECT_EQ(ChunkAfterBeginIO(p, t0 + 150000), 3000u);       // the same 1500 again: tally 1000
}

// Budgets used to be truncated to 32 bits: after a long enough quiet spell at
// a high rate the elapsed time paid for almost nothing and an old tally stayed.
TEST(RateLimitSessionIOPolicy, LongQuietSpellPaysOffTheWholeTally)
{
   RateLimitSessionIOPolicy p(1000000000, 1000000);
   const uint64 t0 = 1;
   (void) ChunkAfterBeginIO(p, t0);
   p.BytesTransferred(someHolder, 400000);
   EXPECT_EQ(ChunkAfterBeginIO(p, t0 + 4294968), 1000000u);        // 4294968000 bytes' worth of time
   p.BytesTransferred(someHolder, 400000);
   EXPECT_EQ(ChunkAfterBeginIO(p, t0 + 30000000000000ULL), 1000000u);  // so long the product overflows 64 bits
}

// The tally used to wrap round: a holder that moved more than the room left
// (a stream that ignored its chunk) reopened the gate instead of closing it.
TEST(RateLimitSessionIOPolicy, TallyDoesNotWrapRound)
{
   RateLimitSessionIOPolicy p(1, 0xFFFFFFFF);
   p.BeginIO(1);
   p.BytesTransferred(someHolder, 0xFFFFFFF0);
   p.BytesTransferred(someHolder, 0x20);
   EXPECT_FALSE(p.OkayToTransfer(someHolder));
}

// Asking for a share before anyone was okayed used to divide by zero.
TEST(RateLimitSessionIOPolicy, ShareAskedWithNobodyOkayedIsZero)
{
   RateLimitSessionIOPolicy p(10000, 4000);
   p.BeginIO(1);
   EXPECT_EQ(p.GetMaxTransferChunkSize(someHolder), 0u);
}

// A server session that always has data for its client: it keeps a few
// 8 KB messages queued and is throttled by an output policy (its own, or
// one shared by every session). Its stream gives up on a client that stops
// reading after a short stall.
class StreamingSession : public AbstractReflectSession
{
public:
   StreamingSession(const AbstractSessionIOPolicyRef & policy, uint64 stallLimit, std::atomic<uint32> * numDetached)
      : _stallLimit(stallLimit), _numDetached(numDetached)
   {
      SetOutputPolicy(policy);
      _chunk = GetMessageFromPool(0x64617461);
      const ByteBufferRef bytes = GetByteBufferFromPool(8192);
      if ((_chunk) && (bytes)) (void) _chunk->AddFlat("data", bytes);
   }

   virtual DataIORef CreateDataIO(const ConstSocketRef & sock)
   {
      (void) SetSocketSendBufferSize(sock, 16384);   // so a client that stops reading stalls us soon
      TCPSocketDataIO * dio = new TCPSocketDataIO(sock, false);
      dio->SetOutputStallLimit(_stallLimit);
      return DataIORef(dio);
   }

   virtual bool HasBytesToOutput() const {return true;}

   virtual int32 DoOutput(uint32 maxBytes)
   {
      const AbstractMessageIOGatewayRef & gw = GetGateway();
      while ((gw) && (gw->GetOutgoingMessageQueue().GetNumItems() < 4) && (AddOutgoingMessage(_chunk).IsOK())) {/* empty */}
      return AbstractReflectSession::DoOutput(maxBytes);
   }

   virtual void MessageReceivedFromGateway(const MessageRef &, void *) {/* empty */}
   virtual void AboutToDetachFromServer() {(*_numDetached)++; AbstractReflectSession::AboutToDetachFromServer();}

private:
   uint64 _stallLimit;
   std::atomic<uint32> * _numDetached;
   MessageRef _chunk;
};

class StreamingSessionFactory : public ReflectSessionFactory
{
public:
   StreamingSessionFactory(uint32 maxRate, uint32 byteLimit, bool shared, uint64 stallLimit, std::atomic<uint32> * numDetached)
      : _maxRate(maxRate), _byteLimit(byteLimit), _stallLimit(stallLimit), _numDetached(numDetached)
   {
      if (shared) _shared.SetRef(new RateLimitSessionIOPolicy(maxRate, byteLimit));
   }

   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &)
   {
      const AbstractSessionIOPolicyRef policy = _shared ? _shared : AbstractSessionIOPolicyRef(new RateLimitSessionIOPolicy(_maxRate, _byteLimit));
      return AbstractReflectSessionRef(new StreamingSession(policy, _stallLimit, _numDetached));
   }

private:
   uint32 _maxRate, _byteLimit;
   AbstractSessionIOPolicyRef _shared;
   uint64 _stallLimit;
   std::atomic<uint32> * _numDetached;
};

// Reads whatever (sock) has within (timeoutMs); returns the bytes read, -1 at its end.
int64 ReadAvailable(const ConstSocketRef & sock, int timeoutMs)
{
   struct pollfd pfd = {GetFileDescriptorOf(sock), POLLIN, 0};
   if (poll(&pfd, 1, timeoutMs) <= 0) return 0;
   char buf[65536];
   const ssize_t r = recv(pfd.fd, buf, sizeof(buf), MSG_DONTWAIT);
   if (r == 0) return -1;
   return (r > 0) ? r : 0;
}

// Three clients of a streaming server, throttled to 1 MB/s by a policy per
// session or by one policy for all three. One client stops reading: its
// session is dropped once its output has stalled, while the two readers keep
// receiving at the policy's pace. (A shared policy is throttled by the busy
// sessions most of the time; that used to keep the stalled one alive.)
class StalledReaderTest : public testing::TestWithParam<bool> {};

TEST_P(StalledReaderTest, IsDroppedWhileThrottledReadersKeepTheirPace)
{
   const bool shared = GetParam();
   const uint32 rate = 1000000, burst = 32768;
   const uint64 stallLimit = 300000;

   LogCapture log;
   std::atomic<uint32> numDetached(0);
   ReflectServer server;
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new StreamingSessionFactory(rate, burst, shared, stallLimit, &numDetached)), TestLoopback(), &port).IsOK());
   const ConstSocketRef stopServer = AddEndServerTrigger(server);

   const uint64 startedAt = GetRunTime64();
   std::thread serverThread([&]() {(void) server.ServerProcessLoop(); server.Cleanup();});
   struct Stopper {
      const ConstSocketRef & s; std::thread & t;
      ~Stopper() {(void) SendData(s, "x", 1, true); t.join();}
   } stopper = {stopServer, serverThread};

   ConstSocketRef readers[2], staller;
   for (ConstSocketRef & r : readers) {r = Connect(IPAddressAndPort(TestLoopback(), port)); ASSERT_TRUE(r);}
   staller = Connect(IPAddressAndPort(TestLoopback(), port));
   ASSERT_TRUE(staller);

   int64 received[2] = {0, 0};
   bool readersConnected = true;
   auto readBoth = [&]() {
      for (int i = 0; i < 2; i++)
      {
         const int64 r = ReadAvailable(readers[i], 5);
         if (r < 0) readersConnected = false;
                else received[i] += r;
      }
      return readersConnected;
   };

   // Until the staller's session is dropped.
   const uint64 deadline = GetRunTime64() + 20000000;
   while ((numDetached.load() == 0) && (GetRunTime64() < deadline) && (readBoth())) {/* empty */}
   ASSERT_TRUE(readersConnected);
   ASSERT_EQ(numDetached.load(), 1u);
   EXPECT_EQ(log.Count("timed out (output stall"), 1u);

   // The readers go on receiving afterwards.
   const int64 before[2] = {received[0], received[1]};
   while (((received[0] < before[0] + 262144) || (received[1] < before[1] + 262144)) && (GetRunTime64() < deadline) && (readBoth())) {/* empty */}
   EXPECT_TRUE(readersConnected);
   EXPECT_GE(received[0], before[0] + 262144);
   EXPECT_GE(received[1], before[1] + 262144);
   EXPECT_EQ(numDetached.load(), 1u);

   // Never faster than the policy allows.
   const double elapsedSeconds = (GetRunTime64() - startedAt) / 1000000.0;
   for (int i = 0; i < 2; i++) EXPECT_LE(received[i], static_cast<int64>(rate * elapsedSeconds) + 2 * burst) << "reader " << i;
   if (shared) {EXPECT_LE(received[0] + received[1], static_cast<int64>(rate * elapsedSeconds) + 2 * burst);}

   // The dropped one was the staller: its connection ends once drained.
   int64 r = 0;
   while ((r >= 0) && (GetRunTime64() < deadline)) r = ReadAvailable(staller, 5);
   EXPECT_EQ(r, -1);
}

INSTANTIATE_TEST_SUITE_P(RateLimitSessionIOPolicy, StalledReaderTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> & info) {return std::string(info.param ? "SharedPolicy" : "OwnPolicy");});

} // namespace
} // namespace tessel
