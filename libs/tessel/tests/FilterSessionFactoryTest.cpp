#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ReflectTestSupport.h"
#include "tessel/reflector/FilterSessionFactory.h"
#include "tessel/reflector/RateLimitSessionIOPolicy.h"

namespace tessel {
namespace {

// A session without I/O that goes by a host name of the test's choosing.
class NamedSession : public RecordingSession
{
public:
   explicit NamedSession(const char * hostName) : _name(hostName) {/* empty */}
   virtual String GenerateHostName(const IPAddress &, const String &) const {return _name;}

private:
   String _name;
};

// A slave that makes a session for every client and remembers who asked.
class CountingFactory : public ReflectSessionFactory
{
public:
   virtual AbstractReflectSessionRef CreateSession(const String & clientAddress, const IPAddressAndPort &)
   {
      _clients.push_back(clientAddress.Cstr());
      return AbstractReflectSessionRef(new RecordingSession);
   }
   std::vector<std::string> _clients;
};

// A server holding sessions from the given hosts and a filter factory on a listening port.
struct FilterFixture
{
   FilterFixture(uint32 perHost, uint32 total, bool withSlave = true)
      : _slave(withSlave ? new CountingFactory : nullptr)
      , _filter(new FilterSessionFactory(ReflectSessionFactoryRef(_slave), perHost, total))
   {
      EXPECT_TRUE(_server.PutAcceptFactory(0, ReflectSessionFactoryRef(_filter), TestLoopback()).IsOK());
   }
   ~FilterFixture() {_server.Cleanup();}

   void AddSessionFrom(const char * hostName) {EXPECT_TRUE(_server.AddNewSession(AbstractReflectSessionRef(new NamedSession(hostName))).IsOK());}

