#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"
#include "MeterPacketTestSender.h"
#include "TestControlPointVocabulary.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

constexpr int16 C = -32700;          // a meter category
constexpr int16 D = -32650;          // an ordinary type token: one byte per value
constexpr int16 T_SYS = (int16) 0x8009, T_TIMEBASE = (int16) 0x8034;
constexpr uint32 SYSTEM = 77;

// Socket objects without sockets: the test delivers by hand.
class FakeSocketObject : public IMulticastUDPSocketObject
{
public:
   FakeSocketObject(std::map<uint8, FakeSocketObject *> & live, uint8 stream) : _live(live), _stream(stream) {_live[stream] = this;}
   virtual ~FakeSocketObject() {if (_live[_stream] == this) _live.erase(_stream);}

private:
   std::map<uint8, FakeSocketObject *> & _live;
   uint8 _stream;
};

class FakeProvider : public IMulticastUDPSocketProvider
{
public:
   virtual MulticastUDPSocketObjectRef CreateUDPSocketObject(IUDPPacketReceiver *, const IPAddressAndPort &, uint32, uint8 streamID) override
   {
      _created++;
      return MulticastUDPSocketObjectRef(new FakeSocketObject(_live, streamID));
   }

   std::map<uint8, FakeSocketObject *> _live;
   uint32 _created = 0;
};

class Recorder : public IControlPointValueSubscriber
{
public:
   explicit Recorder(IControlPointValueUpdateGateway * g = nullptr, bool batches = false) : IControlPointValueSubscriber(g, batches) {/* empty */}

   virtual void ControlPointValueUpdated(const ControlPointAddress & a, const ControlPointValue & v) override {_updates.push_back(std::make_pair(a, v));}
   virtual void ControlPointValueUpdateBatchCompleted() override {_batches++;}

   std::vector<std::pair<ControlPointAddress, ControlPointValue> > _updates;
   uint32 _batches = 0;
};

struct Fixture
{
   Fixture() : guard(&vocabulary)
   {
      vocabulary.SetNumTokens(C, 3);
      vocabulary.SetNumTokens(T_SYS, 3);
   }

   TestControlPointVocabulary vocabulary;
   VocabularyGuard guard;
};

ReceivedMeterData Datagram(const TestPacket & tp, uint64 expiry = 0, uint16 senderPort = 9000)
{
   const std::vector<uint8_t> bytes = tp.Bytes();
   ReceivedMeterData d;
   d.data = GetByteBufferFromPool((uint32) bytes.size(), bytes.data());
   d.sequenceNumber = tp.seq;
   d.expiryTime = (expiry == 0) ? (GetRunTime64() + METER_PACKET_STALE_MICROS) : expiry;
   d.sender = IPAddressAndPort(IPAddress(1), senderPort);
   return d;
}

void Deliver(UDPPacketReceiver & r, IMulticastUDPSocketObject * via, std::initializer_list<ReceivedMeterData> ds)
{
   r.BeginUDPPacketReceivedBatch();
   for (const ReceivedMeterData & d : ds) r.MulticastUDPPacketReceived(d);
   r.EndUDPPacketReceivedBatch(via);
}

// A directory packet (stream 0, set of one) announcing a level chunk of
// (n) values in stream 1 packet 0.
TestPacket Directory(uint8 config = 1, uint16 n = 100, uint16 seq = 1)
{
   TestPacket tp;
   tp.systemID = SYSTEM; tp.configID = config; tp.seq = seq; tp.period = 1000;
   tp.directory.push_back({C, D, 0, 0, n, 1, 0, 22, 50});
   tp.directory.push_back({T_SYS, (int16) 0x8017, 0, 0, 32, 0, 0, 22, 1000});
   return tp;
}

TestPacket Levels(std::vector<uint8_t> values, uint16 seq, uint8 config = 1)
{
   TestPacket tp;
   tp.systemID = SYSTEM; tp.configID = config; tp.stream = 1; tp.seq = seq; tp.period = 50; tp.clock = 5000000000ULL + seq;
   tp.chunks.push_back({C, D, 0, 0, values});
   return tp;
}

} // anonymous namespace

