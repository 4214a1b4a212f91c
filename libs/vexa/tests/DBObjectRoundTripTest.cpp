// Every record class, table-driven: its archive restores to an equal record
// with the same checksum and archives again to the same Message; foreign and
// damaged archives are handled without a crash.

#include <gtest/gtest.h>

#include <memory>

#include "tessel/message/Message.h"
#include "vexa/tests/DBObjectTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

class DBObjectRoundTrip : public testing::TestWithParam<DBObjectSample> {};

MessageRef Archive(const VexaDBObject & o)
{
   MessageRef msg = GetMessageFromPool();
   EXPECT_TRUE(o.SaveToArchive(*msg).IsOK()) << o.GetClassName();
   return msg;
}

TEST_P(DBObjectRoundTrip, FilledRecordRestoresEqualWithTheSameChecksum)
{
   const DBObjectSample & s = GetParam();
   std::unique_ptr<VexaDBObject> filled(s.makeFilled());
   EXPECT_STREQ(filled->GetClassName(), s.className);
   EXPECT_EQ(filled->GetTypeCode(), s.typeCode);

   MessageRef msg = Archive(*filled);
   EXPECT_EQ(msg->what, s.typeCode);

   // Restore into a default record and into a second filled one: whatever
   // the target held before, the result is the archived record.
   std::unique_ptr<VexaDBObject> a(s.makeDefault()), b(s.makeFilled());
   b->SetName("something else");
   for (VexaDBObject * r : {a.get(), b.get()})
   {
      ASSERT_TRUE(r->SetFromArchive(*msg).IsOK());
      EXPECT_TRUE(r->IsEqualTo(*filled)) << r->ToString().Cstr() << "\n" << filled->ToString().Cstr();
      EXPECT_TRUE(filled->IsEqualTo(*r));
      EXPECT_EQ(r->CalculateChecksum(), filled->CalculateChecksum());
      EXPECT_EQ(*Archive(*r), *msg);
      EXPECT_EQ(r->ToString(), filled->ToString());
      EXPECT_EQ(r->ToReportString(), filled->ToReportString());
   }

   // A filled record differs from a default one.
   std::unique_ptr<VexaDBObject> def(s.makeDefault());
   EXPECT_FALSE(def->IsEqualTo(*filled));
}

TEST_P(DBObjectRoundTrip, DefaultRecordRestoresFromItsArchiveAndFromWhatCodeZero)
{
   const DBObjectSample & s = GetParam();
   std::unique_ptr<VexaDBObject> def(s.makeDefault());
   MessageRef msg = Archive(*def);

   std::unique_ptr<VexaDBObject> r(s.makeFilled());
   ASSERT_TRUE(r->SetFromArchive(*msg).IsOK());
   EXPECT_TRUE(r->IsEqualTo(*def));
   EXPECT_EQ(r->CalculateChecksum(), def->CalculateChecksum());

   // The base fields alone: the attribution items for types that keep it,
   // nothing for the others.
   EXPECT_EQ(msg->GetNumValuesInName("o_cdate"), def->KeepsAttribution() ? 2u : 0u);
   EXPECT_EQ(msg->GetNumValuesInName("o_cname"), def->KeepsAttribution() ? 2u : 0u);
   for (const char * key : {"o_name", "o_cmt", "o_per", "o_uc", "o_ic"}) EXPECT_EQ(msg->GetNumValuesInName(key), 0u) << key;

   // What-code 0 is accepted by every record type.
   std::unique_ptr<VexaDBObject> filled(s.makeFilled());
   msg->what = 0;
   std::unique_ptr<VexaDBObject> z(s.makeDefault());
   EXPECT_TRUE(Archive(*filled)->what == s.typeCode);
   MessageRef filledMsg = Archive(*filled);
   filledMsg->what = 0;
   ASSERT_TRUE(z->SetFromArchive(*filledMsg).IsOK());
   EXPECT_TRUE(z->IsEqualTo(*filled));
}

// Restoring the archive of any other record type is refused and changes nothing.
TEST_P(DBObjectRoundTrip, ForeignArchiveIsRefusedAndLeavesTheRecordUnchanged)
{
   const DBObjectSample & s = GetParam();
   for (const DBObjectSample & other : GetDBObjectSamples())
   {
      if (other.typeCode == s.typeCode) continue;
      std::unique_ptr<VexaDBObject> foreign(other.makeFilled());
      MessageRef msg = Archive(*foreign);

      std::unique_ptr<VexaDBObject> r(s.makeFilled());
      std::unique_ptr<VexaDBObject> before(s.copy(*r));
      const uint32 sumBefore = r->CalculateChecksum();
      MessageRef archiveBefore = Archive(*r);
      EXPECT_EQ(r->SetFromArchive(*msg), B_ERROR) << s.className << " from " << other.className;
      EXPECT_TRUE(r->IsEqualTo(*before));
      EXPECT_EQ(r->CalculateChecksum(), sumBefore);
      EXPECT_EQ(*Archive(*r), *archiveBefore);
      EXPECT_FALSE(r->IsEqualTo(*foreign));
   }
}

