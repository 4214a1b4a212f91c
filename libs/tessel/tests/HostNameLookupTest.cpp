#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <string>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/String.h"
#include "NetworkTestHelpers.h"

using namespace tessel;

// The system resolver, as the library sees it in this program: names under the
// reserved ".test" domain are answered here (no network is ever asked) and
// counted; every other name goes to the real resolver.
namespace {

std::atomic<int> _numFakeLookups(0);

struct FakeAnswer {int _family; const char * _address; uint32 _scopeID;};

addrinfo * MakeAnswerNode(const FakeAnswer & a)
{
   // One block per node, as the system's freeaddrinfo() expects.
   const size_t addrLen = (a._family == AF_INET6) ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
   char * block = static_cast<char *>(calloc(1, sizeof(addrinfo) + addrLen));
   addrinfo * ai = reinterpret_cast<addrinfo *>(block);
   ai->ai_family   = a._family;
   ai->ai_socktype = SOCK_STREAM;
   ai->ai_addrlen  = static_cast<socklen_t>(addrLen);
   ai->ai_addr     = reinterpret_cast<sockaddr *>(block + sizeof(addrinfo));
   if (a._family == AF_INET6)
   {
      sockaddr_in6 * sin6 = reinterpret_cast<sockaddr_in6 *>(ai->ai_addr);
      sin6->sin6_family   = AF_INET6;
      sin6->sin6_scope_id = a._scopeID;
      (void) inet_pton(AF_INET6, a._address, &sin6->sin6_addr);
   }
   else
   {
      sockaddr_in * sin = reinterpret_cast<sockaddr_in *>(ai->ai_addr);
      sin->sin_family = AF_INET;
      (void) inet_pton(AF_INET, a._address, &sin->sin_addr);
   }
   return ai;
}

bool IsFakeName(const char * name)
{
   const size_t len = name ? strlen(name) : 0;
   return (len >= 5) && (strcasecmp(name + len - 5, ".test") == 0);
}

int FakeGetAddrInfo(const char * name, addrinfo ** res)
{
   _numFakeLookups++;

   std::string lower(name);
   for (char & c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));

   // The IPv4 answer comes first where there are both, so that taking the
   // first IPv6 one is really a choice.
   static const struct {const char * _name; FakeAnswer _answers[2]; int _count;} HOSTS[] = {
      {"dual.test",   {{AF_INET, "192.0.2.7", 0}, {AF_INET6, "2001:db8::7", 0}}, 2},
      {"v4only.test", {{AF_INET, "192.0.2.8", 0}, {0, nullptr, 0}},              1},
      {"v6only.test", {{AF_INET6, "2001:db8::8", 0}, {0, nullptr, 0}},           1},
      {"loop.test",   {{AF_INET, "127.0.0.1", 0}, {AF_INET6, "::1", 0}},         2},
      {"scoped.test", {{AF_INET6, "fe80::5", 3}, {0, nullptr, 0}},               1},
      {"a.test",      {{AF_INET, "192.0.2.10", 0}, {0, nullptr, 0}},             1},
      {"b.test",      {{AF_INET, "192.0.2.11", 0}, {0, nullptr, 0}},             1},
      {"c.test",      {{AF_INET, "192.0.2.12", 0}, {0, nullptr, 0}},             1},
   };
   for (const auto & h : HOSTS)
   {
      if (lower != h._name) continue;
      addrinfo * head = nullptr;
      for (int i = h._count - 1; i >= 0; i--)
      {
         addrinfo * ai = MakeAnswerNode(h._answers[i]);
         ai->ai_next = head;
         head = ai;
      }
      *res = head;
      return 0;
   }
   return EAI_NONAME;
}

} // namespace

extern "C" int getaddrinfo(const char * name, const char * service, const struct addrinfo * hints, struct addrinfo ** res)
{
   if (IsFakeName(name)) return FakeGetAddrInfo(name, res);

   typedef int (*RealGetAddrInfo)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
   static const RealGetAddrInfo real = reinterpret_cast<RealGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
   return real ? real(name, service, hints, res) : EAI_FAIL;
}

