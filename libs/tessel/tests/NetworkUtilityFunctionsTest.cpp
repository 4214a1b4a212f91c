#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "NetworkTestHelpers.h"

using namespace tessel;

namespace {

const char EBADF_TEXT[] = "Bad file descriptor";

// A loopback TCP port on which nothing listens. The returned socket keeps the
// port bound (without listening) for as long as the caller holds it, so that a
// test program running alongside cannot take the number over in the meantime:
// a connection to it is refused. Returns a null reference on failure.
ConstSocketRef ReserveClosedTCPPort(uint16 & retPort)
{
   retPort = 0;
   const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if (fd < 0) return ConstSocketRef();
   const ConstSocketRef ret = GetConstSocketRefFromPool(fd);
   struct sockaddr_in sin = {};
   sin.sin_family      = AF_INET;
   sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t len = sizeof(sin);
   if ((bind(fd, (const struct sockaddr *) &sin, sizeof(sin)) != 0) || (getsockname(fd, (struct sockaddr *) &sin, &len) != 0)) return ConstSocketRef();
   retPort = ntohs(sin.sin_port);
   return ret;
}

ConstSocketRef MakeBoundUDPSocket(const IPAddress & ip, uint16 & retPort)
{
   ConstSocketRef s = CreateUDPSocket();
   if ((!s) || (BindUDPSocket(s, 0, &retPort, ip).IsError())) return ConstSocketRef();
   return s;
}

// Waits up to five seconds for (sock) to have something to read.
bool WaitUntilReadable(const ConstSocketRef & sock)
{
   SocketMultiplexer m;
   (void) m.AddReadSocket(GetFileDescriptorOf(sock));
   return (m.WaitForEvents(GetRunTime64() + 20000000) > 0) && (m.IsReadReady(GetFileDescriptorOf(sock)));
}

// Collects the text of every log call (without preambles) while it is registered.
class TextCollector : public LogCallback
{
public:
   virtual void Log(const LogCallbackArgs & args) override
   {
      char buf[512];
      if (args.GetArgList())
      {
         va_list copy;
         va_copy(copy, *args.GetArgList());
         vsnprintf(buf, sizeof(buf), args.GetText(), copy);
         va_end(copy);
         _text += buf;
      }
      else _text += args.GetText();
   }
   virtual void Flush() override {/* empty */}

   std::string _text;
};

// Records every socket it is shown; refuses them all when told to.
class RecordingSocketCallback : public GlobalSocketCallback
{
public:
   virtual status_t SocketCreated(uint32 eventCode, const ConstSocketRef & sock) override
   {
      _events.push_back(eventCode);
      _lastFD = GetFileDescriptorOf(sock);
      return _refuse ? B_ACCESS_DENIED : B_NO_ERROR;
   }

   std::vector<uint32> _events;
   int _lastFD = -1;
   bool _refuse = false;
};

} // namespace

TEST(NetworkUtilityFunctions, TCPConnectionCarriesBytesBothWays)
{
   for (const IPAddress & ip : {loopbackAddressIPv4, loopbackAddressIPv6})
   {
      SCOPED_TRACE(Inet_NtoA(ip).Cstr());
      uint16 port = 0;
      const ConstSocketRef listener = CreateAcceptingSocket(0, 20, &port, ip);
      ASSERT_TRUE(listener);
      EXPECT_NE(port, 0);

      const ConstSocketRef client = Connect(IPAddressAndPort(ip, port));
      ASSERT_TRUE(client);
      EXPECT_TRUE(GetSocketBlockingEnabled(client));

      IPAddress local;
      const ConstSocketRef server = Accept(listener, &local);
      ASSERT_TRUE(server);
      EXPECT_EQ(local, ip);   // the address the peer connected to, IPv4 in the plain form

      char buf[8];
      EXPECT_EQ(SendData(client, "ping", 4, true), 4);
      EXPECT_EQ(ReceiveData(server, buf, sizeof(buf), true), 4);
      EXPECT_EQ(std::string(buf, 4), "ping");
      EXPECT_EQ(WriteData(server, "pong", 4, true), 4);
      EXPECT_EQ(ReadData(client, buf, sizeof(buf), true), 4);
      EXPECT_EQ(std::string(buf, 4), "pong");
   }
}