   ReflectServer _server;
   CountingFactory * _slave;
   FilterSessionFactory * _filter;
};

TEST(FilterSessionFactory, AdmitsOnlyClientsThatPassEveryTest)
{
   const uint32 NONE = 0xFFFFFFFF;
   struct Case {
      const char * what; uint32 perHost; uint32 total; std::vector<const char *> existing;
      std::vector<const char *> requires; std::vector<const char *> bans; bool withSlave;
      const char * client; const char * expectLogged;   // null: admitted
   };
   const Case cases[] = {
      {"third session of one host", 2, NONE, {"::ffff:10.0.0.1", "::ffff:10.0.0.1"}, {}, {}, true,
         "::ffff:10.0.0.1", "Connection from [::ffff:10.0.0.1] refused (host already has 2 sessions open)."},
      {"first session of another host", 2, NONE, {"::ffff:10.0.0.1", "::ffff:10.0.0.1"}, {}, {}, true, "::ffff:10.0.0.2", nullptr},
      {"a per-host limit of 0 admits nobody", 0, NONE, {}, {}, {}, true,
         "::ffff:10.0.0.1", "Connection from [::ffff:10.0.0.1] refused (host already has 0 sessions open)."},
      {"no slots at all", NONE, 0, {}, {}, {}, true,
         "::ffff:10.0.0.1", "Connection from [::ffff:10.0.0.1] refused (all 0 sessions slots are in use)."},
      {"all slots taken", NONE, 2, {"::ffff:10.0.0.1", "::ffff:10.0.0.2"}, {}, {}, true,
         "::ffff:10.0.0.3", "Connection from [::ffff:10.0.0.3] refused (all 2 sessions slots are in use)."},
      {"no require pattern matches", NONE, NONE, {}, {"::ffff:10.*", "::1"}, {}, true,
         "::ffff:192.168.0.1", "Connection from [::ffff:192.168.0.1] does not match any require pattern, access denied."},
      {"a require pattern matches", NONE, NONE, {}, {"::ffff:10.*", "::1"}, {}, true, "::1", nullptr},
      {"required but also banned", NONE, NONE, {}, {"::ffff:10.*"}, {"::ffff:10.0.0.[5-9]"}, true,
         "::ffff:10.0.0.7", "Connection from [::ffff:10.0.0.7] matches ban pattern [::ffff:10.0.0.[5-9]], access denied."},
      {"required and outside the ban's range", NONE, NONE, {}, {"::ffff:10.*"}, {"::ffff:10.0.0.[5-9]"}, true, "::ffff:10.0.0.3", nullptr},
      {"a negated ban", NONE, NONE, {}, {}, {"~::ffff:10.*"}, true,
         "::ffff:172.16.0.1", "Connection from [::ffff:172.16.0.1] matches ban pattern [~::ffff:10.*], access denied."},
      {"no slave", NONE, NONE, {}, {}, {}, false, "::ffff:10.0.0.1", ""},
   };
   for (const Case & c : cases)
   {
      LogCapture log;
      FilterFixture f(c.perHost, c.total, c.withSlave);
      for (const char * h : c.existing) f.AddSessionFrom(h);
      for (const char * p : c.requires) EXPECT_TRUE(f._filter->PutRequirePattern(p).IsOK()) << c.what;
      for (const char * p : c.bans) EXPECT_TRUE(f._filter->PutBanPattern(p).IsOK()) << c.what;

      const AbstractReflectSessionRef s = f._filter->CreateSession(c.client, IPAddressAndPort());
      EXPECT_EQ(s.GetObjectPointer() != nullptr, c.expectLogged == nullptr) << c.what;
      if ((c.expectLogged) && (c.expectLogged[0])) {EXPECT_EQ(log.Count(c.expectLogged), 1u) << c.what;}
      EXPECT_EQ(log.Count("Connection from"), ((c.expectLogged) && (c.expectLogged[0])) ? 1u : 0u) << c.what;
      if (f._slave) {EXPECT_EQ(f._slave->_clients.size(), (c.expectLogged == nullptr) ? 1u : 0u) << c.what;}
   }
}

TEST(FilterSessionFactory, HandsItsPoliciesToTheSessionsItAdmits)
{
   FilterFixture f(0xFFFFFFFF, 0xFFFFFFFF);
   EXPECT_FALSE(f._filter->CreateSession("::1", IPAddressAndPort())->GetInputPolicy());

   const AbstractSessionIOPolicyRef in(new RateLimitSessionIOPolicy(1000, 100));
   const AbstractSessionIOPolicyRef out(new RateLimitSessionIOPolicy(2000, 200));
   f._filter->SetInputPolicy(in);
   f._filter->SetOutputPolicy(out);
   const AbstractReflectSessionRef s = f._filter->CreateSession("::1", IPAddressAndPort());
   ASSERT_TRUE(s);
   EXPECT_EQ(s->GetInputPolicy(), in);
   EXPECT_EQ(s->GetOutputPolicy(), out);
}

MessageRef MakeControl(uint32 what, std::vector<const char *> patterns)
{
   MessageRef msg = GetMessageFromPool(what);
   for (const char * p : patterns) EXPECT_TRUE(msg->AddString("!SnKy", p).IsOK());
   return msg;
}

std::vector<std::string> KeysOf(const Hashtable<String, StringMatcherRef> & table)
{
   std::vector<std::string> ret;
   for (HashtableIterator<String, StringMatcherRef> iter(table); iter.HasData(); iter++) ret.push_back(iter.GetKey().Cstr());
   return ret;
}

// Sessions change the pattern lists by broadcasting control messages to the factories.
TEST(FilterSessionFactory, ControlMessagesFromSessionsEditThePatternLists)
{
   LogCapture log;
   FilterFixture f(0xFFFFFFFF, 0xFFFFFFFF);
   Ref<NamedSession> admin(new NamedSession("adminhost"));
   ASSERT_TRUE(f._server.AddNewSession(admin).IsOK());
   const std::string who = std::string("Session [adminhost/") + admin->GetSessionIDString().Cstr() + "] is ";

   admin->BroadcastToAllFactories(MakeControl(0x2150633B, {"::ffff:10.*", "::ffff:10.*", "::1"}));   // '!Pc;'
   EXPECT_EQ(KeysOf(f._filter->GetBanPatterns()), (std::vector<std::string>{"::ffff:10.*", "::1"}));
   EXPECT_EQ(log.Count(who + "banning [::ffff:10.*] on port 0"), 1u);
   EXPECT_EQ(log.Count(who + "banning [::1] on port 0"), 1u);

   admin->BroadcastToAllFactories(MakeControl(0x21506340, {"::ffff:192.*", "::ffff:172.*"}));   // '!Pc@'
   EXPECT_EQ(KeysOf(f._filter->GetRequirePatterns()), (std::vector<std::string>{"::ffff:192.*", "::ffff:172.*"}));
   EXPECT_EQ(log.Count(who + "requiring [::ffff:172.*] on port 0"), 1u);

   // Removal takes a pattern over the pattern texts: an exact text removes just that entry.
   admin->BroadcastToAllFactories(MakeControl(0x21506341, {"::ffff:192.\\*"}));   // '!PcA'
   EXPECT_EQ(KeysOf(f._filter->GetRequirePatterns()), (std::vector<std::string>{"::ffff:172.*"}));
   EXPECT_EQ(log.Count(who + "removing requirement [::ffff:192.*] on port 0"), 1u);

   admin->BroadcastToAllFactories(MakeControl(0x2150633C, {"*"}));   // '!Pc<'
   EXPECT_TRUE(f._filter->GetBanPatterns().IsEmpty());
   EXPECT_EQ(log.Count(who + "removing ban [::ffff:10.*] on port 0"), 1u);
   EXPECT_EQ(log.Count(who + "removing ban [::1] on port 0"), 1u);

   // Other what-codes and null messages change nothing.
   admin->BroadcastToAllFactories(MakeControl(0x2150633D, {"::ffff:10.*"}));
   f._filter->MessageReceivedFromSession(*admin, MessageRef(), nullptr);
   EXPECT_TRUE(f._filter->GetBanPatterns().IsEmpty());
   EXPECT_EQ(KeysOf(f._filter->GetRequirePatterns()), (std::vector<std::string>{"::ffff:172.*"}));
}

TEST(FilterSessionFactory, DirectCallsReturnTheirResultAndLogNothing)
{
   LogCapture log;
   FilterFixture f(0xFFFFFFFF, 0xFFFFFFFF);
   EXPECT_TRUE(f._filter->PutBanPattern("::1").IsOK());
   EXPECT_TRUE(f._filter->PutBanPattern("::1").IsOK());
   EXPECT_EQ(f._filter->GetBanPatterns().GetNumItems(), 1u);
   EXPECT_EQ(f._filter->RemoveBanPattern("::2"), B_DATA_NOT_FOUND);
   EXPECT_EQ(f._filter->RemoveRequirePattern("::1"), B_DATA_NOT_FOUND);
   EXPECT_TRUE(f._filter->RemoveBanPattern("::1").IsOK());
   EXPECT_EQ(log.Count("Session ["), 0u);
}

// A TCP connection to (port) on the loopback from the local address (from).
ConstSocketRef ConnectFrom(const char * from, uint16 port)
{
   const int fd = socket(AF_INET, SOCK_STREAM, 0);
   if (fd < 0) return ConstSocketRef();
   const ConstSocketRef ret = GetConstSocketRefFromPool(fd);

   sockaddr_in local = {};
   local.sin_family = AF_INET;
   if (inet_pton(AF_INET, from, &local.sin_addr) != 1) return ConstSocketRef();
   if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0) return ConstSocketRef();

