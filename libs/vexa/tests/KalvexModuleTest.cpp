#include <gtest/gtest.h>

#include "vexa/db/config/KalvexModule.h"

using namespace tessel;
using namespace vexa;

TEST(KalvexModule, DefaultArchiveHoldsOnlyTypeAndMode)
{
   KalvexModule m;
   m.SetName("proc");
   Message archive;
   ASSERT_EQ(B_NO_ERROR, m.SaveToArchive(archive));
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_KALVEX_MODULE, archive.what);
   int32 v = 0;
   EXPECT_TRUE(archive.FindInt32("mtype", 0, v).IsOK());
   EXPECT_EQ(0x701, v);
   EXPECT_TRUE(archive.FindInt32("mmode", 0, v).IsOK());
   EXPECT_EQ(1, v);
   for (const char * key : {"gm_ser", "gm_uid", "gm_txv", "gm_avp", "gm_mac", "gm_rxv"}) EXPECT_EQ(0u, archive.GetNumValuesInName(key)) << key;

   // Type and mode 0 are not written and come back as the defaults.
   m.SetModuleType(0);
   m.SetModuleMode(0);
   Message zero;
   ASSERT_EQ(B_NO_ERROR, m.SaveToArchive(zero));
   EXPECT_EQ(0u, zero.GetNumValuesInName("mtype"));
   EXPECT_EQ(0u, zero.GetNumValuesInName("mmode"));
   KalvexModule back;
   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(zero));
   EXPECT_EQ(0x701, back.GetModuleType());
   EXPECT_EQ(1, back.GetModuleMode());
}

TEST(KalvexModule, FullRoundTripAndTexts)
{
   KalvexModule m;
   m.SetName("io[1");
   m.SetModuleType(0x6);
   m.SetUnitID(2);
   m.SetSerialNumber(4711);
   (void) m.GetMACAddresses().AddTail("00:1c:2d:00:00:01");
   (void) m.GetMACAddresses().AddTail("00:1c:2d:00:00:02");
   m.SetTXVLanID(12);
   (void) m.GetRXVLanIDs().AddTail(3);
   (void) m.GetRXVLanIDs().AddTail(300);
   (void) m.GetRXVLanIDs().AddTail(0);
   m.SetAVBPortLocation(0x0103);
   m.SetComment("rack 2");

   Message archive;
   ASSERT_EQ(B_NO_ERROR, m.SaveToArchive(archive));
   KalvexModule back;
   (void) back.GetRXVLanIDs().AddTail(99);  // stale lists are replaced
   ASSERT_EQ(B_NO_ERROR, back.SetFromArchive(archive));
   EXPECT_TRUE(m.IsEqualTo(back));
   EXPECT_EQ(m.CalculateChecksum(), back.CalculateChecksum());
   EXPECT_EQ(0x0103, back.GetAVBPortLocation());
   EXPECT_EQ(3u, back.GetRXVLanIDs().GetNumItems());

   EXPECT_STREQ("KGP\t[io[1]] unit=[GPIO-3] TXVLan=[12] RXVLans=[3,0] I/O=[b4] [rack 2]", m.ToString().Cstr());
   EXPECT_STREQ("io[1/6/2/12/3,0/259", m.GetLikeness().Cstr());
   const String report = m.ToReportString();
   EXPECT_GE(report.IndexOf("Type:\tKGP\nUnit:\tGPIO-3\nTX VLan:\t12\nRX VLan:\t3,0\nLattix Port:\tb4\n"), 0) << report.Cstr();

   // Core matrices are not on the module network and core processors take their RX VLANs automatically.
   KalvexModule matrix;
   matrix.SetName("mx");
   matrix.SetModuleType(0x1000801);
   matrix.SetTXVLanID(12);
   (void) matrix.GetRXVLanIDs().AddTail(3);
   EXPECT_STREQ("KMX-2\t[mx] unit=[] TXVLan=[] RXVLans=[] I/O=[]", matrix.ToString().Cstr());
   EXPECT_STREQ("mx/16779265/-1///65535", matrix.GetLikeness().Cstr());
}

TEST(KalvexModule, LikenessIgnoresSerialAndMACsButChecksumDoesNot)
{
   KalvexModule a, b;
   a.SetName("p");
   b.SetName("p");
   b.SetSerialNumber(5);
   EXPECT_EQ(a.GetLikeness(), b.GetLikeness());
   EXPECT_FALSE(a.IsEqualTo(b));
   EXPECT_NE(a.CalculateChecksum(), b.CalculateChecksum());

   KalvexModule c;
   c.SetName("p");
   (void) c.GetMACAddresses().AddTail("aa");
   EXPECT_EQ(a.GetLikeness(), c.GetLikeness());
   EXPECT_FALSE(a.IsEqualTo(c));
   EXPECT_NE(a.CalculateChecksum(), c.CalculateChecksum());

   KalvexModule x, y;
   (void) x.GetRXVLanIDs().AddTail(3);
   (void) x.GetRXVLanIDs().AddTail(5);
   (void) y.GetRXVLanIDs().AddTail(5);
   (void) y.GetRXVLanIDs().AddTail(3);
   EXPECT_NE(x.CalculateChecksum(), y.CalculateChecksum());
   EXPECT_EQ(0u, KalvexModule().GetNumIOPorts(1));
}