TEST(NetworkUtilityFunctions, ConnectWithTimeLimitReturnsABlockingSocket)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 20, &port, loopbackAddressIPv6);
   ASSERT_TRUE(listener);
   const ConstSocketRef client = Connect(IPAddressAndPort(loopbackAddressIPv6, port), nullptr, nullptr, true, 5000000);
   ASSERT_TRUE(client);
   EXPECT_TRUE(GetSocketBlockingEnabled(client));

   // By name: address texts resolve without any lookup.
   EXPECT_TRUE(Connect("::1", port, nullptr, true, 5000000));
   EXPECT_TRUE(Connect("::1", port));
}

// A time-limited connect waits for its socket with a multiplexer. With select()
// a socket numbered above 1023 could not be watched, so a connection that had
// succeeded still waited out the whole limit and was then reported as failed.
TEST(NetworkUtilityFunctions, ConnectWithTimeLimitWorksOnHighDescriptors)
{
   struct rlimit lim;
   ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
   if (lim.rlim_cur <= 1100) GTEST_SKIP() << "descriptor limit too low";

   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 20, &port, loopbackAddressIPv4);
   ASSERT_TRUE(listener);

   // Occupy the low descriptor numbers so that the next socket lands above 1023.
   std::vector<ConstSocketRef> fillers;
   while (true)
   {
      const int fd = dup(GetFileDescriptorOf(listener));
      ASSERT_GE(fd, 0);
      fillers.push_back(GetConstSocketRefFromPool(fd));
      if (fd >= 1030) break;
   }

   const uint64 start = GetRunTime64();
   const uint64 limit = 20000000;   // only a broken wait uses it all up
   const ConstSocketRef client = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, limit);
   ASSERT_TRUE(client);
   EXPECT_GT(GetFileDescriptorOf(client), 1023);
   EXPECT_LT(GetRunTime64() - start, limit);
}

TEST(NetworkUtilityFunctions, ConnectToAClosedPortFails)
{
   uint16 port = 0;
   const ConstSocketRef reservation = ReserveClosedTCPPort(port);
   ASSERT_TRUE(reservation);
   ASSERT_NE(port, 0);
   EXPECT_FALSE(Connect(IPAddressAndPort(loopbackAddressIPv4, port)));
   EXPECT_FALSE(Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 5000000));
   EXPECT_FALSE(Connect("0.0.0.0", port));   // resolves to no address
}

TEST(NetworkUtilityFunctions, ConnectLogsItsProgressOnOneLine)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 20, &port, loopbackAddressIPv4);
   ASSERT_TRUE(listener);
   uint16 closedPort = 0;
   const ConstSocketRef reservation = ReserveClosedTCPPort(closedPort);
   ASSERT_TRUE(reservation);

   TextCollector * collector = new TextCollector;
   const LogCallbackRef collectorRef(collector);
   ASSERT_TRUE(PutLogCallback(collectorRef).IsOK());

   EXPECT_TRUE(Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, "Test", false));
   EXPECT_FALSE(Connect(IPAddressAndPort(loopbackAddressIPv4, closedPort), "myhost", "Test", true));
   EXPECT_FALSE(Connect(IPAddressAndPort(loopbackAddressIPv4, closedPort), nullptr, "Test", false, 5000000));
   EXPECT_FALSE(Connect("0.0.0.0", port, "Test"));
   (void) RemoveLogCallback(collectorRef);

   // The outcome completes the line that announced the attempt.
   const std::string p = std::to_string(port);
   const std::string cp = std::to_string(closedPort);
   EXPECT_EQ(collector->_text, "Test: Connecting to [::127.0.0.1]:" + p + ": Connected!\n"
                               "Test: connect() to [myhost]:" + cp + " failed!\n"
                               "Test: Connecting to [::127.0.0.1]:" + cp + ": Connection failed!\n"
                               "Test: hostname lookup for [0.0.0.0] failed!\n");
}