namespace {

// A resolver that answers one name with a fixed address and counts its calls.
class FixedResolver : public IHostNameResolver
{
public:
   FixedResolver(const char * name, const char * answer) : _name(name), _answer(Inet_AtoN(answer)), _numCalls(0) {/* empty */}

   virtual status_t ResolveHostName(const char * name, bool /*expandLocalhost*/, bool /*preferIPv6*/, IPAddress & result) override
   {
      _numCalls++;
      if (_name != name) return B_DATA_NOT_FOUND;
      result = _answer;
      return B_NO_ERROR;
   }

   String _name;
   IPAddress _answer;
   int _numCalls;
};

class HostNameLookupTest : public testing::Test
{
protected:
   void SetUp() override {_numFakeLookups = 0;}

   void TearDown() override
   {
      SetHostNameCacheSettings(0, 0);
      ClearHostNameResolvers();
      SetLocalHostIPOverride(invalidAddress);
   }

   static IHostNameResolverRef MakeResolver(const char * name, const char * answer) {return IHostNameResolverRef(new FixedResolver(name, answer));}
   static const FixedResolver & AsFixed(const IHostNameResolverRef & r) {return *static_cast<const FixedResolver *>(r.GetObjectPointer());}
};

} // namespace

TEST_F(HostNameLookupTest, SystemAnswersArePickedByPreference)
{
   struct {const char * _name; bool _preferIPv6; const char * _expected;} cases[] = {
      {"dual.test",   true,  "2001:db8::7"},
      {"dual.test",   false, "::ffff:192.0.2.7"},   // IPv4 answers come in the mapped form
      {"v4only.test", true,  "::ffff:192.0.2.8"},
      {"v6only.test", false, "2001:db8::8"},
      {"scoped.test", true,  "fe80::5@3"},           // the scope becomes the interface index
      {"nohost.test", true,  "::"},
   };
   for (const auto & c : cases)
   {
      SCOPED_TRACE(c._name);
      EXPECT_EQ(GetHostByNameNative(c._name, false, c._preferIPv6), Inet_AtoN(c._expected));
      EXPECT_EQ(GetHostByName(c._name, false, c._preferIPv6), Inet_AtoN(c._expected));
   }
   EXPECT_EQ(GetHostByName(nullptr), invalidAddress);
}

TEST_F(HostNameLookupTest, AddressTextsNeverReachTheResolverOrTheCache)
{
   SetHostNameCacheSettings(16, TIME_FOREVER);
   EXPECT_EQ(GetHostByName("192.0.2.1"), Inet_AtoN("192.0.2.1"));   // the plain form, as parsed
   EXPECT_EQ(GetHostByName("fe80::1@4"), Inet_AtoN("fe80::1@4"));
   EXPECT_EQ(GetHostByName("0.0.0.0"), invalidAddress);
   EXPECT_EQ(_numFakeLookups, 0);
}

TEST_F(HostNameLookupTest, CacheKeysIgnoreCaseButNotTheFlags)
{
   SetHostNameCacheSettings(16, TIME_FOREVER);
   EXPECT_EQ(GetHostByName("DUAL.test", false, true), Inet_AtoN("2001:db8::7"));
   EXPECT_EQ(GetHostByName("dual.TEST", false, true), Inet_AtoN("2001:db8::7"));
   EXPECT_EQ(_numFakeLookups, 1);

   (void) GetHostByName("dual.test", true, true);    // expandLocalhost differs
   EXPECT_EQ(_numFakeLookups, 2);
   EXPECT_EQ(GetHostByName("dual.test", false, false), Inet_AtoN("::ffff:192.0.2.7"));   // preferIPv6 differs
   EXPECT_EQ(_numFakeLookups, 3);

   // Failures are cached like answers.
   EXPECT_EQ(GetHostByName("nohost.test"), invalidAddress);
   EXPECT_EQ(GetHostByName("nohost.test"), invalidAddress);
   EXPECT_EQ(_numFakeLookups, 4);
}

