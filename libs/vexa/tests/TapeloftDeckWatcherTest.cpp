#include <gtest/gtest.h>

#include "vexa/automation/TapeloftDeckWatcher.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

class CountingHolder : public TapeloftDeckWatcherHolder
{
public:
   explicit CountingHolder(TapeloftDeckWatcherTable * r) : TapeloftDeckWatcherHolder(r) {/* empty */}
   int updates = 0;
   virtual void TapeloftDeckDataUpdated() override {updates++;}
};

ControlPointValue Media(const TapeloftDeckData & d)
{
   MessageRef m = GetMessageFromPool();
   EXPECT_TRUE(d.SaveToArchive(*m.GetObjectPointer()).IsOK());
   ControlPointValue v;
   v.SetValueMessage(m);
   return v;
}

TEST(TapeloftDeckWatcher, HoldersShareOneWatcherAndSubscription)
{
   Ref<RecordingGateway> g(new RecordingGateway);
   TapeloftDeckWatcherTable registry;
   {
      CountingHolder a(&registry), b(&registry);
      a.SetTapeloftDeckID(2, 5, g.GetObjectPointer());
      b.SetTapeloftDeckID(2, 5, g.GetObjectPointer());
      ASSERT_NE(a.GetWatcher(), nullptr);
      EXPECT_EQ(a.GetWatcher(), b.GetWatcher());
      ASSERT_EQ(registry.GetNumItems(), 1u);
      EXPECT_TRUE(registry.ContainsKey(0x00020005u));
      const std::vector<GatewayCall> adds = g->CallsOf("add");
      ASSERT_EQ(adds.size(), 1u);
      EXPECT_EQ(adds[0].addresses, std::vector<ControlPointAddress>({ControlPointAddress(CPT_TAPELOFT, CPT_DECK, CPT_MEDIA, 2, 5)}));

      // The same deck again changes nothing, whatever the gateway.
      const RefCountableTapeloftDeckWatcher * w = a.GetWatcher();
      a.SetTapeloftDeckID(2, 5, nullptr);
      EXPECT_EQ(a.GetWatcher(), w);

      // A media value reaches both; other addresses are ignored.
      TapeloftDeckWatcher * ww = const_cast<RefCountableTapeloftDeckWatcher *>(w);
      TapeloftDeckData d;
      d._deckPlayOffset = 1234;
      ww->ControlPointValueUpdated(ControlPointAddress(CPT_TAPELOFT, CPT_DECK, CPT_POSITION, 2, 5), Media(d));
      EXPECT_EQ(a.updates, 0);
      EXPECT_FALSE(w->HasData());
      ww->ControlPointValueUpdated(w->GetMediaAddress(), Media(d));
      EXPECT_EQ(a.updates, 1);
      EXPECT_EQ(b.updates, 1);
      EXPECT_TRUE(w->HasData());
      EXPECT_EQ(b.GetDeckData()._deckPlayOffset, 1234);

      // A value without a message empties the deck and still tells the holders.
      ww->ControlPointValueUpdated(w->GetMediaAddress(), ControlPointValue());
      EXPECT_EQ(a.updates, 2);
      EXPECT_EQ(b.GetDeckData()._deckPlayOffset, 0);

      // A connection change forgets the data quietly.
      ww->ControlPointValueUpdated(w->GetMediaAddress(), Media(d));
      ww->MixerGatewayConnectionStateChanged();
      EXPECT_FALSE(w->HasData());
      EXPECT_EQ(b.GetDeckData()._deckPlayOffset, 0);
      EXPECT_EQ(a.updates, 3);

      // The first holder moves on; the watcher stays for the second.
      a.SetTapeloftDeckID(2, 6, g.GetObjectPointer());
      EXPECT_EQ(registry.GetNumItems(), 2u);
      EXPECT_EQ(b.GetWatcher(), w);
      b.SetTapeloftDeckID(-1, -1, nullptr);
      EXPECT_EQ(b.GetWatcher(), nullptr);
      EXPECT_EQ(registry.GetNumItems(), 1u);
      EXPECT_FALSE(registry.ContainsKey(0x00020005u));
   }
   EXPECT_TRUE(registry.IsEmpty());

   // Without a registry every holder has its own watcher.
   CountingHolder c(nullptr), d(nullptr);
   c.SetTapeloftDeckID(0, 1, g.GetObjectPointer());
   d.SetTapeloftDeckID(0, 1, g.GetObjectPointer());
   EXPECT_NE(c.GetWatcher(), d.GetWatcher());
}

} // namespace
