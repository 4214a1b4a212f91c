#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

// Records the flags it is called with and answers with a fixed value.
class FlagRecorder : public IControlPointValueNormalizer
{
public:
   virtual uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CONSTANT;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue &, uint32 flags) const override {_lastFlags = flags; return S("fallback");}
   virtual ControlPointValue DenormalizeValue(const ControlPointValue &, uint32 flags) const override {_lastFlags = flags; return I(-1);}
   virtual status_t HandleTypedText(String & edit, const String &) const override {edit = "Infinite"; return B_NO_ERROR;}
   virtual FlagRecorder * Clone() const override {return new FlagRecorder(*this);}
   mutable uint32 _lastFlags = 0;
};

} // namespace

TEST(MapControlPointValueNormalizerTest, CaseRuleOfStringKeys)
{
   MapControlPointValueNormalizer insensitive(false);
   ASSERT_TRUE(insensitive.PutMapping(S("On"), B(true)).IsOK());
   for (const char * typed : {"on", "ON", "On"}) EXPECT_VALUE_EQ(insensitive.NormalizeValue(S(typed), 0), B(true)) << typed;
   EXPECT_VALUE_EQ(insensitive.DenormalizeValue(B(true), 0), S("On"));

   Queue<ControlPointValue> values;
   ASSERT_TRUE(insensitive.EnumeratePossibleValues(10, values).IsOK());
   ASSERT_EQ(values.GetNumItems(), 1u);
   EXPECT_VALUE_EQ(values[0], S("ON"));

   MapControlPointValueNormalizer sensitive(true);
   ASSERT_TRUE(sensitive.PutMapping(S("On"), B(true)).IsOK());
   EXPECT_VALUE_EQ(sensitive.NormalizeValue(S("on"), 0), Unset());   // the clear answer for an unknown word
   EXPECT_VALUE_EQ(sensitive.NormalizeValue(S("On"), 0), B(true));
   EXPECT_VALUE_EQ(sensitive.DenormalizeValue(B(false), 0), Unset());
}

TEST(MapControlPointValueNormalizerTest, FallbackGetsWhatTheTableLacksWithTheFlags)
{
   MapControlPointValueNormalizer n(false);
   (void) n.PutMapping(I(0), S("Off"));
   FlagRecorder * recorder = new FlagRecorder;
   n.SetFallbackNormalizer(ConstControlPointValueNormalizerRef(recorder));

   EXPECT_VALUE_EQ(n.NormalizeValue(I(0), 3), S("Off"));
   EXPECT_EQ(recorder->_lastFlags, 0u);
   EXPECT_VALUE_EQ(n.NormalizeValue(I(5), 3), S("fallback"));
   EXPECT_EQ(recorder->_lastFlags, 3u);
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("unknown"), 2), I(-1));
   EXPECT_EQ(recorder->_lastFlags, 2u);

   String edit("3");
   EXPECT_TRUE(n.HandleTypedText(edit, String("i")).IsOK());
   EXPECT_EQ(edit, "Infinite");

   MapControlPointValueNormalizer none;
   EXPECT_TRUE(none.HandleTypedText(edit, String("x")).IsError());
}

TEST(MapControlPointValueNormalizerTest, PuttingAgainReplacesForwardButKeepsOldReverse)
{
   MapControlPointValueNormalizer n;
   ASSERT_TRUE(n.PutMapping(I(1), S("A")).IsOK());
   ASSERT_TRUE(n.PutMapping(I(1), S("B")).IsOK());
   EXPECT_VALUE_EQ(n.NormalizeValue(I(1), 0), S("B"));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("A"), 0), I(1));
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("B"), 0), I(1));

   // Several raw values sharing a normalized one: the reverse has the last.
   ASSERT_TRUE(n.PutMapping(I(2), S("B")).IsOK());
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("B"), 0), I(2));
}

