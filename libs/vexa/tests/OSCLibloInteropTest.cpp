// Checks our OSC reading and writing against liblo, the reference peer that
// show-control software around us speaks: packets from our writer must be
// decoded by liblo's oscdump, and packets made by oscsend and by the liblo
// library (bundles with time tags) must be decoded and dispatched by our
// parser and receive queue. Each test skips when its peer is not installed.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tessel/util/ByteBuffer.h"
#include "vexa/osc/OSCCommandParser.h"
#include "vexa/osc/OSCHumanReadableText.h"
#include "vexa/osc/OSCPacketWriter.h"
#include "vexa/osc/OSCReceiveQueue.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef std::chrono::steady_clock Clock;
const std::chrono::seconds TIME_LIMIT(10);

bool FindTool(const char * name)
{
   const char * path = getenv("PATH");
   std::string dirs = path ? path : "/usr/bin:/bin";
   size_t start = 0;
   while (start <= dirs.size())
   {
      const size_t colon = dirs.find(':', start);
      const std::string dir = dirs.substr(start, (colon == std::string::npos) ? std::string::npos : colon - start);
      if ((dir.empty() == false) && (access((dir + "/" + name).c_str(), X_OK) == 0)) return true;
      if (colon == std::string::npos) break;
      start = colon + 1;
   }
   return false;
}

// A UDP socket on 127.0.0.1 with a port the system picked.
class UdpSocket
{
public:
   UdpSocket() : _fd(socket(AF_INET, SOCK_DGRAM, 0)), _port(0)
   {
      sockaddr_in a = Loopback(0);
      if ((_fd >= 0) && (bind(_fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0))
      {
         socklen_t len = sizeof(a);
         if (getsockname(_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) _port = ntohs(a.sin_port);
      }
   }
   ~UdpSocket() {if (_fd >= 0) close(_fd);}

   uint16 GetPort() const {return _port;}

   bool SendTo(uint16 port, const std::vector<uint8> & bytes) const
   {
      const sockaddr_in a = Loopback(port);
      return sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) == static_cast<ssize_t>(bytes.size());
   }

   // One datagram, or an empty vector when none came within the time limit.
   std::vector<uint8> Receive() const
   {
      pollfd p = {_fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(TIME_LIMIT).count())) != 1) return std::vector<uint8>();
      std::vector<uint8> buf(65536);
      const ssize_t n = recv(_fd, buf.data(), buf.size(), 0);
      buf.resize((n > 0) ? static_cast<size_t>(n) : 0);
      return buf;
   }

private:
   static sockaddr_in Loopback(uint16 port)
   {
      sockaddr_in a;
      memset(&a, 0, sizeof(a));
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return a;
   }

   int _fd;
   uint16 _port;
};

// A program we start, with its standard output readable line by line.
class Child
{
public:
   explicit Child(const std::vector<std::string> & args) : _pid(-1), _out(-1)
   {
      int fds[2];
      if (pipe(fds) != 0) return;
      _pid = fork();
      if (_pid == 0)
      {
         (void) dup2(fds[1], STDOUT_FILENO);
         const int devNull = open("/dev/null", O_WRONLY);
         if (devNull >= 0) (void) dup2(devNull, STDERR_FILENO);
         std::vector<char *> argv;
         for (const std::string & a : args) argv.push_back(const_cast<char *>(a.c_str()));
         argv.push_back(nullptr);
         execvp(argv[0], argv.data());
         _exit(127);
      }
      close(fds[1]);
      _out = fds[0];
   }

   ~Child()
   {
      if (_pid > 0)
      {
         (void) kill(_pid, SIGTERM);
         (void) waitpid(_pid, nullptr, 0);
      }
      if (_out >= 0) close(_out);
   }

