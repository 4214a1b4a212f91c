#include <gtest/gtest.h>

#include <vector>

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/PageControllers.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "GatewayTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

typedef PageIndexOffsets PIO;

// A cell that records every offset record it is sent.
class Cell : public IPageChangeSubscriber
{
public:
   virtual void PagesChanged(const PIO & o) override {got.push_back(o);}
   std::vector<PIO> got;
};

TEST(PageIndexOffsets, TextForm)
{
   EXPECT_EQ(PIO(-1, 2, 0).ToString(), "PIO i0=-1 i1=2 i2=0");
   EXPECT_EQ(PIO(0, 0, 1).ToString(), "PIO i0=0 i1=0 i2=1");
}

TEST(IndexedPageController, ShiftsEachPositionByItsIndexEntry)
{
   IndexedPageController c(PIO(1, 10, 0));
   Cell cells[4];
   for (uint32 p = 0; p < 4; p++) {c.SetRegistrationPosition(p); cells[p].SetPageController(&c);}

   c.UpdateSubscribers();   // no list yet: no page anywhere
   for (Cell & cell : cells) EXPECT_EQ(cell.got.back(), PIO(0, 0, 1));

   Queue<uint32> index;
   for (uint32 v : {5u, 6u, 7u}) (void) index.AddTail(v);
   EXPECT_TRUE(c.SetIndex(&index, 1));
   EXPECT_FALSE(c.SetIndex(&index, 1));
   EXPECT_EQ(cells[0].got.size(), 1u);   // setting the index sends nothing

   c.PagesChanged(PIO(100, 0, 0));        // the base from upstream
   EXPECT_EQ(cells[0].got.back(), PIO(106, 60, 0));
   EXPECT_EQ(cells[1].got.back(), PIO(107, 70, 0));
   EXPECT_EQ(cells[2].got.back(), PIO(0, 0, 1));   // past the end of the list
   EXPECT_EQ(cells[3].got.back(), PIO(0, 0, 1));

   Cell stranger;
   c.UpdateSubscriber(&stranger);
   EXPECT_TRUE(stranger.got.empty());

   // Registering again keeps one entry and takes the new position.
   c.SetRegistrationPosition(0);
   c.RegisterSubscriber(&cells[1]);
   c.UpdateSubscriber(&cells[1]);
   EXPECT_EQ(cells[1].got.back(), PIO(106, 60, 0));
}

TEST(IndexedPageController, ChainedBelowAnotherControllerAndDetachesOnDestruction)
{
   SimplePageController top;
   Cell cell;
   {
      IndexedPageController strip;   // step 0: the upstream offsets pass unchanged
      Queue<uint32> index;
      (void) index.AddTail(3);
      (void) strip.SetIndex(&index, 0);
      strip.SetPageController(&top);
      cell.SetPageController(&strip);
      top.PagesChanged(PIO(8, 9, 0));
      ASSERT_FALSE(cell.got.empty());
      EXPECT_EQ(cell.got.back(), PIO(8, 9, 0));
   }
   EXPECT_EQ(cell.GetPageController(), nullptr);
   top.PagesChanged(PIO(1, 1, 0));   // the strip is gone from the top controller too
}

TEST(SimplePageController, RelaysTheSameOffsetsToEverySubscriber)
{
   SimplePageController c;
   Cell a, b, loose;
   a.SetPageController(&c);
   b.SetPageController(&c);
   c.RegisterSubscriber(&a);   // twice: still one entry
   c.PagesChanged(PIO(4, 0, 0));
   c.PagesChanged(PIO(4, 0, 0));   // unchanged: told again
   EXPECT_EQ(a.got.size(), 2u);
   EXPECT_EQ(b.got.back(), PIO(4, 0, 0));

   c.UpdateSubscriber(&loose);     // any subscriber passed in is sent the offsets
   EXPECT_EQ(loose.got.size(), 1u);
   c.UpdateSubscriber(nullptr);    // everybody
   EXPECT_EQ(a.got.size(), 3u);
}

TEST(PageGroupPageController, FollowsThePageGroupAndTheLink)
{
   Ref<RecordingGateway> g(new RecordingGateway);
   g->result = B_NO_ERROR;
   g->connected = true;
   PageGroupPageController c(g.GetObjectPointer());
   Cell cell;
   cell.SetPageController(&c);

   c.SetPageGroupID(2, 0);
   c.SetPageGroupID(2, 0);   // unchanged: nothing
   ASSERT_EQ(g->CallsOf("add").size(), 1u);
   EXPECT_EQ(g->CallsOf("add")[0].addresses, std::vector<ControlPointAddress>({ControlPointAddress(CPT_PAGEGROUP, CPT_SIZE, 2, 0), ControlPointAddress(CPT_PAGEGROUP, CPT_POSITION, 2, 0)}));

   c.ControlPointValueUpdated(ControlPointAddress(CPT_PAGEGROUP, CPT_POSITION, 2, 0), Int(3));
   c.ControlPointValueUpdated(ControlPointAddress(CPT_PAGEGROUP, CPT_SIZE, 2, 0), Int(8));
   EXPECT_EQ(cell.got.back(), PIO(24, 0, 0));
   const size_t n = cell.got.size();
   c.ControlPointValueUpdated(ControlPointAddress(CPT_PAGEGROUP, CPT_SIZE, 2, 0), Int(8));      // equal
   c.ControlPointValueUpdated(ControlPointAddress(CPT_PAGEGROUP, CPT_SIZE, 3, 0), Int(5));      // other type
   c.ControlPointValueUpdated(ControlPointAddress(CPT_PAGEGROUP, CPT_LEVEL, 2, 0), Int(5));     // other parameter
   EXPECT_EQ(cell.got.size(), n);

   g->connected = false;
   c.MixerGatewayConnectionStateChanged();
   EXPECT_EQ(cell.got.back(), PIO(24, 0, 1));

   c.SetPageGroupID(2, 1);
   ASSERT_EQ(g->CallsOf("remove").size(), 2u);   // the first change also let go of the initial group
   EXPECT_EQ(g->CallsOf("remove")[1].addresses, std::vector<ControlPointAddress>({ControlPointAddress(CPT_PAGEGROUP, CPT_SIZE, 2, 0), ControlPointAddress(CPT_PAGEGROUP, CPT_POSITION, 2, 0)}));
   EXPECT_EQ(g->CallsOf("add").size(), 2u);

   PageGroupPageController alone;
   Cell other;
   other.SetPageController(&alone);
   alone.UpdateSubscribers();
   EXPECT_EQ(other.got.back(), PIO(0, 0, 1));
   alone.UpdateSubscriber(nullptr);   // does nothing
   EXPECT_EQ(other.got.size(), 1u);
}

} // namespace
