#include <gtest/gtest.h>

#include "vexa/db/config/KalvexProcessingMapOrder.h"

using namespace tessel;
using namespace vexa;

static KalvexIOPoint P(const char * channel, uint16 location = 0x0000, uint32 type = 1)
{
   KalvexIOPoint p;
   p.SetChannel(channel);
   p.SetProcessingLocation(location);
   p.SetIOType(type);
   return p;
}

class ProcessingMapOrder : public testing::Test
{
protected:
   void SetUp() override
   {
      KalvexModule m;
      m.SetName("io");   m.SetModuleType(0x20202);   (void) _config.PutModule(m);
      m.SetName("kcu");  m.SetModuleType(0x701);     (void) _config.PutModule(m);
      m.SetName("mx");   m.SetModuleType(0x1000801); (void) _config.PutModule(m);
      m.SetName("S2.io"); m.SetModuleType(0x20202);  (void) _config.PutExternalModule(m);
   }
   KalvexConfig _config;
};

TEST_F(ProcessingMapOrder, ByAVBChannel)
{
   const struct {const char * a; const char * b; int expected;} cases[] = {
      {"io.Input-9", "io.Input-10", -1},       // numbers, not text
      {"io.Input-3", "S2.io.Input-1", -1},     // the local system first
      {"S2.io.Input-1", "io.Input-3", 1},
      {"io.Input-1", "kcu.Output-5", 1},       // processing family first, whatever the names
      {"zz.Input-1", "mx.Input-1", 1},
      {"io.Input-2", "io.Output-2", 0},        // category takes no part
      {"nodot", "io.Input-1", 0},
      {"io.Input-1", "nodot", 0},
      {"ab.Input-1", "b.Input-1", -1},         // unknown modules: by name
      {"a.Input-5", "ab.Input-1", -1},
   };
   for (const auto & c : cases)
   {
      const KalvexIOPoint a = P(c.a), b = P(c.b);
      EXPECT_EQ(c.expected, CompareIOPointsByAVBChannel(&a, &b, _config)) << c.a << " vs " << c.b;
   }
}

TEST_F(ProcessingMapOrder, ByProcessorThenChannel)
{
   const KalvexIOPoint p1 = P("zz.Input-9", 0x0000), p3 = P("io.Input-1", 0x0200), none = P("io.Input-1", 0xFFFF);
   const KalvexIOPoint p1b = P("aa.Input-1", 0x0000);
   EXPECT_EQ(-1, CompareIOPointsByProcessorAndAVBChannel(&p1, &p3, _config));
   EXPECT_EQ(-1, CompareIOPointsByProcessorAndAVBChannel(&p3, &none, _config));
   EXPECT_EQ(1, CompareIOPointsByProcessorAndAVBChannel(nullptr, &none, _config));
   EXPECT_EQ(0, CompareIOPointsByProcessorAndAVBChannel(nullptr, nullptr, _config));
   EXPECT_EQ(1, CompareIOPointsByProcessorAndAVBChannel(&p1, &p1b, _config));

   // Through the table sort: by processor, then by channel, null last.
   Hashtable<int32, const KalvexIOPoint *> table;
   (void) table.Put(1, nullptr);
   (void) table.Put(2, &none);
   (void) table.Put(3, &p3);
   (void) table.Put(4, &p1);
   (void) table.Put(5, &p1b);
   table.SortByValue(IOPointProcessorAndAVBChannelOrder(), &_config);
   String order;
   for (HashtableIterator<int32, const KalvexIOPoint *> iter(table); iter.HasData(); iter++) order += String("%1").Arg(iter.GetKey());
   EXPECT_STREQ("54321", order.Cstr());

   // Names that do not split keep their order.
   const KalvexIOPoint x = P("x"), y = P("y"), z = P("z");
   Hashtable<int32, const KalvexIOPoint *> odd;
   (void) odd.Put(3, &x);
   (void) odd.Put(1, &y);
   (void) odd.Put(2, &z);
   odd.SortByValue(IOPointAVBChannelOrder(), &_config);
   EXPECT_EQ(3, *odd.GetFirstKey());
}

TEST(CategoryAndIndex, KeyOrder)
{
   Hashtable<CategoryAndIndex, int> t;
   (void) t.Put(CategoryAndIndex((int16) 0x800B, 0), 1);
   (void) t.Put(CategoryAndIndex((int16) 0x800A, 2), 2);
   (void) t.Put(CategoryAndIndex((int16) 0x800A, -1), 3);
   (void) t.Put(CategoryAndIndex((int16) 0x800A, 0), 4);
   t.SortByKey();
   String order;
   for (HashtableIterator<CategoryAndIndex, int> iter(t); iter.HasData(); iter++) order += String("%1").Arg(iter.GetValue());
   EXPECT_STREQ("3421", order.Cstr());
   EXPECT_TRUE(CategoryAndIndex((int16) 0x800A, 0).IsChannel());
   EXPECT_FALSE(CategoryAndIndex().IsChannel());
}