// Every field of the archive replaced by an item of another type, or cut
// to its first item: the restore must not crash, and what it gives must
// archive again.
TEST_P(DBObjectRoundTrip, MistypedAndShortFieldsDoNotCrash)
{
   const DBObjectSample & s = GetParam();
   std::unique_ptr<VexaDBObject> filled(s.makeFilled());
   MessageRef msg = Archive(*filled);

   for (MessageFieldNameIterator it(*msg); it.HasData(); it++)
   {
      const String name = it.GetFieldName();
      for (int variant = 0; variant < 4; variant++)
      {
         Message damaged(*msg);
         (void) damaged.RemoveName(name);
         switch(variant)
         {
            case 0: break;                                                  // missing
            case 1: (void) damaged.AddInt16(name, 5); break;                // wrong type
            case 2: (void) damaged.AddString(name, "x"); break;             // wrong type
            case 3: (void) damaged.AddMessage(name, GetMessageFromPool(0x63736935)); break;  // empty nested message
         }
         std::unique_ptr<VexaDBObject> r(s.makeDefault());
         EXPECT_TRUE(r->SetFromArchive(damaged).IsOK()) << s.className << " field " << name.Cstr() << " variant " << variant;
         Message again;
         EXPECT_TRUE(r->SaveToArchive(again).IsOK());
         (void) r->CalculateChecksum();
         (void) r->ToString();
         (void) r->ToReportString();
      }
   }
}

// A copy is an independent equal record: changing the copy leaves the source as it was.
TEST_P(DBObjectRoundTrip, CopyIsEqualAndIndependent)
{
   const DBObjectSample & s = GetParam();
   VexaDBObjectRef a(s.makeFilled());
   VexaDBObjectRef b(s.copy(*a));
   EXPECT_TRUE(b->IsEqualTo(*a));
   const uint32 sum = a->CalculateChecksum();
   b->SetName("changed");
   EXPECT_FALSE(b->IsEqualTo(*a));
   EXPECT_EQ(a->CalculateChecksum(), sum);
   EXPECT_EQ(a->GetName(), "Name [1] %1");
}

std::string SampleName(const testing::TestParamInfo<DBObjectSample> & info)
{
   return info.param.className;
}

INSTANTIATE_TEST_SUITE_P(AllRecordTypes, DBObjectRoundTrip, testing::ValuesIn(GetDBObjectSamples()), SampleName);

// The codes are stored in every project file: pin them as literals.
TEST(DBObjectTypeCodes, MatchTheStoredCodes)
{
   const struct {uint32 code; const char * chars;} table[] = {
      {VEXA_DBOBJECT_TYPE_CUE_LIST, "dbob"}, {VEXA_DBOBJECT_TYPE_CUE_ENTRY, "dboc"}, {VEXA_DBOBJECT_TYPE_CUE, "dbod"},
      {VEXA_DBOBJECT_TYPE_SUBCUE_HEADER, "dboe"}, {VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY, "dbof"}, {VEXA_DBOBJECT_TYPE_VOXFIELD, "dbog"},
      {VEXA_DBOBJECT_TYPE_SPACE_NODE, "dboh"}, {VEXA_DBOBJECT_TYPE_TRISET, "dboi"}, {VEXA_DBOBJECT_TYPE_TRAJECTORY, "dboj"},
      {VEXA_DBOBJECT_TYPE_TRAJECTORY_NODE, "dbok"}, {VEXA_DBOBJECT_TYPE_PARAMETER_SET, "dbol"}, {VEXA_DBOBJECT_TYPE_CHANNEL_SET, "dbom"},
      {VEXA_DBOBJECT_TYPE_SPACE_LINK, "dboo"}, {VEXA_DBOBJECT_TYPE_STUB, "dbop"}, {VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_HEADER, "dboq"},
      {VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_DATA, "dbor"}, {VEXA_DBOBJECT_TYPE_LOG_ENTRY, "dbos"}, {VEXA_DBOBJECT_TYPE_KEY_MAPPING, "dbot"},
      {VEXA_DBOBJECT_TYPE_DRIVE_INFO, "dbow"}, {VEXA_DBOBJECT_TYPE_SPACE_PIC, "dbox"}, {VEXA_DBOBJECT_TYPE_SUPPORT_FILE_HEADER, "dboy"},
      {VEXA_DBOBJECT_TYPE_ACCESS_POLICY_HEADER, "dboz"}, {VEXA_DBOBJECT_TYPE_ACCESS_POLICY_DATA, "dbo{"}, {VEXA_DBOBJECT_TYPE_CHAT_ENTRY, "dbo|"},
      {VEXA_DBOBJECT_TYPE_KALVEX_CONFIG, "dbo}"}, {VEXA_DBOBJECT_TYPE_KALVEX_VENUE, "dbo~"},
   };
   for (const auto & t : table)
   {
      const uint32 expected = (uint32(uint8(t.chars[0])) << 24) | (uint32(uint8(t.chars[1])) << 16) | (uint32(uint8(t.chars[2])) << 8) | uint32(uint8(t.chars[3]));
      EXPECT_EQ(t.code, expected) << t.chars;
   }
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_KALVEX_MODULE, 0x64626F7Fu);
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_KALVEX_IO_POINT, 0x64626F80u);
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_MARKUP, 0x64626F81u);
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_KALVEX_ALIAS, 0x64626F82u);
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_KALVEX_AVB_CHANNEL, 0x64626F83u);
   EXPECT_EQ(VEXA_DBOBJECT_TYPE_KALVEX_EVENT_TRIGGER, 0x64626F84u);
}

} // namespace
