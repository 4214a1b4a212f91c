#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "tessel/util/Directory.h"
#include "vexa/db/PolicyPassword.h"
#include "vexa/db/VexaAccessPolicy.h"
#include "vexa/tests/DBObjectTestSupport.h"
#include "SettingsHomeTest.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

IndexedBlockAddressSet Pattern(int16 category, int16 low, int16 high)
{
   IndexedBlockAddressSet s;
   (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(category, category)));
   (void) s.GetSlots().AddTail(IndexRangeSet(IndexRange(low, high)));
   return s;
}

VexaAccessPolicyData::RangeList List(std::initializer_list<IndexedBlockAddressSet> sets)
{
   VexaAccessPolicyData::RangeList list;
   for (const auto & s : sets) (void) list.AddTail(s);
   return list;
}

TEST(VexaAccessPolicyData, DefaultArchivesNoFieldOfItsOwn)
{
   VexaAccessPolicyData d;
   EXPECT_EQ(GetDBObjectArchive(d)->GetNumNames(), 0u);
   d.SetGrantBits(5);
   (void) d.GetRanges().Put(3, List({Pattern(-32758, 0, 1)}));
   ASSERT_TRUE(d.SetFromArchive(Message()).IsOK());
   EXPECT_EQ(d.GetGrantBits(), 0u);
   EXPECT_EQ(d.GetRanges().GetNumItems(), 0u);
}

TEST(VexaAccessPolicyData, EmptyRangeListIsNotWrittenAndDisappears)
{
   VexaAccessPolicyData d, back;
   (void) d.GetRanges().Put(5, VexaAccessPolicyData::RangeList());
   MessageRef msg = GetDBObjectArchive(d);
   EXPECT_EQ(msg->GetNumNames(), 0u);
   ASSERT_TRUE(back.SetFromArchive(*msg).IsOK());
   EXPECT_EQ(back.GetRanges().GetNumItems(), 0u);
   EXPECT_FALSE(back.IsEqualTo(d));   // the empty entry was there before
}

TEST(VexaAccessPolicyData, EntryOrderDoesNotMatterButPatternOrderDoes)
{
   const IndexedBlockAddressSet x = Pattern(-32758, 0, 3), y = Pattern(-32758, 5, 5);
   VexaAccessPolicyData a, b;
   (void) a.GetRanges().Put(0, List({x, y}));
   (void) a.GetRanges().Put(22, List({y}));
   (void) b.GetRanges().Put(22, List({y}));
   (void) b.GetRanges().Put(0, List({x, y}));
   EXPECT_TRUE(a.IsEqualTo(b));
   EXPECT_TRUE(a == b);
   EXPECT_EQ(a.CalculateChecksum(), b.CalculateChecksum());
   (void) b.GetRanges().Put(0, List({y, x}));
   EXPECT_FALSE(a.IsEqualTo(b));
}

// Which fields are taken as ranges, and for which permission.
TEST(VexaAccessPolicyData, RangeFieldNames)
{
   const IndexedBlockAddressSet x = Pattern(-32758, 0, 3);
   const uint32 n = x.FlattenedSize();
   std::vector<uint8> bytes(n);
   x.Flatten(bytes.data());

   const struct {const char * name; int64 permission;} table[] = {
      {"apd_r", 0}, {"apd_rx", 0}, {"apd_r17", 17}, {"apd_r7x", 7}, {"apd_r99999999999", 0xFFFFFFFF},
      {"apd_", -1}, {"apd_q3", -1}, {"xapd_r3", -1},
   };
   for (const auto & t : table)
   {
      Message m;
      ASSERT_TRUE(m.AddData(t.name, INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, bytes.data(), n).IsOK());
      ASSERT_TRUE(m.AddInt32("apd_r3", 1).IsOK());   // another type: ignored
      VexaAccessPolicyData d;
      ASSERT_TRUE(d.SetFromArchive(m).IsOK()) << t.name;
      if (t.permission < 0) {EXPECT_EQ(d.GetRanges().GetNumItems(), 0u) << t.name; continue;}
      ASSERT_EQ(d.GetRanges().GetNumItems(), 1u) << t.name;
      const VexaAccessPolicyData::RangeList * list = d.GetRanges().Get(uint32(t.permission));
      ASSERT_NE(list, nullptr) << t.name;
      ASSERT_EQ(list->GetNumItems(), 1u);
      EXPECT_EQ((*list)[0], x);
   }
}