TEST(MeterCategoryBlock, LinksOccupiedIndicesAndRefusesOutOfRange)
{
   Fixture f;
   UDPMulticastUpdateGateway::MeterCategoryBlock b(ControlPointAddress(C, D), 2);
   Recorder r;
   ASSERT_TRUE(b.SetMixerSubscription(5, &r, true).IsOK());
   ASSERT_TRUE(b.SetMixerSubscription(7, &r, true).IsOK());
   EXPECT_EQ(5, b.GetMinIndex());
   EXPECT_EQ(7, b.GetMaxIndex());
   EXPECT_EQ(2, b.GetNextOffset(5));
   EXPECT_EQ(2, b.GetPrevOffset(7));

   ASSERT_TRUE(b.SetMixerSubscription(6, &r, true).IsOK());
   EXPECT_EQ(1, b.GetNextOffset(5));
   EXPECT_EQ(1, b.GetNextOffset(6));
   EXPECT_EQ(1, b.GetPrevOffset(6));
   EXPECT_EQ(1, b.GetPrevOffset(7));

   ASSERT_TRUE(b.SetMixerSubscription(5, &r, false).IsOK());
   EXPECT_EQ(6, b.GetMinIndex());
   EXPECT_EQ(0, b.GetPrevOffset(6));
   EXPECT_EQ(2u, b.GetNumValidCallbacks());

   // Removing a middle one re-links its neighbours.
   ASSERT_TRUE(b.SetMixerSubscription(9, &r, true).IsOK());
   ASSERT_TRUE(b.SetMixerSubscription(7, &r, false).IsOK());
   EXPECT_EQ(3, b.GetNextOffset(6));
   EXPECT_EQ(3, b.GetPrevOffset(9));

   EXPECT_TRUE(b.SetMixerSubscription(576, &r, true).IsError());
   EXPECT_TRUE(b.SetMixerSubscription(-1, &r, true).IsError());
   EXPECT_EQ(2u, b.GetNumValidCallbacks());

   // Twice subscribed needs two removals.
   ASSERT_TRUE(b.SetMixerSubscription(6, &r, true).IsOK());
   ASSERT_TRUE(b.SetMixerSubscription(6, &r, false).IsOK());
   EXPECT_EQ(2u, b.GetNumValidCallbacks());
   ASSERT_TRUE(b.SetMixerSubscription(6, &r, false).IsOK());
   EXPECT_EQ(1u, b.GetNumValidCallbacks());
   EXPECT_EQ(9, b.GetMinIndex());
}

TEST(MeterCategoryBlock, DecodesByTypeToken)
{
   const struct {int16 dt; std::vector<uint8_t> bytes; ValueType type; double value;} cases[] = {
      {D,                   {0x85},                   VALUE_TYPE_FLOAT, -85.0},
      {(int16) 0x8023,      {0x85},                   VALUE_TYPE_FLOAT, 6.0},
      {(int16) 0x8080,      {0},                      VALUE_TYPE_BOOL,  0},
      {(int16) 0x8080,      {1},                      VALUE_TYPE_BOOL,  1},
      {(int16) 0x8016,      {0xFF, 0x03},             VALUE_TYPE_FLOAT, 5.0},
      {(int16) 0x8010,      {0x01, 0x00, 0x00, 0x80}, VALUE_TYPE_INT32, -2147483647.0},
   };
   for (const auto & c : cases)
   {
      ControlPointValue v;
      DecodeMeterValue(c.dt, c.bytes.data(), v);
      EXPECT_EQ(c.type, v.GetValueType()) << c.dt;
      EXPECT_EQ(c.bytes.size(), GetMeterValueWidth(c.dt));
      switch(c.type)
      {
         case VALUE_TYPE_FLOAT: EXPECT_FLOAT_EQ((float) c.value, v.GetValueFloat(-1000)); break;
         case VALUE_TYPE_BOOL:  EXPECT_EQ(c.value != 0, v.GetValueBool(c.value == 0)); break;
         default:               EXPECT_EQ((int32) c.value, v.GetValueInt32(0)); break;
      }
   }
}