   sockaddr_in remote = {};
   remote.sin_family = AF_INET;
   remote.sin_port = htons(port);
   remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   return (connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof(remote)) == 0) ? ret : ConstSocketRef();
}

// True when (sock) has been closed by its peer, waiting up to (timeoutMs) for it.
bool ClosedByPeer(const ConstSocketRef & sock, int timeoutMs)
{
   struct pollfd pfd = {GetFileDescriptorOf(sock), POLLIN, 0};
   if (poll(&pfd, 1, timeoutMs) <= 0) return false;
   char c;
   return recv(pfd.fd, &c, 1, MSG_DONTWAIT) <= 0;
}

// A slave that another thread can wait on.
class SignallingFactory : public CountingFactory
{
public:
   virtual AbstractReflectSessionRef CreateSession(const String & clientAddress, const IPAddressAndPort & where)
   {
      std::lock_guard<std::mutex> lock(_mutex);
      const AbstractReflectSessionRef ret = CountingFactory::CreateSession(clientAddress, where);
      _made.notify_all();
      return ret;
   }

   bool WaitForSessions(size_t n)
   {
      std::unique_lock<std::mutex> lock(_mutex);
      return _made.wait_for(lock, std::chrono::seconds(10), [&]() {return _clients.size() >= n;});
   }

private:
   std::mutex _mutex;
   std::condition_variable _made;
};

// Over real connections: the per-host limit counts the address text the server
// itself derives for each client, so a second local address gets its own quota.
TEST(FilterSessionFactory, PerHostLimitHoldsForRealConnections)
{
   ReflectServer server;
   const Ref<SignallingFactory> slave(new SignallingFactory);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(new FilterSessionFactory(slave, 2, 100)), TestLoopback(), &port).IsOK());
   const ConstSocketRef stopServer = AddEndServerTrigger(server);
   std::thread serverThread([&]() {(void) server.ServerProcessLoop(); server.Cleanup();});
   bool stopped = false;
   auto stop = [&]() {if (!stopped) {(void) SendData(stopServer, "x", 1, true); serverThread.join(); stopped = true;}};
   struct StopAtExit {std::function<void()> f; ~StopAtExit() {f();}} stopAtExit = {stop};

   const ConstSocketRef a1 = ConnectFrom("127.0.0.1", port), a2 = ConnectFrom("127.0.0.1", port);
   ASSERT_TRUE((a1) && (a2));
   ASSERT_TRUE(slave->WaitForSessions(2));

   const ConstSocketRef a3 = ConnectFrom("127.0.0.1", port);
   ASSERT_TRUE(a3);
   EXPECT_TRUE(ClosedByPeer(a3, 10000));

   const ConstSocketRef b1 = ConnectFrom("127.0.0.2", port);
   if (!b1) GTEST_SKIP() << "127.0.0.2 cannot be used as a source address here";
   EXPECT_TRUE(slave->WaitForSessions(3));
   EXPECT_FALSE(ClosedByPeer(a1, 0));
   EXPECT_FALSE(ClosedByPeer(b1, 0));

   stop();
   ASSERT_EQ(slave->_clients.size(), 3u);
   EXPECT_EQ(slave->_clients[0], slave->_clients[1]);
   EXPECT_NE(slave->_clients[0], slave->_clients[2]);
}

} // namespace
} // namespace tessel