TEST(VexaAccessPolicyData, UnreadablePatternIsLeftOut)
{
   const IndexedBlockAddressSet x = Pattern(-32758, 0, 3);
   std::vector<uint8> bytes(x.FlattenedSize());
   x.Flatten(bytes.data());
   Message m;
   const uint8 garbage[] = {9, 0, 0, 0, 200, 0, 0, 0};
   ASSERT_TRUE(m.AddData("apd_r2", INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, garbage, sizeof(garbage)).IsOK());
   ASSERT_TRUE(m.AddData("apd_r2", INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, bytes.data(), uint32(bytes.size())).IsOK());
   VexaAccessPolicyData d;
   ASSERT_TRUE(d.SetFromArchive(m).IsOK());
   ASSERT_NE(d.GetRanges().Get(2), nullptr);
   EXPECT_EQ(d.GetRanges().Get(2)->GetNumItems(), 1u);
}

TEST(VexaAccessPolicyData, BitsStringAndReport)
{
   VexaAccessPolicyData d;
   const IndexedBlockAddressSet x = Pattern(-32758, 0, 3);
   (void) d.GetRanges().Put(0, List({x}));
   const uint64 bits = (1ULL << 0) | (1ULL << 22) | (1ULL << 45);
   EXPECT_EQ(d.GetBitsString("Granted:\t", bits), String("Granted:\t [Set Control Points (") + x.ToString(true, true) + ")]\nGranted:\t [Edit Cues]\n");
   EXPECT_EQ(d.GetBitsString("Denied\t", 0), "");
   EXPECT_EQ(d.GetBitsString("X", 1ULL << 12), "X [???]\n");
   d.SetDenyBits(1ULL << 38);
   EXPECT_EQ(d.ToReportString(), "Denied\t [Edit Matrix Markups]\n");
   EXPECT_EQ(d.ToString(), "VexaAccessPolicyData: name=[] grantBits=0 denyBits=274877906944");
   EXPECT_STREQ(GetAccessPermissionName(33), "Recall Cues, Subcues, and Commands by double-clicking");
   EXPECT_STREQ(GetAccessPermissionName(39), "???");
}

TEST(VexaAccessPolicyHeader, DefaultsAndPriority)
{
   VexaAccessPolicyHeader h, negZero;
   EXPECT_EQ(GetDBObjectArchive(h)->GetNumNames(), 2u);   // the attribution items only
   negZero.SetPriority(-0.0f);
   EXPECT_EQ(GetDBObjectArchive(negZero)->GetNumValuesInName("aph_pr"), 0u);
   EXPECT_EQ(negZero.CalculateChecksum(), h.CalculateChecksum());
   h.SetPriority(NAN);
   EXPECT_EQ(GetDBObjectArchive(h)->GetNumValuesInName("aph_pr"), 1u);
   EXPECT_FALSE(h.IsEqualTo(h));

   VexaAccessPolicyHeader t;
   t.SetPriority(1.5f);
   EXPECT_EQ(t.ToString(), "VexaAccessPolicyHeader: name=[] applyByDefault=false priority=1.5");
   EXPECT_EQ(t.ToReportString(), "(Unnamed)\nType:\tOpt-In\nPriority:\t1.5\n");
   t.SetApplyByDefault(true);
   EXPECT_TRUE(t.ToReportString().EndsWith("Type:\tOpt-Out\nPriority:\t1.5\n"));
}