TEST(MeterCategoryBlock, DeliversOnlySubscribedChangedValuesAndBlanksOnce)
{
   Fixture f;
   UDPMulticastUpdateGateway::MeterCategoryBlock b(ControlPointAddress(C, D), 2);
   Recorder r;
   ASSERT_TRUE(b.SetMixerSubscription(5, &r, true).IsOK());
   ASSERT_TRUE(b.SetMixerSubscription(99, &r, true).IsOK());

   std::vector<uint8_t> values(100, 90);   // 0 dB
   values[99] = 80;
   EXPECT_TRUE(b.ReferencesMulticastChunk(UDPChunkInfo(C, D, 0, 0, 100)));
   b.UDPValuesReceived(0, values.data(), 100);
   ASSERT_EQ(2u, r._updates.size());
   EXPECT_EQ(ControlPointAddress(C, D, 5), r._updates[0].first);
   EXPECT_FLOAT_EQ(0.0f, r._updates[0].second.GetValueFloat(-1));
   EXPECT_EQ(ControlPointAddress(C, D, 99), r._updates[1].first);
   EXPECT_FLOAT_EQ(-10.0f, r._updates[1].second.GetValueFloat(-1));

   b.UDPValuesReceived(0, values.data(), 100);   // the same values again
   EXPECT_EQ(2u, r._updates.size());

   b.UDPValuesReceived(0, nullptr, 100);   // blanking
   ASSERT_EQ(4u, r._updates.size());
   EXPECT_EQ(VALUE_TYPE_UNSET, r._updates[3].second.GetValueType());
   b.UDPValuesReceived(0, nullptr, 100);
   EXPECT_EQ(4u, r._updates.size());

   // A chunk that does not reach the subscribed range is not wanted.
   UDPMulticastUpdateGateway::MeterCategoryBlock high(ControlPointAddress(C, D), 2);
   ASSERT_TRUE(high.SetMixerSubscription(100, &r, true).IsOK());
   EXPECT_FALSE(high.ReferencesMulticastChunk(UDPChunkInfo(C, D, 0, 0, 100)));
   EXPECT_FALSE(high.ReferencesMulticastChunk(UDPChunkInfo(C, (int16) 0x8016, 0, 0, 400)));   // another type token
   high.UDPValuesReceived(0, values.data(), 100);
   EXPECT_EQ(4u, r._updates.size());

   // A chunk whose data ends mid-range delivers only its complete values.
   UDPMulticastUpdateGateway::MeterCategoryBlock analog(ControlPointAddress(C, (int16) 0x8016), 2);
   Recorder a;
   ASSERT_TRUE(analog.SetMixerSubscription(0, &a, true).IsOK());
   ASSERT_TRUE(analog.SetMixerSubscription(1, &a, true).IsOK());
   const uint8 three[] = {1, 0, 2};
   analog.UDPValuesReceived(0, three, 3);
   EXPECT_EQ(1u, a._updates.size());
}

TEST(UDPMulticastUpdateGateway, FilesAddressesUnderBlockKeys)
{
   Fixture f;
   f.vocabulary.SetNumTokens(-32701, 5);
   ControlPointAddress key, block;
   uint8 which = 0;
   int16 index = 0;
   ASSERT_TRUE(UDPMulticastUpdateGateway::GetBlockKey(ControlPointAddress(C, D, 7), key, block, which, index).IsOK());
   EXPECT_EQ(ControlPointAddress(C, D), key);
   EXPECT_EQ(2, which);
   EXPECT_EQ(7, index);

   // Three leading categories: the third drops out of the key.
   ASSERT_TRUE(UDPMulticastUpdateGateway::GetBlockKey(ControlPointAddress(-32701, D, -32600, 3, 9), key, block, which, index).IsOK());
   EXPECT_EQ(ControlPointAddress(-32701, D, 3), key);
   EXPECT_EQ(ControlPointAddress(-32701, D, -32600, 3), block);
   EXPECT_EQ(4, which);
   EXPECT_EQ(9, index);

   f.vocabulary.SetNumTokens(-32702, 1);
   EXPECT_TRUE(UDPMulticastUpdateGateway::GetBlockKey(ControlPointAddress(-32702), key, block, which, index).IsError());
}

