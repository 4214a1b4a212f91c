// Two complete gateway stacks on real server links to the node database over
// loopback TCP: a reader whose subscribers each receive exactly their
// matching updates inside their own bracket, and a writer whose uploads
// reach them; the reader's link is dropped and made again, and its
// subscriptions come back by themselves.

#include <gtest/gtest.h>

#include <functional>

#include "tessel/regex/NumericQueryFilter.h"
#include "tessel/tests/StorageTestSupport.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/automation/CompleteAutomationUpdateGateway.h"
#include "vexa/automation/ServerLinkTransmitter.h"
#include "AutomationTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const uint32 LINK = ServerLinkTransmitter::LINK_HOST_DAEMON;   // raw paths: the node database as it is

struct Client
{
   explicit Client(uint16 port) : gw(nullptr, true, true, &links, ServerLinkTransmitter::CookieFor(LINK))
   {
      EXPECT_TRUE(links.StartLink(LINK, IPAddressAndPort(loopbackAddressIPv4, port), &gw, 50000).IsOK());
   }
   ~Client() {gw.GatewayShutdown();}

   ServerLinkTransmitter links;
   CompleteAutomationUpdateGateway gw;
};

// Polls the clients' links until (done) holds; false after ten seconds.
bool PollUntil(const std::vector<Client *> & clients, const std::function<bool()> & done)
{
   const uint64 deadline = GetRunTime64() + 10 * 1000000ULL;
   while(true)
   {
      for (Client * c : clients) c->links.PollEvents();
      if (done()) return true;
      if (GetRunTime64() >= deadline) return false;
      SocketMultiplexer mux;
      for (Client * c : clients) (void) mux.AddReadSocket(GetFileDescriptorOf(c->links.GetWakeupSocket(LINK)));
      (void) mux.WaitForEvents(GetRunTime64() + 50000);
   }
}

bool Has(const std::vector<std::string> & log, const std::string & suffix)
{
   for (const std::string & s : log) if ((s.size() >= suffix.size())&&(s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0)) return true;
   return false;
}

// Every update lies inside one bracket; brackets neither nest nor stay open.
void ExpectBracketed(const std::vector<std::string> & log)
{
   bool open = false;
   for (const std::string & s : log)
   {
      if (s == "B") {EXPECT_FALSE(open); open = true;}
      else if (s == "E") {EXPECT_TRUE(open); open = false;}
      else if (s[0] == 'U') {EXPECT_TRUE(open) << s;}
   }
   EXPECT_FALSE(open);
}

MessageRef Raw(int32 v) {return Val(v);}

}  // namespace

TEST(AutomationServerLinkTest, SubscribeUploadReconnectAndResubscribe)
{
   storage_test::StorageServerThread server;
   ASSERT_NE(server.GetPort(), 0);
   Client reader(server.GetPort()), writer(server.GetPort());
   RecordingSubscriber big(&reader.gw), others1(&reader.gw), others2(&reader.gw), pinger(&reader.gw), w(&writer.gw);
   ASSERT_TRUE(PollUntil({&reader, &writer}, [&] {return reader.gw.IsConnected() && writer.gw.IsConnected();}));

   // One batch of subscriptions; the two identical ones are merged below.
   reader.gw.BeginGatewayOperationBatch(nullptr);
   const ConstQueryFilterRef above5(new Int32QueryFilter("v", QUERY_OP_GREATER, 5));
   ASSERT_TRUE(reader.gw.AddAutomationSubscription("/*/*/data/*", above5, &big, false).IsOK());
   ASSERT_TRUE(reader.gw.AddAutomationSubscription("/*/*/other/*", ConstQueryFilterRef(), &others1, false).IsOK());
   ASSERT_TRUE(reader.gw.AddAutomationSubscription("/*/*/other/*", ConstQueryFilterRef(), &others2, false).IsOK());
   EXPECT_EQ(reader.gw.GetReducer().GetPendingSubscriptions().GetNumItems(), 2u);
   reader.gw.EndGatewayOperationBatch(nullptr);
   ASSERT_TRUE(reader.gw.PingServer("subscribed", false, &pinger).IsOK());
   ASSERT_TRUE(PollUntil({&reader, &writer}, [&] {return Has(pinger.log, "P subscribed");}));

   writer.gw.BeginGatewayOperationBatch("Write");
   ASSERT_TRUE(writer.gw.UploadAutomationNodeValue("data/a", Raw(3), &w, 0, nullptr, nullptr).IsOK());
   ASSERT_TRUE(writer.gw.UploadAutomationNodeValue("data/b", Raw(9), &w, 0, nullptr, nullptr).IsOK());
   ASSERT_TRUE(writer.gw.UploadAutomationNodeValue("other/c", Raw(1), &w, 0, nullptr, nullptr).IsOK());
   writer.gw.EndGatewayOperationBatch(nullptr);
   ASSERT_TRUE(PollUntil({&reader, &writer}, [&] {return Has(big.log, "/data/b 9") && Has(others1.log, "/other/c 1") && Has(others2.log, "/other/c 1");}));
   ASSERT_TRUE(writer.gw.PingServer("written", false, &w).IsOK());
   ASSERT_TRUE(PollUntil({&reader, &writer}, [&] {return Has(w.log, "P written");}));   // the marker's answer came too
   EXPECT_EQ(writer.links.GetCurrentBatchName(), "");

   EXPECT_FALSE(Has(big.log, "/data/a 3"));
   EXPECT_FALSE(Has(big.log, "/other/c 1"));
   EXPECT_FALSE(Has(others1.log, "/data/b 9"));
   for (RecordingSubscriber * s : {&big, &others1, &others2}) ExpectBracketed(s->log);

   // Drop the reader's link: it comes back, subscribes again, and gets the current values.
   big.Take(); others1.Take(); others2.Take();
   // No wait for the disconnected state: on a busy machine the link can be
   // back before a poll sees it down. The values below arrive only through
   // the new subscription, since the logs were just emptied.
   ASSERT_TRUE(reader.links.DropConnection(LINK).IsOK());
   ASSERT_TRUE(PollUntil({&reader, &writer}, [&] {return Has(big.log, "/data/b 9") && Has(others1.log, "/other/c 1") && Has(others2.log, "/other/c 1");}));
   EXPECT_FALSE(Has(big.log, "/data/a 3"));

   ASSERT_TRUE(writer.gw.UploadAutomationNodeValue("data/b", Raw(11), &w, 0, nullptr, nullptr).IsOK());
   ASSERT_TRUE(writer.gw.UploadAutomationNodeValue("data/a", MessageRef(), &w, 0, nullptr, nullptr).IsOK());
   ASSERT_TRUE(PollUntil({&reader, &writer}, [&] {return Has(big.log, "/data/b 11");}));
   for (RecordingSubscriber * s : {&big, &others1, &others2}) ExpectBracketed(s->log);
   EXPECT_FALSE(Has(big.log, "/data/a -"));   // never given, so never taken away
}