   // The next line of output without its line end; "" after (limit).
   std::string ReadLine(Clock::duration limit = TIME_LIMIT)
   {
      const Clock::time_point deadline = Clock::now() + limit;
      while (true)
      {
         const size_t nl = _buffer.find('\n');
         if (nl != std::string::npos)
         {
            const std::string line = _buffer.substr(0, nl);
            _buffer.erase(0, nl + 1);
            return line;
         }
         const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
         pollfd p = {_out, POLLIN, 0};
         if ((left <= 0) || (poll(&p, 1, static_cast<int>(left)) != 1)) return std::string();
         char buf[4096];
         const ssize_t n = read(_out, buf, sizeof(buf));
         if (n <= 0) return std::string();
         _buffer.append(buf, static_cast<size_t>(n));
      }
   }

   // Waits for the program to end; its exit code, or -1 after the time limit.
   int Wait()
   {
      const Clock::time_point deadline = Clock::now() + TIME_LIMIT;
      while (Clock::now() < deadline)
      {
         int status = 0;
         if (waitpid(_pid, &status, WNOHANG) == _pid)
         {
            _pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
         }
         pollfd none = {-1, 0, 0};
         (void) poll(&none, 0, 5);
      }
      return -1;
   }

private:
   pid_t _pid;
   int _out;
   std::string _buffer;
};

std::vector<uint8> Write(const std::function<void (OSCbuf *)> & write)
{
   std::vector<char> area(OSC_PACKET_BUFFER_SIZE);
   OSCbuf b;
   OSC_initBuffer(&b, static_cast<int32>(area.size()), area.data());
   write(&b);
   EXPECT_TRUE(OSC_isBufferDone(&b));
   return std::vector<uint8>(area.data(), area.data() + OSC_packetSize(&b));
}

// oscdump's line without its leading time tag ("xxxxxxxx.xxxxxxxx ").
std::string WithoutTimeTag(const std::string & line) {return (line.size() > 18) ? line.substr(18) : line;}

TEST(OSCLibloInterop, OscdumpDecodesWhatOurWriterWrites)
{
   if (FindTool("oscdump") == false) GTEST_SKIP() << "oscdump (liblo-tools) is not installed";

   UdpSocket sender;
   uint16 port;
   {
      UdpSocket probe;   // a free port for oscdump, read back from the system
      port = probe.GetPort();
   }
   ASSERT_NE(port, 0);
   Child dump({"oscdump", "-L", std::to_string(port)});

   // oscdump says nothing when it is ready; repeat a probe until it answers.
   const std::vector<uint8> ready = Write([](OSCbuf * b) {(void) OSC_writeAddressAndTypes(b, "/ready", ",");});
   std::string line;
   for (int i = 0; (i < 100) && (line.find("/ready") == std::string::npos); i++)
   {
      ASSERT_TRUE(sender.SendTo(port, ready));
      line = dump.ReadLine(std::chrono::milliseconds(100));
   }
   ASSERT_NE(line.find("/ready"), std::string::npos) << "oscdump did not start";
   while (line.find("/ready") != std::string::npos)   // drain the other probes
   {
      ASSERT_TRUE(sender.SendTo(port, Write([](OSCbuf * b) {(void) OSC_writeAddressAndTypes(b, "/mark", ",");})));
      line = dump.ReadLine();
   }

   const uint8 blob[3] = {0x10, 0x20, 0xab};
   ASSERT_TRUE(sender.SendTo(port, Write([&](OSCbuf * b) {
      (void) OSC_writeAddressAndTypes(b, "/mix/gain", ",ifhsbTFNI");
      (void) OSC_writeIntArg(b, 42);
      (void) OSC_writeFloatArg(b, 0.5f);
      (void) OSC_writeInt64Arg(b, -3);
      (void) OSC_writeStringArg(b, "hi");
      (void) OSC_writeBlobArg(b, 3, blob, 'b');
   })));
   EXPECT_EQ(WithoutTimeTag(dump.ReadLine()), "/mix/gain ifhsbTFNI 42 0.500000 -3 \"hi\" [3b 0x10 0x20 0xab] #T #F Nil Infinitum");

   Queue<ControlPointValue> values;
   ControlPointValue v;
   v.SetValueString("a b");
   (void) values.AddTail(v);
   v.SetValueBool(true);
   (void) values.AddTail(v);
   v.SetValueInt32(-7);
   (void) values.AddTail(v);
   ASSERT_TRUE(sender.SendTo(port, Write([&](OSCbuf * b) {(void) OSC_writeAllData(b, "/values", values);})));
   EXPECT_EQ(WithoutTimeTag(dump.ReadLine()), "/values sTi \"a b\" #T -7");

   // Bundles: oscdump shows each message with its bundle's time tag.
   ASSERT_TRUE(sender.SendTo(port, Write([](OSCbuf * b) {
      (void) OSC_openBundle(b, 0x0000000200000003ULL);
      (void) OSC_writeAddressAndTypes(b, "/a", ",i");
      (void) OSC_writeIntArg(b, 1);
      (void) OSC_openBundle(b, 0x0000000200000004ULL);
      (void) OSC_writeAddressAndTypes(b, "/b", ",s");
      (void) OSC_writeStringArg(b, "x");
      (void) OSC_closeBundle(b);
      (void) OSC_writeAddressAndTypes(b, "/c", ",");
      (void) OSC_closeBundle(b);
   })));
   std::vector<std::string> lines;
   for (int i = 0; i < 3; i++) lines.push_back(dump.ReadLine());
   EXPECT_EQ(lines, (std::vector<std::string>{"00000002.00000003 /a i 1", "00000002.00000004 /b s \"x\"", "00000002.00000003 /c "}));
}