TEST(UDPMulticastUpdateGateway, LearnsTheDirectoryJoinsWhatIsWantedAndDeliversChangesOnly)
{
   Fixture f;
   FakeProvider provider;
   Ref<UDPMulticastUpdateGateway> g(new UDPMulticastUpdateGateway(false, IPAddressAndPort(IPAddress(5, 0xff12000000000000ULL), 30000), SYSTEM, provider));
   Recorder r(g.GetObjectPointer(), true);

   EXPECT_TRUE(g->SetControlPointValues(SingleAddressSet(ControlPointAddress(C, D, 1)), SingleValueSet(), nullptr, 0).IsError());
   EXPECT_TRUE(g->SendTriggerEvent("x").IsError());
   EXPECT_TRUE(g->IsConnected());
   EXPECT_EQ(0u, g->GetSystemTime());

   ASSERT_TRUE(g->AddMixerSubscription(SingleAddressSet(ControlPointAddress(C, D, 3)), &r).IsOK());
   EXPECT_EQ(1u, g->GetNumMeterCategoryBlocks());
   ASSERT_EQ(1u, provider._live.size());   // all of stream 0 until the directory is complete
   EXPECT_TRUE(g->GetStreamChord(0)->IsBitSet(200));

   Deliver(*g, provider._live[0], {Datagram(Directory())});
   EXPECT_EQ(2u, g->GetNumChunkLocations());
   ASSERT_EQ(1u, provider._live.count(1));
   EXPECT_TRUE(g->GetStreamChord(1)->IsBitSet(0));
   EXPECT_EQ(nullptr, g->GetStreamChord(0));   // stream 0 carries no wanted chunk
   EXPECT_EQ(1u, provider._live.count(0));      // but its object delivered this batch: kept for now

   std::vector<uint8_t> v(100, 60);
   Deliver(*g, provider._live[1], {Datagram(Levels(v, 10))});
   ASSERT_EQ(1u, r._updates.size());
   EXPECT_FLOAT_EQ(-30.0f, r._updates[0].second.GetValueFloat(0));
   EXPECT_EQ(2u, r._batches);
   EXPECT_EQ(0u, provider._live.count(0));      // released at the end of stream 1's batch
   EXPECT_GE(g->GetSystemTime(), 5000000010ULL);

   // Value requests: answered at once when the value is there, else when it comes.
   Recorder asker(g.GetObjectPointer());
   EXPECT_TRUE(g->RequestControlPointValues("k", ControlPointAddressSetRef(), 0, &asker).IsError());
   ASSERT_TRUE(g->RequestControlPointValues("k", ControlPointAddressSetRef(new ListAddressSet(ControlPointAddress(C, D, 3))), 0, &asker).IsOK());
   EXPECT_EQ(0u, g->GetNumPendingRequests());
   ASSERT_TRUE(g->RequestControlPointValues("k", ControlPointAddressSetRef(new ListAddressSet(ControlPointAddress(C, D, 4))), 0, &asker).IsOK());
   EXPECT_EQ(1u, g->GetNumPendingRequests());

   // Sequence rules: a repeat and a late packet are dropped; the next is taken.
   v[3] = 70;
   Deliver(*g, provider._live[1], {Datagram(Levels(v, 10)), Datagram(Levels(v, 9))});
   EXPECT_EQ(1u, r._updates.size());
   EXPECT_EQ(1u, g->GetNumPendingRequests());
   Deliver(*g, provider._live[1], {Datagram(Levels(v, 11))});
   EXPECT_EQ(2u, r._updates.size());
   EXPECT_EQ(0u, g->GetNumPendingRequests());

   // A restarted sender: the first packet is dropped but moves the number on.
   v[3] = 71;
   Deliver(*g, provider._live[1], {Datagram(Levels(v, 40000))});
   EXPECT_EQ(2u, r._updates.size());
   Deliver(*g, provider._live[1], {Datagram(Levels(v, 40001))});
   EXPECT_EQ(3u, r._updates.size());

   // Packets of other systems are ignored.
   TestPacket other = Levels(std::vector<uint8_t>(100, 10), 40002);
   other.systemID = SYSTEM + 1;
   Deliver(*g, provider._live[1], {Datagram(other)});
   EXPECT_EQ(3u, r._updates.size());

   // Going silent: the last packet is replayed without data, blanking once.
   ReceivedMeterData stale = Datagram(Levels(v, 40002), 1);
   Deliver(*g, provider._live[1], {stale});
   g->CheckForStaleUDPStreams();
   ASSERT_EQ(4u, r._updates.size());
   EXPECT_EQ(VALUE_TYPE_UNSET, r._updates[3].second.GetValueType());
   g->CheckForStaleUDPStreams();
   EXPECT_EQ(4u, r._updates.size());
   Deliver(*g, provider._live[1], {Datagram(Levels(v, 40003))});   // taken normally afterwards
   EXPECT_EQ(5u, r._updates.size());

   // The last subscription gone, nothing is listened to.
   ASSERT_TRUE(g->RemoveMixerSubscription(SingleAddressSet(ControlPointAddress(C, D, 3)), &r).IsOK());
   EXPECT_EQ(0u, g->GetNumMeterCategoryBlocks());
   EXPECT_EQ(0u, g->GetNumJoinedStreams());
   Deliver(*g, nullptr, {});   // a batch end releases the lame ducks
   EXPECT_TRUE(provider._live.empty());
}

