#include <gtest/gtest.h>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

// A connected pair of TCP sockets on 127.0.0.1 (port chosen by the system).
class TCPSocketDataIOTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      uint16 port = 0;
      const ConstSocketRef listener = CreateAcceptingSocket(0, 5, &port, loopbackAddressIPv4);
      ASSERT_TRUE(listener);
      _client = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 20000000);
      ASSERT_TRUE(_client);
      _server = Accept(listener);
      ASSERT_TRUE(_server);
   }

   // Reads from (dio) until (numBytes) arrived, waiting at most 20 seconds.
   std::string ReadSome(DataIO & dio, uint32 numBytes)
   {
      std::string got;
      const uint64 deadline = GetRunTime64() + 20000000;
      while ((got.size() < numBytes) && (GetRunTime64() < deadline))
      {
         SocketMultiplexer sm;
         (void) sm.AddReadSocket(GetFileDescriptorOf(dio.GetReadSelectSocket()));
         (void) sm.WaitForEvents(deadline);
         char buf[256];
         const int32 r = dio.Read(buf, sizeof(buf));
         if (r < 0) break;
         got.append(buf, r);
      }
      return got;
   }

   ConstSocketRef _client;
   ConstSocketRef _server;
};

} // namespace

TEST_F(TCPSocketDataIOTest, MovesBytesBothWaysWithoutBlocking)
{
   TCPSocketDataIO a(_client, false);
   TCPSocketDataIO b(_server, false);
   EXPECT_FALSE(a.IsBlockingIOEnabled());
   EXPECT_FALSE(GetSocketBlockingEnabled(_client));

   char c;
   EXPECT_EQ(b.Read(&c, 1), 0);   // nothing there yet: would block

   EXPECT_EQ(a.Write("hello", 5), 5);
   a.FlushOutput();
   EXPECT_EQ(ReadSome(b, 5), "hello");
   EXPECT_EQ(b.Write("back", 4), 4);
   EXPECT_EQ(ReadSome(a, 4), "back");

   EXPECT_EQ(a.GetOutputStallLimit(), 180000000u);
   EXPECT_EQ(a.GetReadSelectSocket(), _client);
   EXPECT_EQ(a.GetWriteSelectSocket(), _client);
}

TEST_F(TCPSocketDataIOTest, ShutdownReleasesTheSocketAndThePeerSeesTheEnd)
{
   TCPSocketDataIO b(_server, false);
   {
      TCPSocketDataIO a(_client, true);
      _client.Reset();   // the stream holds the last handle now
      a.Shutdown();
      EXPECT_FALSE(a.GetReadSelectSocket());
      char c = 'x';
      EXPECT_EQ(a.Write(&c, 1), -1);
      EXPECT_EQ(a.Read(&c, 1), -1);
   }
   char c;
   const uint64 deadline = GetRunTime64() + 20000000;
   int32 r = 0;
   while ((r == 0) && (GetRunTime64() < deadline))
   {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(_server));
      (void) sm.WaitForEvents(deadline);
      r = b.Read(&c, 1);
   }
   EXPECT_EQ(r, -1);
}

TEST_F(TCPSocketDataIOTest, FlushTogglesNagleOnlyWhenItIsEnabled)
{
   TCPSocketDataIO a(_client, false);
   EXPECT_TRUE(a.IsNaglesAlgorithmEnabled());
   a.FlushOutput();
   EXPECT_TRUE(GetSocketNaglesAlgorithmEnabled(_client));   // switched back on afterwards

   ASSERT_TRUE(a.SetNaglesAlgorithmEnabled(false).IsOK());
   EXPECT_FALSE(a.IsNaglesAlgorithmEnabled());
   a.FlushOutput();
   EXPECT_FALSE(GetSocketNaglesAlgorithmEnabled(_client));  // left alone

   // A failed option change leaves the stream's flags as they were.
   TCPSocketDataIO none((ConstSocketRef()), false);
   EXPECT_TRUE(none.IsBlockingIOEnabled());
   EXPECT_TRUE(none.SetNaglesAlgorithmEnabled(false).IsError());
   EXPECT_TRUE(none.IsNaglesAlgorithmEnabled());
   none.FlushOutput();   // no socket: nothing happens
}