// Points HOME at a fresh folder, so that the computer's secret is made anew.
class PolicyPasswords : public SettingsHomeTest
{
protected:
   String SecretPath() const {return SettingsPath() + "machine_secret";}

   static bool Contains(const Message & m, const char * text)
   {
      std::vector<uint8> flat(m.FlattenedSize());
      m.Flatten(flat.data());
      return std::string(flat.begin(), flat.end()).find(text) != std::string::npos;
   }
};

TEST_F(PolicyPasswords, TypedPasswordIsKeptOnlyAsAVerifier)
{
   VexaAccessPolicyHeader h;
   ASSERT_TRUE(h.SetPassword("Stage-Left 7").IsOK());
   EXPECT_TRUE(IsKeptPasswordForm(h.GetKeptPassword())) << h.GetKeptPassword().Cstr();
   EXPECT_TRUE(h.CheckPassword("Stage-Left 7"));
   EXPECT_FALSE(h.CheckPassword("stage-left 7"));
   EXPECT_FALSE(h.CheckPassword(""));

   MessageRef msg = GetDBObjectArchive(h);
   EXPECT_FALSE(Contains(*msg, "Stage-Left"));
   EXPECT_EQ(h.ToString().IndexOf("pbkdf2"), -1);
   EXPECT_EQ(h.ToReportString().IndexOf("pbkdf2"), -1);

   // The same password twice gives two verifiers (fresh salts).
   VexaAccessPolicyHeader h2;
   ASSERT_TRUE(h2.SetPassword("Stage-Left 7").IsOK());
   EXPECT_NE(h2.GetKeptPassword(), h.GetKeptPassword());

   ASSERT_TRUE(h.SetPassword("").IsOK());
   EXPECT_TRUE(h.GetKeptPassword().IsEmpty());
   EXPECT_EQ(GetDBObjectArchive(h)->GetNumValuesInName("aph_pw"), 0u);
}

// A project from an older version carries the password as typed: every
// restore turns it into a verifier, and only the verifier goes out again.
TEST_F(PolicyPasswords, OldTypedPasswordIsConvertedOnRestore)
{
   Message old(VEXA_DBOBJECT_TYPE_ACCESS_POLICY_HEADER);
   ASSERT_TRUE(old.AddString("aph_pw", "letmein").IsOK());
   VexaAccessPolicyHeader h;
   ASSERT_TRUE(h.SetFromArchive(old).IsOK());
   EXPECT_TRUE(IsKeptPasswordForm(h.GetKeptPassword()));
   EXPECT_TRUE(h.CheckPassword("letmein"));
   EXPECT_FALSE(Contains(*GetDBObjectArchive(h), "letmein"));

   // A verifier restores unchanged.
   VexaAccessPolicyHeader again;
   ASSERT_TRUE(again.SetFromArchive(*GetDBObjectArchive(h)).IsOK());
   EXPECT_TRUE(again.IsEqualTo(h));
   EXPECT_EQ(again.CalculateChecksum(), h.CalculateChecksum());
}