struct Received
{
   std::string method;
   std::vector<uint8> args;
};

std::vector<Received> _received;

void Record(OSCGenericFunction, void * context, int32 numArgBytes, const void * args, const OSCClientKey &, const String &)
{
   const uint8 * a = static_cast<const uint8 *>(args);
   _received.push_back({static_cast<const char *>(context), std::vector<uint8>(a, a + numArgBytes)});
}

// A receive state and a container whose methods record their calls.
class ReceiveSide
{
public:
   ReceiveSide() : _state(AllocateOSCReceiveState())
   {
      _received.clear();
      for (const char * name : {"types", "a", "b", "c", "mix/1/gain", "mix/2/gain"}) (void) _container.AddMethod(OSCMethodRef(new OSCMethod(Record, const_cast<char *>(name), name, "")));
   }
   ~ReceiveSide() {FreeOSCReceiveState(_state);}

   void Accept(const std::vector<uint8> & bytes)
   {
      OSCPacketBufferRef p = OSCAllocPacketBuffer(0);
      ASSERT_TRUE(p->SetData(bytes.data(), static_cast<uint32>(bytes.size())).IsOK());
      OSCAcceptPacket(_state, _container, p);
   }

   OSCReceiveState * _state;
   OSCContainer _container;
};

TEST(OSCLibloInterop, OscsendPacketsAreDecodedAndDispatched)
{
   if (FindTool("oscsend") == false) GTEST_SKIP() << "oscsend (liblo-tools) is not installed";

   UdpSocket receiver;
   ASSERT_NE(receiver.GetPort(), 0);
   ReceiveSide side;

   // Every type oscsend can send. Types our argument decoder knows come back
   // as values; the others ('d', 'S', 'c', 'm') are refused by it, reach the
   // methods through the receive queue all the same, and are shown by the
   // readable listing (which does not list 'S').
   const struct {std::vector<std::string> typesAndValues; const char * decoded; const char * listed;} cases[] = {
      {{"ihfsTFNI", "-5", "1234567890123", "0.25", "hello world"}, ",ihfsTFNN", "Int32 = -5 (0xfffffffb)"},
      {{"s", ""},                                                   ",s",        "String = []"},
      {{"d", "2.5"},                                                nullptr,     "Double = 2.500000"},
      {{"c", "A"},                                                  nullptr,     "Char = 41 (A)"},
      {{"m", "01903c7f"},                                           nullptr,     "MIDI = PortID:1 Status:144 Data1:60 Data2:127"},
      {{"S", "sym"},                                                nullptr,     "Error, unknown argument type [S]!"},
   };
   for (const auto & c : cases)
   {
      std::vector<std::string> args = {"oscsend", "127.0.0.1", std::to_string(receiver.GetPort()), "/types"};
      args.insert(args.end(), c.typesAndValues.begin(), c.typesAndValues.end());
      Child send(args);
      ASSERT_EQ(send.Wait(), 0) << c.typesAndValues[0];
      const std::vector<uint8> packet = receiver.Receive();
      ASSERT_FALSE(packet.empty()) << c.typesAndValues[0];

      _received.clear();
      side.Accept(packet);
      ASSERT_EQ(_received.size(), 1u) << c.typesAndValues[0];
      EXPECT_EQ(_received[0].method, "types");
      EXPECT_EQ(_received[0].args, std::vector<uint8>(packet.begin() + 8, packet.end()));   // "/types" takes 8 bytes

      const ListValueSetRef decoded = ParseOSCArgs(packet.data(), static_cast<uint32>(packet.size()));
      EXPECT_STREQ(decoded ? GetOSCArgTypesString(*decoded, 0, true).Cstr() : nullptr, c.decoded);
      EXPECT_NE(strstr(GetHumanReadableTextForOSCMessage(packet.data(), static_cast<uint32>(packet.size()), 0).Cstr(), c.listed), nullptr) << c.listed;

      if (c.typesAndValues[0] == "ihfsTFNI")
      {
         const Queue<ControlPointValue> & v = decoded->GetValues();
         EXPECT_EQ(v[0].GetValueInt32(0), -5);
         EXPECT_EQ(v[1].GetValueInt64(0), 1234567890123LL);
         EXPECT_EQ(v[2].GetValueFloat(0), 0.25f);
         EXPECT_STREQ(v[3].GetValueString().Cstr(), "hello world");
         EXPECT_TRUE(v[4].GetValueBool(false));
         EXPECT_FALSE(v[5].GetValueBool(true));
      }
   }
}