TEST(UDPMulticastUpdateGateway, LeavingTheDeliveringStreamKeepsItsObjectUntilAnotherBatchEnds)
{
   Fixture f;
   FakeProvider provider;
   Ref<UDPMulticastUpdateGateway> g(new UDPMulticastUpdateGateway(false, IPAddressAndPort(IPAddress(5, 0xff12000000000000ULL), 30000), SYSTEM, provider));
   Recorder r(g.GetObjectPointer());
   ASSERT_TRUE(g->AddMixerSubscription(SingleAddressSet(ControlPointAddress(C, D, 3)), &r).IsOK());
   Deliver(*g, provider._live[0], {Datagram(Directory())});
   ASSERT_EQ(1u, provider._live.count(1));

   // Now leave the delivering stream from within its own batch.
   FakeSocketObject * one = provider._live[1];
   g->BeginUDPPacketReceivedBatch();
   ASSERT_TRUE(g->RemoveMixerSubscription(SingleAddressSet(ControlPointAddress(C, D, 3)), &r).IsOK());
   EXPECT_EQ(0u, g->GetNumJoinedStreams());
   g->EndUDPPacketReceivedBatch(one);
   EXPECT_EQ(1u, provider._live.count(1));   // kept alive as a lame duck
   Deliver(*g, nullptr, {});
   EXPECT_EQ(0u, provider._live.count(1));
}

TEST(UDPMulticastUpdateGateway, FastClockUpdatesJoinTheFastestStreamAndTheTimeBaseIsSubscribable)
{
   Fixture f;
   FakeProvider provider;
   Ref<UDPMulticastUpdateGateway> g(new UDPMulticastUpdateGateway(false, IPAddressAndPort(IPAddress(5, 0xff12000000000000ULL), 30000), SYSTEM, provider));
   Recorder r(g.GetObjectPointer());
   ASSERT_TRUE(g->AddMixerSubscription(SingleAddressSet(ControlPointAddress(T_SYS, T_TIMEBASE, 0)), &r).IsOK());
   g->SetSubscriberFastSystemClockUpdatesRequired(&r, true);

   Deliver(*g, provider._live[0], {Datagram(Directory())});
   EXPECT_EQ(1u, provider._live.count(1));   // the 50 ms stream, for its clock

   Deliver(*g, provider._live[1], {Datagram(Levels(std::vector<uint8_t>(100, 1), 3))});
   ASSERT_FALSE(r._updates.empty());
   EXPECT_EQ(ControlPointAddress(T_SYS, T_TIMEBASE, 0), r._updates.back().first);
   EXPECT_EQ(5000000003LL, r._updates.back().second.GetValueInt64(0));

   g->UnregisterSubscriber(&r);
   r.ClearGateway();
   EXPECT_EQ(0u, g->GetNumJoinedStreams());
}