TEST(MapControlPointValueNormalizerTest, RemovingMappings)
{
   MapControlPointValueNormalizer n(false);
   ASSERT_TRUE(n.PutMapping(S("x"), S("Low")).IsOK());
   EXPECT_TRUE(n.RemoveMapping(S("X")).IsOK());
   EXPECT_VALUE_EQ(n.NormalizeValue(S("x"), 0), Unset());
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("Low"), 0), Unset());

   const uint32 before = n.CalculateChecksum();
   EXPECT_EQ(n.RemoveMapping(S("never")), B_ERROR);
   EXPECT_EQ(n.CalculateChecksum(), before);

   // The reverse entry went to another raw value that was put later.
   ASSERT_TRUE(n.PutMapping(I(1), S("Same")).IsOK());
   ASSERT_TRUE(n.PutMapping(I(2), S("Same")).IsOK());
   ASSERT_TRUE(n.RemoveMapping(I(1)).IsOK());
   EXPECT_EQ(n.RemoveMapping(I(2)), B_DATA_NOT_FOUND);
}

TEST(MapControlPointValueNormalizerTest, EnumerationStopsAtTheCountInPutOrder)
{
   MapControlPointValueNormalizer n;
   for (int32 i : {5, 3, 9, 1, 7}) (void) n.PutMapping(I(i), I(i * 10));

   struct Case {uint32 maxCount; std::vector<int32> expected;};
   for (const Case & c : std::vector<Case>{{2, {5, 3}}, {0, {5}}, {9, {5, 3, 9, 1, 7}}})
   {
      Queue<ControlPointValue> q;
      ASSERT_TRUE(n.EnumeratePossibleValues(c.maxCount, q).IsOK());
      ASSERT_EQ(q.GetNumItems(), c.expected.size()) << c.maxCount;
      for (uint32 i = 0; i < q.GetNumItems(); i++) EXPECT_VALUE_EQ(q[i], I(c.expected[i]));
   }

   MapControlPointValueNormalizer empty;
   Queue<ControlPointValue> q;
   EXPECT_TRUE(empty.EnumeratePossibleValues(0, q).IsOK());
   EXPECT_EQ(q.GetNumItems(), 0u);
}

TEST(MapControlPointValueNormalizerTest, ArchivesRebuildIdentically)
{
   MapControlPointValueNormalizer insensitive(false);
   (void) insensitive.PutMapping(S("On"), B(true));
   (void) insensitive.PutMapping(S("Off"), B(false));
   (void) insensitive.PutMapping(I(3), F(0.5f));
   insensitive.SetValueCategory(VALUE_CATEGORY_BOOLEAN);

   Message msg;
   ASSERT_TRUE(insensitive.SaveToArchive(msg).IsOK());
   EXPECT_TRUE(msg.GetInfo("m_cs").IsError());

   ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(insensitive);
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_VALUE_EQ(copy->NormalizeValue(S("oN"), 0), B(true));   // still case-insensitive
   EXPECT_VALUE_EQ(copy->DenormalizeValue(B(false), 0), S("Off"));
   Queue<ControlPointValue> q;
   ASSERT_TRUE(copy->EnumeratePossibleValues(10, q).IsOK());
   ASSERT_EQ(q.GetNumItems(), 3u);
   EXPECT_VALUE_EQ(q[0], S("ON"));
   EXPECT_VALUE_EQ(q[2], I(3));

   MapControlPointValueNormalizer sensitive(true);
   (void) sensitive.PutMapping(S("On"), B(true));
   Message sensitiveMsg;
   ASSERT_TRUE(sensitive.SaveToArchive(sensitiveMsg).IsOK());
   bool cs = false;
   EXPECT_TRUE(sensitiveMsg.FindBool("m_cs", 0, cs).IsOK());
   EXPECT_TRUE(cs);
   ConstControlPointValueNormalizerRef sensitiveCopy = RebuildThroughFactory(sensitive);
   ASSERT_TRUE(sensitiveCopy.GetObjectPointer() != nullptr);
   EXPECT_VALUE_EQ(sensitiveCopy->NormalizeValue(S("on"), 0), Unset());
}