// The few entry points of the liblo library used to build bundles with time
// tags, which oscsend cannot send. Loaded at run time so that the test skips
// cleanly where the library is missing.
struct LibloTimeTag {uint32_t sec; uint32_t frac;};
typedef void * (*MessageNewFn)();
typedef int (*AddInt32Fn)(void *, int32_t);
typedef int (*AddFloatFn)(void *, float);
typedef int (*AddStringFn)(void *, const char *);
typedef int (*AddBlobFn)(void *, void *);
typedef void * (*BlobNewFn)(int32_t, const void *);
typedef void * (*BundleNewFn)(LibloTimeTag);
typedef int (*BundleAddMessageFn)(void *, const char *, void *);
typedef int (*BundleAddBundleFn)(void *, void *);
typedef void * (*BundleSerialiseFn)(void *, void *, size_t *);
typedef void (*BundleFreeRecursiveFn)(void *);

class Liblo
{
public:
   Liblo() : _lib(dlopen("liblo.so.7", RTLD_NOW | RTLD_LOCAL)) {}
   ~Liblo() {if (_lib) dlclose(_lib);}

   template <typename F> F Get(const char * name) const {return _lib ? reinterpret_cast<F>(dlsym(_lib, name)) : nullptr;}
   bool IsLoaded() const {return _lib != nullptr;}

private:
   void * _lib;
};

