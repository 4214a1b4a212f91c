#include <gtest/gtest.h>

#include <csignal>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../../libs/tessel/tests/ChildPeerProcess.h"
#include "tessel/system/Hexterm.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

// kalvexd running one routine as a child whose standard input we type into
// and whose output we collect.
class Kalvexd : public PeerProcess
{
public:
   bool Launch(std::vector<std::string> args)
   {
      args.insert(args.begin(), KALVEXD_PATH);
      args.push_back("displaylevel=info");
      return PeerProcess::Launch(args);
   }

   void Type(const std::string & text) {Write(text);}
};

// Receives up to (count) datagrams on (sock), waiting at most 10 seconds.
std::vector<std::string> ReceiveDatagrams(const ConstSocketRef & sock, size_t count)
{
   std::vector<std::string> got;
   const uint64 deadline = GetRunTime64() + 10000000;
   while ((got.size() < count) && (GetRunTime64() < deadline))
   {
      SocketMultiplexer mux;
      (void) mux.AddReadSocket(GetFileDescriptorOf(sock));
      (void) mux.WaitForEvents(GetRunTime64() + 100000);
      char buf[4096];
      const int32 r = ReceiveDataUDP(sock, buf, sizeof(buf), false);
      if (r > 0) got.push_back(std::string(buf, r));
   }
   return got;
}

std::string ReadSome(const ConstSocketRef & sock, size_t atLeast)
{
   std::string got;
   const uint64 deadline = GetRunTime64() + 10000000;
   while ((got.size() < atLeast) && (GetRunTime64() < deadline))
   {
      SocketMultiplexer mux;
      (void) mux.AddReadSocket(GetFileDescriptorOf(sock));
      (void) mux.WaitForEvents(GetRunTime64() + 100000);
      char buf[1024];
      const int32 r = ReadData(sock, buf, sizeof(buf), false);
      if (r > 0) got.append(buf, r);
      if (r < 0) break;
   }
   return got;
}

class HextermTest : public testing::Test
{
protected:
   void SetUp() override {signal(SIGPIPE, SIG_IGN);}
};

} // namespace

TEST(Hexterm, ChecksumAndSpamPackets)
{
   const uint8 abc[] = {'a', 'b', 'c'};
   EXPECT_EQ(CalculateHextermChecksum(abc, 3), 193485963u);
   EXPECT_STREQ(HextermChecksumText(193485963u).Cstr(), "0b 39 21 5c 00");

   struct Case {uint32 size; bool ok;};
   for (const Case c : {Case{3, false}, Case{4, true}, Case{5, true}, Case{1024, true}})
   {
      std::vector<uint8> buf(c.size);
      FillHextermSpamPacket(buf.data(), c.size, 0x123456789ULL);
      EXPECT_EQ(SanityCheckSpamPacket(buf.data(), c.size), c.ok) << c.size;
      if (c.size > 10)
      {
         buf[10]++;
         EXPECT_FALSE(SanityCheckSpamPacket(buf.data(), c.size));
         buf[10]--;
         buf[0]++;   // wrong length field
         EXPECT_FALSE(SanityCheckSpamPacket(buf.data(), c.size));
      }
   }
}

TEST_F(HextermTest, UdpLinesAnEmptyLineSplitsTheWrites)
{
   ConstSocketRef sock = CreateUDPSocket();
   uint16 port = 0;
   ASSERT_EQ(BindUDPSocket(sock, 0, &port, loopbackAddressIPv4), B_NO_ERROR);
   Kalvexd k;
   ASSERT_TRUE(k.Launch({"hexterm", "udp=127.0.0.1:" + std::to_string(port), "zlib"}));
   ASSERT_TRUE(k.WaitFor("Ready to send UDP packets to")) << k._output;
   EXPECT_NE(k._output.find("zlib keyword has no effect when hexterm is running in UDP mode!"), std::string::npos);
   k.Type("41 42\n\n43\n");
   EXPECT_EQ(ReceiveDatagrams(sock, 2), (std::vector<std::string>{"AB", "C"}));   // and uncompressed
   k.CloseInput();
   EXPECT_TRUE(k.WaitFor("Stdin has been closed; exiting...")) << k._output;
}

