#include <gtest/gtest.h>

#include <string>

#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

// A UDP socket bound to 127.0.0.1 on a port the system chose.
ConstSocketRef BoundUDPSocket(uint16 & retPort)
{
   ConstSocketRef s = CreateUDPSocket();
   if ((!s) || (BindUDPSocket(s, 0, &retPort, loopbackAddressIPv4).IsError())) return ConstSocketRef();
   return s;
}

// Waits (up to twenty seconds unless told otherwise) for a datagram on (dio); "" when none came.
std::string ReceiveOne(UDPSocketDataIO & dio, IPAddressAndPort & retFrom, uint64 waitMicros = 20000000)
{
   SocketMultiplexer sm;
   (void) sm.AddReadSocket(GetFileDescriptorOf(dio.GetReadSelectSocket()));
   (void) sm.WaitForEvents(GetRunTime64() + waitMicros);
   char buf[2048];
   const int32 r = dio.ReadFrom(buf, sizeof(buf), retFrom);
   return (r > 0) ? std::string(buf, r) : std::string();
}

class UDPSocketDataIOTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      _senderSock = BoundUDPSocket(_senderPort);
      _receiverSock = BoundUDPSocket(_receiverPort);
      ASSERT_TRUE((_senderSock) && (_receiverSock));
   }

   IPAddressAndPort ReceiverAddress() const {return IPAddressAndPort(loopbackAddressIPv4, _receiverPort);}

   uint16 _senderPort = 0;
   uint16 _receiverPort = 0;
   ConstSocketRef _senderSock;
   ConstSocketRef _receiverSock;
};

} // namespace

TEST_F(UDPSocketDataIOTest, WriteOnAConnectedSocketGoesToThePeer)
{
   ASSERT_TRUE(SetUDPSocketTarget(_senderSock, loopbackAddressIPv4, _receiverPort).IsOK());
   UDPSocketDataIO sender(_senderSock, false);
   UDPSocketDataIO receiver(_receiverSock, false);
   EXPECT_EQ(sender.GetSendDestinations().GetNumItems(), 1u);
   EXPECT_EQ(sender.GetSendDestination(), IPAddressAndPort());

   EXPECT_EQ(sender.Write("ping", 4), 4);
   IPAddressAndPort from;
   EXPECT_EQ(ReceiveOne(receiver, from), "ping");
   EXPECT_EQ(from, IPAddressAndPort(loopbackAddressIPv4, _senderPort));
   EXPECT_EQ(receiver.GetLastPacketSource(), from);

   // A read that would block leaves no stale source behind.
   char c;
   EXPECT_EQ(receiver.Read(&c, 1), 0);
   EXPECT_EQ(receiver.GetLastPacketSource(), IPAddressAndPort());

   EXPECT_EQ(sender.GetPacketSizeLimit(), 1388u);
   EXPECT_EQ(sender.GetOutputStallLimit(), TIME_FOREVER);
}

TEST_F(UDPSocketDataIOTest, OneFailingDestinationDoesNotFailTheOthers)
{
   UDPSocketDataIO sender(_senderSock, false);
   UDPSocketDataIO receiver(_receiverSock, false);

   // Port 0 on an unconnected socket cannot be sent to.
   const IPAddressAndPort unusable(loopbackAddressIPv4, 0);
   Queue<IPAddressAndPort> dests;
   (void) dests.AddTail(unusable);
   (void) dests.AddTail(ReceiverAddress());
   ASSERT_TRUE(sender.SetSendDestinations(dests).IsOK());
   EXPECT_EQ(sender.Write("abc", 3), 3);
   IPAddressAndPort from;
   EXPECT_EQ(ReceiveOne(receiver, from), "abc");

   dests.Clear();
   (void) dests.AddTail(unusable);
   (void) dests.AddTail(unusable);
   ASSERT_TRUE(sender.SetSendDestinations(dests).IsOK());
   EXPECT_EQ(sender.Write("abc", 3), -1);
}

TEST_F(UDPSocketDataIOTest, DestinationListEdits)
{
   UDPSocketDataIO sender(_senderSock, false);
   UDPSocketDataIO receiver(_receiverSock, false);

   // No destinations: the write "succeeds" and nothing goes out.
   ASSERT_TRUE(sender.SetSendDestinations(Queue<IPAddressAndPort>()).IsOK());
   EXPECT_EQ(sender.Write("lost", 4), 4);
   EXPECT_EQ(sender.GetSendDestination(), IPAddressAndPort());
   IPAddressAndPort from;
   EXPECT_EQ(ReceiveOne(receiver, from, 100000), "");

   Queue<IPAddressAndPort> three;
   for (uint16 p = 1; p <= 3; p++) (void) three.AddTail(IPAddressAndPort(loopbackAddressIPv4, p));
   ASSERT_TRUE(sender.SetSendDestinations(three).IsOK());
   ASSERT_TRUE(sender.SetSendDestination(ReceiverAddress()).IsOK());
   EXPECT_EQ(sender.GetSendDestinations().GetNumItems(), 1u);
   EXPECT_EQ(sender.GetSendDestination(), ReceiverAddress());

   // WriteTo() ignores the list.
   EXPECT_EQ(sender.WriteTo("direct", 6, ReceiverAddress()), 6);
   EXPECT_EQ(ReceiveOne(receiver, from), "direct");

   sender.Shutdown();
   EXPECT_FALSE(sender.GetReadSelectSocket());
   EXPECT_EQ(sender.Write("x", 1), -1);
}
