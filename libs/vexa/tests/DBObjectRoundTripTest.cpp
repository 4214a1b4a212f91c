// Every record class, table-driven: its archive restores to an equal record
// with the same checksum and archives again to the same Message; foreign and
// damaged archives are handled without a crash.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The flattened archive cut at every length, as a damaged file or a short
// read gives it: whatever still decodes restores without a crash, and a
// restore that succeeds gives a record that archives again.
TEST_P(DBObjectRoundTrip, TruncatedArchivesDoNotCrash)
{
   const DBObjectSample & s = GetParam();
   std::unique_ptr<VexaDBObject> filled(s.makeFilled());
   MessageRef msg = Archive(*filled);
   std::vector<uint8> flat(msg->FlattenedSize());
   msg->Flatten(flat.data());
   for (uint32 cut = 0; cut < flat.size(); cut++)
   {
      Message damaged;
      if (damaged.Unflatten(flat.data(), cut).IsError()) continue;
      std::unique_ptr<VexaDBObject> r(s.makeDefault());
      if (r->SetFromArchive(damaged).IsError()) continue;
      Message again;
      EXPECT_TRUE(r->SaveToArchive(again).IsOK()) << s.className << " cut at " << cut;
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

// The stored format of a record with every field set: each field's name,
// type code and item count, in the order written. Project files and peers
// depend on every letter of it.
TEST(DBObjectArchiveFormat, FilledRecordsWriteTheirFieldsInOrder)
{
   const std::map<std::string, std::string> expected = {
      {"VexaCueList", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 "},
      {"VexaCue", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 c_flags:LONGx1 c_tlch:CSTRx1 "},
      {"VexaCueEntry", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 ce_cueid:LONGx1 ce_timestamp:LONGx1 ce_afid:LONGx1 ce_delay:LONGx1 ce_trig:LONGx1 ce_ard:BOOLx1 ce_tft:BOOLx1 "},
      {"VexaSubcueHeader", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 sc_tstr:CSTRx1 sc_type:LONGx1 "},
      {"VexaSubcueEntry", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 se_scid:LONGx1 se_wtso:SHRTx1 se_wt:FLOTx1 "},
      {"VexaSubcueTypeHeader", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 sth_cat:CSTRx1 sth_dow:FLOTx1 "},
      {"VexaSubcueTypeData", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 cps_ps:LONGx2 cps_cs:MSGGx1 "},
      {"VexaChannelSet", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 cs_cat:MSGGx1 cs_allow:LONGx2 cs_ranges:LONGx1 "},
      {"VexaParameterSet", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 ps_sets:MSGGx2 "},
      {"VexaAccessPolicyHeader", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 aph_pw:CSTRx1 aph_df:BOOLx1 aph_pr:FLOTx1 "},
      {"VexaAccessPolicyData", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 apd_gb:LLNGx1 apd_db:LLNGx1 apd_r22:csi5x2 apd_r0:csi5x2 "},
      {"VexaVoxfield", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 "},
      {"VexaSpaceNode", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 sn_atn:FLOTx1 sn_pos:BPNTx1 sn_type:LONGx1 sn_ocat:SHRTx1 sn_out:SHRTx1 "},
      {"VexaSpaceLink", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 sl_trg:LONGx1 sl_wgt:FLOTx1 "},
      {"VexaTriset", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 ts_n:LONGx3 "},
      {"VexaSpacePic", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 sp_rect:RECTx1 sp_pic:RAWTx1 sp_zpos:LONGx1 sp_lock:BOOLx1 sp_opct:FLOTx1 "},
      {"VexaTrajectory", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 "},
      {"VexaTrajectoryNode", "o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 n:LLNGx1 p:BPNTx1 cmd:CSTRx1 sp:LONGx1 d:FLOTx3 "},
      {"VexaLogEntry", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 le_snm:CSTRx1 le_msn:LONGx1 le_ssn:LONGx1 le_scl:LONGx1 le_sev:BYTEx1 "},
      {"VexaChatEntry", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 ce_s:CSTRx1 ce_uk:LLNGx1 "},
      {"VexaKeyMapping", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 km_act:LONGx1 km_typ:LONGx1 km_id:LONGx1 km_key:LONGx1 km_state:LONGx1 km_cn:CSTRx1 "},
      {"VexaSupportFileHeader", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 sf_inld:MSGGx1 sf_dts:CSTRx1 sf_des:CSTRx1 sf_h:LONGx1 "},
      {"VexaMarkup", "o_cdate:LLNGx2 o_cname:CSTRx2 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 mu_bm:RAWTx1 mu_i:SHRTx3 "},
      {"VexaDriveInfo", "di_s:LLNGx3 o_name:CSTRx1 o_cmt:CSTRx1 o_uc:LONGx1 o_ic:LONGx1 o_per:LONGx1 di_mp:CSTRx1 di_st:CSTRx1 di_ft:CSTRx1 "},
   };
   for (const DBObjectSample & s : GetDBObjectSamples())
   {
      std::unique_ptr<VexaDBObject> filled(s.makeFilled());
      MessageRef msg = Archive(*filled);
      std::string fields;
      for (MessageFieldNameIterator it(*msg); it.HasData(); it++)
      {
         const uint32 tc = it.GetField().TypeCode();
         const char code[5] = {char(tc >> 24), char(tc >> 16), char(tc >> 8), char(tc), 0};
         fields += std::string(it.GetFieldName().Cstr()) + ":" + code + "x" + std::to_string(msg->GetNumValuesInName(it.GetFieldName())) + " ";
      }
      ASSERT_EQ(expected.count(s.className), 1u) << s.className;
      EXPECT_EQ(fields, expected.at(s.className)) << s.className;
   }
   EXPECT_EQ(expected.size(), GetDBObjectSamples().size());
}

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