TEST(UDPMulticastUpdateGateway, UnregisteredSubscribersAreRefusedAndShutdownLetsEverybodyGo)
{
   Fixture f;
   FakeProvider provider;
   Ref<UDPMulticastUpdateGateway> g(new UDPMulticastUpdateGateway(false, IPAddressAndPort(IPAddress(5, 0xff12000000000000ULL), 30000), SYSTEM, provider));
   Recorder stranger;
   EXPECT_TRUE(g->AddMixerSubscription(SingleAddressSet(ControlPointAddress(C, D, 3)), &stranger).IsError());
   EXPECT_TRUE(g->RemoveAllMixerSubscriptions(&stranger).IsError());
   EXPECT_EQ(0u, g->GetNumMeterCategoryBlocks());

   Recorder r(g.GetObjectPointer());
   ASSERT_TRUE(g->AddMixerSubscription(SingleAddressSet(ControlPointAddress(C, D, 3)), &r).IsOK());
   g->GatewayShutdown();
   EXPECT_EQ(nullptr, r.GetGateway());
   EXPECT_EQ(0u, g->GetNumMeterCategoryBlocks());
   EXPECT_FALSE(g->IsActive());
   EXPECT_EQ(0u, g->GetNumJoinedStreams());
}

TEST(UDPMulticastUpdateGateway, TheRegistrySharesOneGatewayPerSource)
{
   Fixture f;
   FakeProvider p1, p2;
   const IPAddressAndPort group(IPAddress(5, 0xff12000000000000ULL), 30000);
   ControlPointValueUpdateGatewayRef a = GetUDPMulticastMeteringReceptionGateway(false, group, 1, p1);
   ControlPointValueUpdateGatewayRef b = GetUDPMulticastMeteringReceptionGateway(true, group, 1, p2);
   ControlPointValueUpdateGatewayRef c = GetUDPMulticastMeteringReceptionGateway(false, group, 2, p1);
   ControlPointValueUpdateGatewayRef d = GetUDPMulticastMeteringReceptionGateway(false, IPAddressAndPort(IPAddress(5, 0xff12000000000000ULL, 3), 30000), 1, p1);
   ASSERT_NE(nullptr, a.GetObjectPointer());
   EXPECT_EQ(a.GetObjectPointer(), b.GetObjectPointer());
   EXPECT_NE(a.GetObjectPointer(), c.GetObjectPointer());
   EXPECT_NE(a.GetObjectPointer(), d.GetObjectPointer());

   Recorder r(a.GetObjectPointer());
   c->GatewayShutdown();
   const String text = GetCurrentUDPMulticastInterfacesInfoText();
   EXPECT_NE(nullptr, strstr(text.Cstr(), " (sk=2) (Inactive)\nReceiver:  "));
   EXPECT_NE(nullptr, strstr(text.Cstr(), " (sk=1) (Active)\nReceiver:  "));

   RethinkUDPMulticastInterfaces();
   EXPECT_FALSE(static_cast<UDPMulticastUpdateGateway *>(c.GetObjectPointer())->IsActive());

   FlushUnusedUDPMulticastMeteringReceptionGateways();
   const String after = GetCurrentUDPMulticastInterfacesInfoText();
   EXPECT_NE(nullptr, strstr(after.Cstr(), " (sk=1) (Active)"));
   EXPECT_EQ(nullptr, strstr(after.Cstr(), "(sk=2)"));

   a->UnregisterSubscriber(&r);
   r.ClearGateway();
   FlushUnusedUDPMulticastMeteringReceptionGateways();
   EXPECT_STREQ("", GetCurrentUDPMulticastInterfacesInfoText().Cstr());
}