TEST(NetworkUtilityFunctions, AsyncConnectIsFinalizedOnceWritable)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 20, &port, loopbackAddressIPv4);
   ASSERT_TRUE(listener);

   bool isReady = false;
   const ConstSocketRef sock = ConnectAsync(IPAddressAndPort(loopbackAddressIPv4, port), isReady);
   ASSERT_TRUE(sock);
   EXPECT_FALSE(GetSocketBlockingEnabled(sock));
   if (!isReady)
   {
      SocketMultiplexer m;
      (void) m.AddWriteSocket(GetFileDescriptorOf(sock));
      ASSERT_GT(m.WaitForEvents(GetRunTime64() + 20000000), 0);
   }
   EXPECT_TRUE(FinalizeAsyncConnect(sock).IsOK());
}

TEST(NetworkUtilityFunctions, FinalizeAsyncConnectReportsARefusal)
{
   uint16 closedPort = 0;
   const ConstSocketRef reservation = ReserveClosedTCPPort(closedPort);
   ASSERT_TRUE(reservation);
   bool isReady = false;
   const ConstSocketRef sock = ConnectAsync(IPAddressAndPort(loopbackAddressIPv4, closedPort), isReady);
   if (!sock) return;   // refused at once: nothing left to finalize
   ASSERT_FALSE(isReady);

   SocketMultiplexer m;
   (void) m.AddWriteSocket(GetFileDescriptorOf(sock));
   ASSERT_GT(m.WaitForEvents(GetRunTime64() + 20000000), 0);
   EXPECT_STREQ(FinalizeAsyncConnect(sock).GetDescription(), "Connection refused");
}

TEST(NetworkUtilityFunctions, NonBlockingReceiveDistinguishesNothingFromTheEnd)
{
   ConstSocketRef a, b;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b, false).IsOK());
   char buf[4];
   EXPECT_EQ(ReceiveData(a, buf, sizeof(buf), false), 0);   // nothing to read yet
   EXPECT_EQ(ReceiveData(a, buf, 0, false), 0);             // nothing asked
   EXPECT_EQ(ReadData(a, buf, sizeof(buf), false), 0);

   b.Reset();                                               // the peer is gone
   EXPECT_EQ(ReceiveData(a, buf, sizeof(buf), false), -1);
   EXPECT_EQ(SendData(a, "x", 1, false), -1);               // no SIGPIPE either
}

TEST(NetworkUtilityFunctions, ShutdownEndsTheChosenDirections)
{
   LoopbackTCPConnection c;
   ASSERT_TRUE(c.Open());

   EXPECT_TRUE(ShutdownSocket(c._client, false, false).IsOK());   // does nothing
   EXPECT_EQ(SendData(c._client, "a", 1, true), 1);

   ASSERT_TRUE(ShutdownSocket(c._client, false, true).IsOK());
   char buf[4];
   EXPECT_EQ(ReceiveData(c._server, buf, sizeof(buf), true), 1);
   EXPECT_EQ(ReceiveData(c._server, buf, sizeof(buf), true), -1);   // end of stream
   EXPECT_EQ(SendData(c._server, "b", 1, true), 1);                 // the other way still works
   EXPECT_EQ(ReceiveData(c._client, buf, sizeof(buf), true), 1);
}

TEST(NetworkUtilityFunctions, SocketPairHonoursTheBlockingMode)
{
   for (bool blocking : {false, true})
   {
      ConstSocketRef a, b;
      ASSERT_TRUE(CreateConnectedSocketPair(a, b, blocking).IsOK());
      EXPECT_EQ(GetSocketBlockingEnabled(a), blocking);
      EXPECT_EQ(GetSocketBlockingEnabled(b), blocking);
      char c = 0;
      EXPECT_EQ(SendData(b, "z", 1, blocking), 1);
      EXPECT_EQ(ReceiveData(a, &c, 1, blocking), 1);
      EXPECT_EQ(c, 'z');
   }
}

TEST(NetworkUtilityFunctions, BlockingFlagTogglesAndKeepsOtherFlags)
{
   ConstSocketRef a, b;
   ASSERT_TRUE(CreateConnectedSocketPair(a, b, true).IsOK());
   const int fd = GetFileDescriptorOf(a);
   ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_APPEND), 0);

   ASSERT_TRUE(SetSocketBlockingEnabled(a, false).IsOK());
   EXPECT_FALSE(GetSocketBlockingEnabled(a));
   ASSERT_TRUE(SetSocketBlockingEnabled(a, true).IsOK());
   EXPECT_TRUE(GetSocketBlockingEnabled(a));
   EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0);
}