TEST_F(PolicyPasswords, VerifierForms)
{
   EXPECT_TRUE(CheckPolicyPassword("opensesame", SAMPLE_KEPT_PASSWORD));
   EXPECT_FALSE(CheckPolicyPassword("opensesamE", SAMPLE_KEPT_PASSWORD));

   const std::string good = SAMPLE_KEPT_PASSWORD;
   const std::string saltAndHash = good.substr(std::string("pbkdf2-sha256$1000$").size());
   const char * notVerifiers[] = {
      "", "opensesame", "pbkdf2-sha256$", "pbkdf2-sha256$1000$00$00",
      "pbkdf2-sha256$999$",                   // below the smallest work factor (completed below)
      "pbkdf2-sha256$99999999$",              // a work factor no check should run
      "pbkdf2-sha256$1000$",                  // upper-case or cut hex (completed below)
   };
   for (size_t i = 0; i < sizeof(notVerifiers) / sizeof(notVerifiers[0]); i++)
   {
      std::string t = notVerifiers[i];
      if ((i == 4) || (i == 5)) t += saltAndHash;
      if (i == 6) {t += saltAndHash; t[t.size() - 1] = 'E';}
      EXPECT_FALSE(IsKeptPasswordForm(t.c_str())) << t;
      EXPECT_FALSE(CheckPolicyPassword("opensesame", t.c_str())) << t;
   }
   EXPECT_TRUE(IsKeptPasswordForm(SAMPLE_KEPT_PASSWORD));

   // Text that looks almost like a verifier is taken as a typed password.
   VexaAccessPolicyHeader h;
   const std::string huge = std::string("pbkdf2-sha256$99999999$") + saltAndHash;
   ASSERT_TRUE(h.SetKeptPassword(huge.c_str()).IsOK());
   EXPECT_TRUE(h.CheckPassword(huge.c_str()));
}

// The remembered token is keyed with this computer's secret: not a bare
// digest that anyone holding the project could recompute.
TEST_F(PolicyPasswords, RememberedTokenIsKeyedWithThePrivateSecret)
{
   EXPECT_EQ(VexaAccessPolicyHeader::GetMungedPassword(""), "");
   const String token = VexaAccessPolicyHeader::GetMungedPassword(SAMPLE_KEPT_PASSWORD);
   ASSERT_EQ(token.Length(), 64u);
   for (uint32 i = 0; i < token.Length(); i++) EXPECT_TRUE(((token[i] >= '0') && (token[i] <= '9')) || ((token[i] >= 'a') && (token[i] <= 'f')));
   EXPECT_EQ(VexaAccessPolicyHeader::GetMungedPassword(SAMPLE_KEPT_PASSWORD), token);   // stable

   struct stat st;
   ASSERT_EQ(stat(SecretPath().Cstr(), &st), 0);
   EXPECT_EQ(st.st_mode & 0777, 0600u);
   EXPECT_EQ(st.st_size, 32);

   uint8 secret[32];
   FILE * f = fopen(SecretPath().Cstr(), "rb");
   ASSERT_NE(f, nullptr);
   ASSERT_EQ(fread(secret, 1, 32, f), 32u);
   fclose(f);
   uint8 mac[32];
   unsigned int macLength = 0;
   const std::string kept = SAMPLE_KEPT_PASSWORD;
   ASSERT_NE(HMAC(EVP_sha256(), secret, 32, reinterpret_cast<const uint8 *>(kept.data()), kept.size(), mac, &macLength), nullptr);
   char hex[65];
   for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", mac[i]);
   EXPECT_EQ(token, hex);

   uint8 digest[32];
   unsigned int digestLength = 0;
   ASSERT_EQ(EVP_Digest(kept.data(), kept.size(), digest, &digestLength, EVP_sha256(), nullptr), 1);
   for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
   EXPECT_NE(token, hex);

   // A new password voids the token.
   VexaAccessPolicyHeader h;
   ASSERT_TRUE(h.SetPassword("opensesame").IsOK());
   EXPECT_NE(VexaAccessPolicyHeader::GetMungedPassword(h.GetKeptPassword()), token);
}

// A secret file that others can read is not used.
TEST_F(PolicyPasswords, SecretFileReadableByOthersIsNotUsed)
{
   MakeSettingsFolder();
   FILE * f = fopen(SecretPath().Cstr(), "wb");
   ASSERT_NE(f, nullptr);
   uint8 known[32] = {};
   ASSERT_EQ(fwrite(known, 1, 32, f), 32u);
   fclose(f);
   ASSERT_EQ(chmod(SecretPath().Cstr(), 0644), 0);

   uint8 secret[32];
   GetMachineSecret(secret);
   EXPECT_NE(memcmp(secret, known, 32), 0);
}

} // namespace
