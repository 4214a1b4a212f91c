#include <gtest/gtest.h>

#include "vexa/controlpoints/CallbackRecord.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

const ControlPointAddress ADDR(-32700, 3);

CallbackRecordRef NewRecord(const ControlPointAddress & a)
{
   CallbackRecordRef r = GetCallbackRecordFromPool(a, nullptr, nullptr, true);
   EXPECT_TRUE(r.GetObjectPointer() != nullptr);
   return r;
}

TEST(CallbackRecord, NewSubscriberGetsTheValueOnlyOnceThereIsOne)
{
   CallbackRecordRef r = NewRecord(ADDR);
   RecordingSubscriber early, late;
   ASSERT_TRUE(r->AddMixerSubscriber(&early, nullptr, nullptr).IsOK());
   EXPECT_TRUE(early.updates.empty());

   r->SetValue(Int(5));
   ASSERT_TRUE(r->AddMixerSubscriber(&late, nullptr, nullptr).IsOK());
   ASSERT_EQ(late.updates.size(), 1u);   // before AddMixerSubscriber returned
   EXPECT_EQ(late.updates[0].address, ADDR);
   EXPECT_EQ(late.updates[0].value, Int(5));
   EXPECT_TRUE(early.updates.empty());
}

TEST(CallbackRecord, SubscriptionsAreCounted)
{
   CallbackRecordRef r = NewRecord(ADDR);
   RecordingSubscriber s;
   ASSERT_TRUE(r->AddMixerSubscriber(&s, nullptr, nullptr).IsOK());
   ASSERT_TRUE(r->AddMixerSubscriber(&s, nullptr, nullptr).IsOK());
   EXPECT_TRUE(r->RemoveMixerSubscriber(&s).IsOK());
   EXPECT_TRUE(r->HasSubscriber(&s));
   EXPECT_TRUE(r->RemoveMixerSubscriber(&s).IsOK());
   EXPECT_FALSE(r->HasSubscriber(&s));
   EXPECT_EQ(r->RemoveMixerSubscriber(&s), B_ERROR);
}

TEST(CallbackRecord, UpdateSkipsTheExceptedSubscriberAndNotesBatchReceivers)
{
   CallbackRecordRef r = NewRecord(ADDR);
   RecordingSubscriber a, b, c;
   SubscriberSet group, pending;
   (void) group.PutWithDefault(&b);
   for (RecordingSubscriber * s : {&a, &b, &c}) ASSERT_TRUE(r->AddMixerSubscriber(s, nullptr, nullptr).IsOK());

   r->SetValue(Int(9));
   r->CallbackRecordControlPointValueUpdated(&a, &group, &pending);
   EXPECT_TRUE(a.updates.empty());
   EXPECT_EQ(b.updates.size(), 1u);
   EXPECT_EQ(c.updates.size(), 1u);
   EXPECT_TRUE(pending.ContainsKey(&b));
   EXPECT_FALSE(pending.ContainsKey(&c));
}

// A subscriber that drops its subscription while it is being told.
class LeavingSubscriber : public RecordingSubscriber
{
public:
   CallbackRecord * record = nullptr;
   virtual void ControlPointValueUpdated(const ControlPointAddress & a, const ControlPointValue & v) override
   {
      RecordingSubscriber::ControlPointValueUpdated(a, v);
      (void) record->RemoveMixerSubscriber(this);
   }
};

TEST(CallbackRecord, ReceiverMayUnsubscribeDuringItsCall)
{
   CallbackRecordRef r = NewRecord(ADDR);
   LeavingSubscriber leaving;
   leaving.record = r.GetObjectPointer();
   RecordingSubscriber stays;
   ASSERT_TRUE(r->AddMixerSubscriber(&leaving, nullptr, nullptr).IsOK());
   ASSERT_TRUE(r->AddMixerSubscriber(&stays, nullptr, nullptr).IsOK());
   r->SetValue(Int(1));
   r->CallbackRecordControlPointValueUpdated(nullptr, nullptr, nullptr);
   EXPECT_EQ(leaving.updates.size(), 1u);
   EXPECT_EQ(stays.updates.size(), 1u);
   EXPECT_FALSE(r->HasSubscriber(&leaving));
}

TEST(CallbackRecord, PooledRecordComesBackEmpty)
{
   RecordingSubscriber s;
   {
      CallbackRecordRef r = NewRecord(ADDR);
      r->SetValue(Int(3));
      ASSERT_TRUE(r->AddMixerSubscriber(&s, nullptr, nullptr).IsOK());
   }
   CallbackRecordRef again = NewRecord(ControlPointAddress(-32700, 4));
   EXPECT_FALSE(again->HasValue());
   EXPECT_FALSE(again->HasSubscribers());
   EXPECT_EQ(again->GetAddress(), ControlPointAddress(-32700, 4));
}

TEST(CallbackRecord, SyntheticAddressesShowTheServerValueWithSynthesisOff)
{
   // System TimeBase is computed on the client when synthesis is on; with it
   // off its record is a plain one that subscribes at the server.
   const CallbackRecordRef r = GetCallbackRecordFromPool(ControlPointAddress(CPT_SYSTEM, CPT_TIMEBASE), nullptr, nullptr, false);
   ASSERT_TRUE(r.GetObjectPointer() != nullptr);
   EXPECT_TRUE(r->NeedsDownstreamSubscription());
   EXPECT_TRUE(r->PassSetDownstream(Int(1)));
}

TEST(CallbackRecordListAddressSet, ViewsTheRecordsOfAQueue)
{
   const CallbackRecordListAddressSet none;
   EXPECT_EQ(none.GetSize(), 0u);
   EXPECT_EQ(none.GetFirstAddress(), ControlPointAddress());
   EXPECT_EQ(none.GetLastAddress(), ControlPointAddress());
   EXPECT_EQ(none.CalculateChecksum(), 0x63736931u);
   EXPECT_TRUE(WalkAddresses(none).empty());

   Queue<CallbackRecordRef> records;
   const ControlPointAddress b(-32700, 4), c(-32690, 1, 2);
   (void) records.AddTail(NewRecord(ADDR));
   (void) records.AddTail(NewRecord(b));
   (void) records.AddTail(NewRecord(c));
   const CallbackRecordListAddressSet view(&records);
   EXPECT_EQ(view.GetSize(), 3u);
   EXPECT_EQ(view.GetFirstAddress(), ADDR);
   EXPECT_EQ(view.GetLastAddress(), c);
   EXPECT_EQ(WalkAddresses(view), std::vector<ControlPointAddress>({ADDR, b, c}));
   EXPECT_EQ(view.CalculateChecksum(), 0x63736931u + ADDR.CalculateChecksum() + b.CalculateChecksum() + c.CalculateChecksum());

   // Its archive reads back as a list of the same addresses.
   Message archive;
   ASSERT_TRUE(view.SaveToArchive(archive).IsOK());
   ListAddressSet list;
   ASSERT_TRUE(list.SetFromArchive(archive).IsOK());
   EXPECT_EQ(WalkAddresses(list), WalkAddresses(view));
   CallbackRecordListAddressSet restored;
   EXPECT_EQ(restored.SetFromArchive(archive), B_ERROR);
}

} // namespace