TEST(NetworkUtilityFunctions, UDPReportsIPv4SendersInThePlainForm)
{
   for (const IPAddress & ip : {loopbackAddressIPv4, loopbackAddressIPv6})
   {
      SCOPED_TRACE(Inet_NtoA(ip).Cstr());
      uint16 serverPort = 0, clientPort = 0;
      const ConstSocketRef server = MakeBoundUDPSocket(ip, serverPort);
      const ConstSocketRef client = MakeBoundUDPSocket(ip, clientPort);
      ASSERT_TRUE(server);
      ASSERT_TRUE(client);

      EXPECT_EQ(SendDataUDP(client, "hello", 5, true, ip, serverPort), 5);
      char buf[16];
      IPAddress from;
      uint16 fromPort = 0;
      EXPECT_EQ(ReceiveDataUDP(server, buf, sizeof(buf), true, &from, &fromPort), 5);
      EXPECT_EQ(from, ip);
      EXPECT_EQ(fromPort, clientPort);

      // A zero-length datagram is a datagram, not the end of a stream.
      EXPECT_EQ(SendDataUDP(client, "", 0, true, ip, serverPort), 0);
      EXPECT_EQ(ReceiveDataUDP(server, buf, sizeof(buf), true), 0);
      ASSERT_TRUE(SetSocketBlockingEnabled(server, false).IsOK());
      EXPECT_EQ(ReceiveDataUDP(server, buf, sizeof(buf), false), 0);   // and now nothing is there
   }
}

TEST(NetworkUtilityFunctions, UDPSendFillsMissingPartsFromTheConnectedPeer)
{
   uint16 port1 = 0, port2 = 0;
   const ConstSocketRef server1 = MakeBoundUDPSocket(loopbackAddressIPv6, port1);
   const ConstSocketRef server2 = MakeBoundUDPSocket(loopbackAddressIPv6, port2);
   ASSERT_TRUE(server1);
   ASSERT_TRUE(server2);

   const ConstSocketRef unconnected = CreateUDPSocket();
   EXPECT_EQ(SendDataUDP(unconnected, "x", 1, true, invalidAddress, port2), -1);   // no peer to take the address from

   const ConstSocketRef client = CreateUDPSocket();
   ASSERT_TRUE(SetUDPSocketTarget(client, loopbackAddressIPv6, port1).IsOK());
   EXPECT_EQ(SendDataUDP(client, "1", 1, true), 1);                        // to the peer
   EXPECT_EQ(SendDataUDP(client, "2", 1, true, invalidAddress, port2), 1); // the peer's address, another port

   char c = 0;
   ASSERT_TRUE(WaitUntilReadable(server1));
   EXPECT_EQ(ReceiveDataUDP(server1, &c, 1, false), 1);
   EXPECT_EQ(c, '1');
   ASSERT_TRUE(WaitUntilReadable(server2));
   EXPECT_EQ(ReceiveDataUDP(server2, &c, 1, false), 1);
   EXPECT_EQ(c, '2');

   EXPECT_STREQ(SetUDPSocketTarget(client, "0.0.0.0", port1).GetDescription(), "GetHostByName() failed");
   EXPECT_TRUE(SetUDPSocketTarget(client, "::1", port2).IsOK());
}

TEST(NetworkUtilityFunctions, MulticastSendRestoresTheSocketsInterface)
{
   const uint32 lo = if_nametoindex("lo");
   uint32 other = 0;
   struct if_nameindex * names = if_nameindex();
   for (struct if_nameindex * n = names; (n) && (n->if_index != 0); n++) if (n->if_index != lo) {other = n->if_index; break;}
   if (names) if_freenameindex(names);
   if ((lo == 0) || (other == 0)) GTEST_SKIP() << "needs two network interfaces";

   const ConstSocketRef sock = CreateUDPSocket();
   ASSERT_TRUE(SetSocketMulticastSendInterfaceIndex(sock, other).IsOK());

   // Interface-local scope on the loopback interface: whatever the outcome,
   // nothing leaves the host.
   IPAddress group = Inet_AtoN("ff01::4242");
   group.SetInterfaceIndex(lo);
   (void) SendDataUDP(sock, "m", 1, false, group, 9);
   EXPECT_EQ(GetSocketMulticastSendInterfaceIndex(sock), other);

   group.SetInterfaceIndex(0x7FFFFFF0);   // no such interface: the send fails before it is tried
   EXPECT_EQ(SendDataUDP(sock, "m", 1, false, group, 9), -1);
   EXPECT_EQ(GetSocketMulticastSendInterfaceIndex(sock), other);
}