TEST(MapControlPointValueNormalizerTest, ArchiveWithoutTablesRestoresEmptyAndKeepsTheFallback)
{
   MapControlPointValueNormalizer n(true);
   (void) n.PutMapping(I(1), I(2));
   n.SetFallbackNormalizer(ConstControlPointValueNormalizerRef(new LinearFloatControlPointValueNormalizer(F(0.0f), F(10.0f))));
   ASSERT_TRUE(n.SetFromArchive(Message(NORMALIZER_TYPE_MAP)).IsOK());
   EXPECT_FALSE(n.IsCaseSensitive());
   EXPECT_FLOAT_VALUE_NEAR(n.NormalizeValue(I(1), 0), 0.1f, 1e-6f);  // the table is gone, the fallback answers

   // An odd list: the unpaired last item is left out.
   Message odd(NORMALIZER_TYPE_MAP);
   Queue<ControlPointValue> items;
   for (int32 i : {1, 10, 2}) (void) items.AddTail(I(i));
   ASSERT_TRUE(AddNormalizerValuesField(odd, "m_v", items).IsOK());
   MapControlPointValueNormalizer m;
   ASSERT_TRUE(m.SetFromArchive(odd).IsOK());
   Queue<ControlPointValue> keys;
   ASSERT_TRUE(m.EnumeratePossibleValues(10, keys).IsOK());
   ASSERT_EQ(keys.GetNumItems(), 1u);
   EXPECT_VALUE_EQ(m.NormalizeValue(I(1), 0), I(10));
}

TEST(MapControlPointValueNormalizerTest, CloneOwnsItsTablesAndSharesTheFallback)
{
   MapControlPointValueNormalizer n;
   (void) n.PutMapping(I(1), I(2));
   ConstControlPointValueNormalizerRef fallback(new FlagRecorder);
   n.SetFallbackNormalizer(fallback);

   std::unique_ptr<MapControlPointValueNormalizer> copy(n.Clone());
   ASSERT_TRUE(copy != nullptr);
   (void) n.PutMapping(I(5), I(6));
   EXPECT_VALUE_EQ(copy->NormalizeValue(I(1), 0), I(2));
   EXPECT_VALUE_EQ(copy->NormalizeValue(I(5), 0), S("fallback"));
   EXPECT_EQ(copy->GetFallbackNormalizer(), fallback);
   EXPECT_EQ(fallback->GetReferenceCount(), 3u);
   EXPECT_EQ(copy->CalculateChecksum() + I(5).CalculateChecksum() * 2 + I(6).CalculateChecksum() * 2, n.CalculateChecksum());
}

TEST(MapControlPointValueNormalizerTest, ConstantIgnoresItsInput)
{
   ConstantControlPointValueNormalizer n(I(5), S("Fixed"));
   for (const ControlPointValue & v : {I(1), S("x"), Unset(), F(0.5f)})
   {
      EXPECT_VALUE_EQ(n.NormalizeValue(v, 3), S("Fixed"));
      EXPECT_VALUE_EQ(n.DenormalizeValue(v, 3), I(5));
   }
   EXPECT_EQ(n.CalculateChecksum(), static_cast<uint32>(NORMALIZER_TYPE_CONSTANT) - 1u + I(5).CalculateChecksum() + S("Fixed").CalculateChecksum());

   ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(n);
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_VALUE_EQ(copy->NormalizeValue(Unset(), 0), S("Fixed"));

   // A one-item list sets only the raw value.
   Message one(NORMALIZER_TYPE_CONSTANT);
   Queue<ControlPointValue> items;
   (void) items.AddTail(I(9));
   ASSERT_TRUE(AddNormalizerValuesField(one, "cc", items).IsOK());
   ConstantControlPointValueNormalizer back(I(1), I(2));
   ASSERT_TRUE(back.SetFromArchive(one).IsOK());
   EXPECT_VALUE_EQ(back.DenormalizeValue(Unset(), 0), I(9));
   EXPECT_VALUE_EQ(back.NormalizeValue(Unset(), 0), Unset());
}