TEST(OSCLibloInterop, LibloBundlesRunAtTheirTimeTags)
{
   Liblo lo;
   const MessageNewFn messageNew = lo.Get<MessageNewFn>("lo_message_new");
   const AddInt32Fn addInt32 = lo.Get<AddInt32Fn>("lo_message_add_int32");
   const AddFloatFn addFloat = lo.Get<AddFloatFn>("lo_message_add_float");
   const AddStringFn addString = lo.Get<AddStringFn>("lo_message_add_string");
   const AddBlobFn addBlob = lo.Get<AddBlobFn>("lo_message_add_blob");
   const BlobNewFn blobNew = lo.Get<BlobNewFn>("lo_blob_new");
   const BundleNewFn bundleNew = lo.Get<BundleNewFn>("lo_bundle_new");
   const BundleAddMessageFn addMessage = lo.Get<BundleAddMessageFn>("lo_bundle_add_message");
   const BundleAddBundleFn addBundle = lo.Get<BundleAddBundleFn>("lo_bundle_add_bundle");
   const BundleSerialiseFn serialise = lo.Get<BundleSerialiseFn>("lo_bundle_serialise");
   const BundleFreeRecursiveFn freeRecursive = lo.Get<BundleFreeRecursiveFn>("lo_bundle_free_recursive");
   void * blobFree = lo.Get<void *>("lo_blob_free");
   if ((!messageNew) || (!addInt32) || (!addFloat) || (!addString) || (!addBlob) || (!blobNew) || (!bundleNew) || (!addMessage) || (!addBundle) || (!serialise) || (!freeRecursive) || (!blobFree)) GTEST_SKIP() << "the liblo library (liblo7) is not installed";

   // Outer bundle due at T with /a (int, float, blob) and /c; an inner bundle
   // due later with /b; a wildcard address reaching two methods.
   const LibloTimeTag T = {0x10000000u, 0x80000000u}, later = {0x10000001u, 0};
   void * outer = bundleNew(T);
   void * inner = bundleNew(later);
   void * a = messageNew();
   const uint8 bytes[5] = {9, 8, 7, 6, 5};
   void * blob = blobNew(5, bytes);
   (void) addInt32(a, 7);
   (void) addFloat(a, 1.5f);
   (void) addBlob(a, blob);
   void * b = messageNew();
   (void) addString(b, "later");
   void * c = messageNew();
   void * wild = messageNew();
   (void) addMessage(outer, "/a", a);
   (void) addMessage(inner, "/b", b);
   (void) addBundle(outer, inner);
   (void) addMessage(outer, "/c", c);
   (void) addMessage(outer, "/mix/*", wild);
   size_t size = 0;
   void * flat = serialise(outer, nullptr, &size);
   ASSERT_NE(flat, nullptr);
   const std::vector<uint8> packet(static_cast<uint8 *>(flat), static_cast<uint8 *>(flat) + size);
   free(flat);
   freeRecursive(outer);
   reinterpret_cast<void (*)(void *)>(blobFree)(blob);

   ReceiveSide side;
   side.Accept(packet);
   EXPECT_TRUE(_received.empty());
   const OSCTimeTag t = (static_cast<OSCTimeTag>(T.sec) << 32) | T.frac;
   EXPECT_EQ(OSCGetNextEventTime(side._state), t);

   (void) OSCInvokeAllMessagesThatAreReady(side._state, side._container, t);
   std::vector<std::string> methods;
   for (const Received & r : _received) methods.push_back(r.method);
   EXPECT_EQ(methods, (std::vector<std::string>{"a", "c", "mix/2/gain", "mix/1/gain"}));

   // /a's arguments decode to the values liblo was given.
   std::vector<uint8> message = {'/', 'a', 0, 0};
   message.insert(message.end(), _received[0].args.begin(), _received[0].args.end());
   const ListValueSetRef values = ParseOSCArgs(message.data(), static_cast<uint32>(message.size()));
   ASSERT_TRUE(values);
   EXPECT_STREQ(GetOSCArgTypesString(*values, 0, true).Cstr(), ",ifb");
   EXPECT_EQ(values->GetValues()[1].GetValueFloat(0), 1.5f);
   EXPECT_EQ(values->GetValues()[2].GetValueBytes()->GetNumBytes(), 5u);

   _received.clear();
   (void) OSCInvokeAllMessagesThatAreReady(side._state, side._container, (static_cast<OSCTimeTag>(later.sec) << 32) | later.frac);
   ASSERT_EQ(_received.size(), 1u);
   EXPECT_EQ(_received[0].method, "b");
}

} // namespace