TEST(NetworkUtilityFunctions, OptionsReadBackWhatWasSet)
{
   LoopbackTCPConnection c;
   ASSERT_TRUE(c.Open());
   const ConstSocketRef udp = CreateUDPSocket();
   ASSERT_TRUE(udp);

   for (bool on : {true, false})
   {
      EXPECT_TRUE(SetSocketNaglesAlgorithmEnabled(c._client, on).IsOK());
      EXPECT_EQ(GetSocketNaglesAlgorithmEnabled(c._client), on);
      EXPECT_TRUE(SetSocketCorkAlgorithmEnabled(c._client, on).IsOK());
      EXPECT_EQ(GetSocketCorkAlgorithmEnabled(c._client), on);
      EXPECT_TRUE(SetUDPSocketBroadcastEnabled(udp, on).IsOK());
      EXPECT_EQ(GetUDPSocketBroadcastEnabled(udp), on);
      EXPECT_TRUE(SetSocketMulticastToSelf(udp, on).IsOK());
      EXPECT_EQ(GetSocketMulticastToSelf(udp), on);
   }

   EXPECT_TRUE(SetSocketMulticastTimeToLive(udp, 7).IsOK());
   EXPECT_EQ(GetSocketMulticastTimeToLive(udp), 7);

   EXPECT_TRUE(SetSocketMulticastSendInterfaceIndex(udp, IPAddress::NO_INTERFACE_INDEX).IsOK());   // sent as "any"
   EXPECT_EQ(GetSocketMulticastSendInterfaceIndex(udp), 0u);

   // The system may round buffer sizes up (this one doubles them), never down.
   EXPECT_TRUE(SetSocketSendBufferSize(c._client, 32768).IsOK());
   EXPECT_GE(GetSocketSendBufferSize(c._client), 32768u);
   EXPECT_TRUE(SetSocketReceiveBufferSize(c._client, 32768).IsOK());
   EXPECT_GE(GetSocketReceiveBufferSize(c._client), 32768u);

   EXPECT_EQ(SetSocketKeepAliveBehavior(c._client, 3, 1000000, 1000000), B_UNIMPLEMENTED);
   uint32 probes = 5;
   EXPECT_EQ(GetSocketKeepAliveBehavior(c._client, &probes, nullptr, nullptr), B_UNIMPLEMENTED);
   EXPECT_EQ(probes, 5u);
}