TEST_F(HextermTest, SpamPacketsVerifyAtTheirRate)
{
   ConstSocketRef sock = CreateUDPSocket();
   uint16 port = 0;
   ASSERT_EQ(BindUDPSocket(sock, 0, &port, loopbackAddressIPv4), B_NO_ERROR);
   Kalvexd k;
   ASSERT_TRUE(k.Launch({"hexterm", "udp=127.0.0.1:" + std::to_string(port), "spamspersecond=20", "spamsize=300", "quietsend"}));
   const std::vector<std::string> got = ReceiveDatagrams(sock, 5);
   ASSERT_EQ(got.size(), 5u);
   for (const std::string & g : got)
   {
      EXPECT_EQ(g.size(), 300u);
      EXPECT_TRUE(SanityCheckSpamPacket(reinterpret_cast<const uint8 *>(g.data()), static_cast<uint32>(g.size())));
   }
   EXPECT_TRUE(k.WaitFor("Will generate and send 20 300-byte spam-transmissions per second.")) << k._output;
}

TEST_F(HextermTest, TcpAgainstSocatWithChecksums)
{
   Kalvexd socat;
   ASSERT_TRUE(socat._child.LaunchChildProcessAux(-1, "socat -d -d TCP-LISTEN:0,bind=127.0.0.1,reuseaddr STDIO", ChildProcessLaunchFlags(), nullptr, nullptr).IsOK());
   ASSERT_TRUE(socat.WaitFor("listening on"));
   ASSERT_TRUE(socat.WaitFor("\n"));
   const size_t at = socat._output.find("listening on");
   const size_t colon = socat._output.find_last_of(':', socat._output.find('\n', at));
   const int port = atoi(socat._output.c_str() + colon + 1);
   ASSERT_GT(port, 0) << socat._output;

   Kalvexd k;
   ASSERT_TRUE(k.Launch({"hexterm", "tcp=127.0.0.1:" + std::to_string(port), "printchecksums"}));
   ASSERT_TRUE(k.WaitFor("Connected to [127.0.0.1:" + std::to_string(port) + "]")) << k._output;
   k.Type("68 65 6c 6c 6f 0a\n");
   EXPECT_TRUE(socat.WaitFor("hello\n")) << socat._output;
   socat.Type("abc");
   EXPECT_TRUE(k.WaitFor("Computed checksum is 193485963 [0b 39 21 5c 00]")) << k._output;
   EXPECT_NE(k._output.find("Read #1: Received"), std::string::npos);
}

TEST_F(HextermTest, ChildProcessInAsciiMode)
{
   Kalvexd k;
   ASSERT_TRUE(k.Launch({"hexterm", "child=cat", "ascii", "plain"}));
   ASSERT_TRUE(k.WaitFor("Communicating with child process (cat)")) << k._output;
   k.Type("hi\n");
   EXPECT_TRUE(k.WaitFor(std::string("hi\0\n", 4))) << k._output;   // typed text goes with a zero byte and a line feed
}

TEST_F(HextermTest, SerialPortOverAPseudoTerminal)
{
   int master = -1, slave = -1;
   char name[128];
   if (openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals here";
   ConstSocketRef m = GetConstSocketRefFromPool(master), s = GetConstSocketRefFromPool(slave);
   (void) SetSocketBlockingEnabled(m, false);

   Kalvexd k;
   ASSERT_TRUE(k.Launch({"hexterm", std::string("serial=") + name}));
   ASSERT_TRUE(k.WaitFor(std::string("Communicating with serial port ") + name + " (baud rate 38400)")) << k._output;
   k.Type("01 02 ff\n");
   EXPECT_EQ(ReadSome(m, 3), std::string("\x01\x02\xff", 3));
   ASSERT_EQ(write(master, "xyz", 3), 3);
   EXPECT_TRUE(k.WaitFor("78 79 7a")) << k._output;

   Kalvexd missing;
   ASSERT_TRUE(missing.Launch({"hexterm", "serial=/dev/no-such-port:9600"}));
   EXPECT_TRUE(missing.WaitFor("Available serial devices are:")) << missing._output;
}