TEST_F(HostNameLookupTest, CacheEvictsTheLeastRecentlyUsed)
{
   SetHostNameCacheSettings(2, TIME_FOREVER);
   (void) GetHostByName("a.test");
   (void) GetHostByName("b.test");
   (void) GetHostByName("a.test");   // hit: a is now the most recent
   (void) GetHostByName("c.test");   // evicts b
   EXPECT_EQ(_numFakeLookups, 3);

   EXPECT_EQ(GetHostByName("a.test"), Inet_AtoN("::ffff:192.0.2.10"));
   EXPECT_EQ(_numFakeLookups, 3);
   (void) GetHostByName("b.test");
   EXPECT_EQ(_numFakeLookups, 4);
}

TEST_F(HostNameLookupTest, ShrinkingOrSwitchingOffTheCacheDropsEntries)
{
   SetHostNameCacheSettings(8, TIME_FOREVER);
   (void) GetHostByName("a.test");
   (void) GetHostByName("b.test");
   SetHostNameCacheSettings(1, TIME_FOREVER);   // keeps only b, the most recent
   (void) GetHostByName("b.test");
   EXPECT_EQ(_numFakeLookups, 2);
   (void) GetHostByName("a.test");
   EXPECT_EQ(_numFakeLookups, 3);

   SetHostNameCacheSettings(8, 0);   // an expiry of 0 switches the cache off, whatever the size
   (void) GetHostByName("a.test");
   (void) GetHostByName("a.test");
   EXPECT_EQ(_numFakeLookups, 5);
}

TEST_F(HostNameLookupTest, ExpiredEntriesAreLookedUpAgain)
{
   SetHostNameCacheSettings(8, 1);   // one microsecond
   (void) GetHostByName("a.test");
   const uint64 deadline = GetRunTime64() + 2;
   const uint64 limit = GetRunTime64() + 1000000;
   while ((GetRunTime64() < deadline) && (GetRunTime64() < limit)) {/* the clock must move past the expiry */}
   (void) GetHostByName("a.test");
   EXPECT_EQ(_numFakeLookups, 2);
}

TEST_F(HostNameLookupTest, ExpansionUsesTheLocalHostOverride)
{
   const IPAddress override = Inet_AtoN("192.0.2.99");
   SetLocalHostIPOverride(override);
   EXPECT_EQ(GetLocalHostIPOverride(), override);

   EXPECT_EQ(GetHostByName("loop.test", true, true), override);    // resolves to ::1
   EXPECT_EQ(GetHostByName("loop.test", true, false), override);   // resolves to ::ffff:127.0.0.1
   EXPECT_EQ(GetHostByName("::1", true), override);
   EXPECT_EQ(GetHostByName("127.0.0.1", true), override);
   EXPECT_EQ(GetHostByName("::1", false), loopbackAddressIPv6);         // not asked to expand
   EXPECT_EQ(GetHostByName("dual.test", true), Inet_AtoN("2001:db8::7"));  // not a loopback answer
}

// The host's own address used to be whatever the first enumeration listed
// first, which with loopback included is 127.0.0.1: expanding ::1 then gave
// 127.0.0.1 instead of an address other hosts can reach.
TEST_F(HostNameLookupTest, ExpansionWithoutOverrideUsesANonLoopbackAddress)
{
   Queue<NetworkInterfaceInfo> all;
   ASSERT_TRUE(GetNetworkInterfaceInfos(all, GNII_FLAGS_INCLUDE_ALL_ADDRESSED_INTERFACES).IsOK());

   const IPAddress expanded = GetHostByName("::1", true);
   EXPECT_NE(expanded, loopbackAddressIPv4);

   Queue<IPAddress> candidates;
   ASSERT_TRUE(GetNetworkInterfaceAddresses(candidates, GNIIFlags(GNII_INCLUDE_IPV4, GNII_INCLUDE_IPV6, GNII_INCLUDE_NONLOOPBACK, GNII_INCLUDE_ENABLED)).IsOK());
   if (candidates.IsEmpty()) EXPECT_EQ(expanded, loopbackAddressIPv6);   // nothing to expand to: left as it was
                        else EXPECT_TRUE(candidates.Contains(expanded)) << Inet_NtoA(expanded).Cstr();
}