TEST(NetworkUtilityFunctions, InvalidSocketsFailEveryCall)
{
   for (const ConstSocketRef & bad : {ConstSocketRef(), GetInvalidSocket()})
   {
      const std::vector<std::pair<const char *, std::function<status_t()> > > badArgumentCalls = {
         {"BindUDPSocket",            [&] {return BindUDPSocket(bad, 0);}},
         {"SetUDPSocketTarget",       [&] {return SetUDPSocketTarget(bad, loopbackAddressIPv6, 9);}},
         {"ShutdownSocket",           [&] {return ShutdownSocket(bad, true, true);}},
         {"SetSocketBlockingEnabled", [&] {return SetSocketBlockingEnabled(bad, true);}},
         {"FinalizeAsyncConnect",     [&] {return FinalizeAsyncConnect(bad);}},
         {"Broadcast",                [&] {return SetUDPSocketBroadcastEnabled(bad, true);}},
         {"Nagle",                    [&] {return SetSocketNaglesAlgorithmEnabled(bad, true);}},
         {"Cork",                     [&] {return SetSocketCorkAlgorithmEnabled(bad, true);}},
         {"SendBuffer",               [&] {return SetSocketSendBufferSize(bad, 1024);}},
         {"ReceiveBuffer",            [&] {return SetSocketReceiveBufferSize(bad, 1024);}},
         {"MulticastInterface",       [&] {return SetSocketMulticastSendInterfaceIndex(bad, 1);}},
         {"JoinGroup",                [&] {return AddSocketToMulticastGroup(bad, allNodesAddressIPv6);}},
         {"LeaveGroup",               [&] {return RemoveSocketFromMulticastGroup(bad, allNodesAddressIPv6);}},
      };
      for (const auto & call : badArgumentCalls) EXPECT_STREQ(call.second().GetDescription(), B_BAD_ARGUMENT.GetDescription()) << call.first;

      // These two hand the invalid descriptor to the system and report its error.
      EXPECT_STREQ(SetSocketMulticastToSelf(bad, true).GetDescription(), EBADF_TEXT);
      EXPECT_STREQ(SetSocketMulticastTimeToLive(bad, 1).GetDescription(), EBADF_TEXT);

      char buf[4];
      EXPECT_EQ(ReceiveData(bad, buf, sizeof(buf), false), -1);
      EXPECT_EQ(ReadData(bad, buf, sizeof(buf), false), -1);
      EXPECT_EQ(SendData(bad, buf, sizeof(buf), false), -1);
      EXPECT_EQ(WriteData(bad, buf, sizeof(buf), false), -1);
      EXPECT_EQ(ReceiveDataUDP(bad, buf, sizeof(buf), false), -1);
      EXPECT_EQ(SendDataUDP(bad, buf, sizeof(buf), false, loopbackAddressIPv6, 9), -1);
      EXPECT_FALSE(Accept(bad));

      EXPECT_FALSE(GetSocketBlockingEnabled(bad));
      EXPECT_FALSE(GetUDPSocketBroadcastEnabled(bad));
      EXPECT_FALSE(GetSocketNaglesAlgorithmEnabled(bad));
      EXPECT_FALSE(GetSocketCorkAlgorithmEnabled(bad));
      EXPECT_FALSE(GetSocketMulticastToSelf(bad));
      EXPECT_EQ(GetSocketSendBufferSize(bad), 0xFFFFFFFFu);
      EXPECT_EQ(GetSocketReceiveBufferSize(bad), 0xFFFFFFFFu);
      EXPECT_EQ(GetSocketMulticastTimeToLive(bad), 0);
      EXPECT_EQ(GetSocketMulticastSendInterfaceIndex(bad), 0xFFFFFFFFu);
   }
}

TEST(NetworkUtilityFunctions, GlobalCallbackSeesEverySocketAndMayRefuseIt)
{
   RecordingSocketCallback cb;
   SetGlobalSocketCallback(&cb);
   EXPECT_EQ(GetGlobalSocketCallback(), &cb);
   {
      LoopbackTCPConnection c;
      EXPECT_TRUE(c.Open());
      EXPECT_TRUE(CreateUDPSocket());
      ConstSocketRef a, b;
      EXPECT_TRUE(CreateConnectedSocketPair(a, b).IsOK());   // local pairs are not network sockets
   }
   EXPECT_EQ(cb._events, (std::vector<uint32>{GLOBAL_SOCKET_CALLBACK_EVENT_ACCEPTING_SOCKET_CREATED, GLOBAL_SOCKET_CALLBACK_EVENT_CONNECTING_SOCKET_CREATED,
                                              GLOBAL_SOCKET_CALLBACK_EVENT_ACCEPTED_SOCKET_CREATED, GLOBAL_SOCKET_CALLBACK_EVENT_UDP_SOCKET_CREATED}));

   cb._refuse = true;
   EXPECT_FALSE(CreateUDPSocket());
   ASSERT_GE(cb._lastFD, 0);
   EXPECT_EQ(fcntl(cb._lastFD, F_GETFD), -1);   // the refused socket was closed
   SetGlobalSocketCallback(nullptr);
}

TEST(NetworkUtilityFunctions, AutomaticIPv4MappingIsOnByDefault)
{
   EXPECT_TRUE(GetAutomaticIPv4AddressMappingEnabled());
   EXPECT_FALSE(GetLocalHostName().IsEmpty());
}