TEST_F(HostNameLookupTest, ResolversAreAskedByPriority)
{
   const IHostNameResolverRef low  = MakeResolver("x.test", "192.0.2.1");
   const IHostNameResolverRef high = MakeResolver("x.test", "192.0.2.2");
   const IHostNameResolverRef last = MakeResolver("x.test", "192.0.2.3");
   ASSERT_TRUE(PutHostNameResolver(low, 0).IsOK());
   ASSERT_TRUE(PutHostNameResolver(high, 5).IsOK());
   ASSERT_TRUE(PutHostNameResolver(last, -1).IsOK());

   EXPECT_EQ(GetHostByName("x.test"), Inet_AtoN("192.0.2.2"));
   EXPECT_EQ(AsFixed(low)._numCalls, 0);

   // Among equal priorities the most recently put is asked first.
   const IHostNameResolverRef newer = MakeResolver("x.test", "192.0.2.4");
   ASSERT_TRUE(PutHostNameResolver(newer, 5).IsOK());
   EXPECT_EQ(GetHostByName("x.test"), Inet_AtoN("192.0.2.4"));

   // Putting again changes the priority.
   ASSERT_TRUE(PutHostNameResolver(low, 9).IsOK());
   EXPECT_EQ(GetHostByName("x.test"), Inet_AtoN("192.0.2.1"));

   ASSERT_TRUE(RemoveHostNameResolver(low).IsOK());
   EXPECT_EQ(RemoveHostNameResolver(low), B_DATA_NOT_FOUND);
   EXPECT_EQ(GetHostByName("x.test"), Inet_AtoN("192.0.2.4"));
}

TEST_F(HostNameLookupTest, NegativePrioritiesAreAskedOnlyAfterTheSystem)
{
   const IHostNameResolverRef fallback = MakeResolver("nohost.test", "192.0.2.5");
   const IHostNameResolverRef other    = MakeResolver("dual.test", "192.0.2.6");
   ASSERT_TRUE(PutHostNameResolver(fallback, -2).IsOK());
   ASSERT_TRUE(PutHostNameResolver(other, -1).IsOK());

   EXPECT_EQ(GetHostByName("dual.test"), Inet_AtoN("2001:db8::7"));   // the system answered first
   EXPECT_EQ(AsFixed(other)._numCalls, 0);

   EXPECT_EQ(GetHostByName("nohost.test"), Inet_AtoN("192.0.2.5"));
   EXPECT_EQ(AsFixed(other)._numCalls, 1);   // -1 is asked before -2
   EXPECT_EQ(_numFakeLookups, 2);

   ClearHostNameResolvers();
   EXPECT_EQ(GetHostByName("nohost.test"), invalidAddress);
}

TEST_F(HostNameLookupTest, AddressAndPortTextsMayNameHosts)
{
   ASSERT_TRUE(PutHostNameResolver(MakeResolver("host", "192.0.2.20"), 0).IsOK());

   IPAddressAndPort iap;
   iap.SetFromString(String("host_port_2960"), 1, true);
   EXPECT_EQ(iap, IPAddressAndPort(Inet_AtoN("192.0.2.20"), 2960));

   iap.SetFromString(String("host_port_2960"), 1, false);   // without lookups the host does not parse
   EXPECT_EQ(iap, IPAddressAndPort(invalidAddress, 2960));
}

TEST_F(HostNameLookupTest, PeerAddressOfAConnectedSocket)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 20, &port, loopbackAddressIPv4);
   ASSERT_TRUE(listener);
   const ConstSocketRef client = Connect(IPAddressAndPort(loopbackAddressIPv4, port));
   ASSERT_TRUE(client);

   uint16 peerPort = 0;
   EXPECT_EQ(GetPeerIPAddress(client, false, &peerPort), loopbackAddressIPv4);   // mapped peer reduced to the plain form
   EXPECT_EQ(peerPort, port);

   SetLocalHostIPOverride(Inet_AtoN("192.0.2.99"));
   EXPECT_EQ(GetPeerIPAddress(client, true), Inet_AtoN("192.0.2.99"));

   peerPort = 7;
   EXPECT_EQ(GetPeerIPAddress(ConstSocketRef(), false, &peerPort), invalidAddress);
   EXPECT_EQ(GetPeerIPAddress(listener, false, &peerPort), invalidAddress);   // not connected
   EXPECT_EQ(peerPort, 7);
}
