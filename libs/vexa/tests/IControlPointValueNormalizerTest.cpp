#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/norm/IControlPointValueNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

// A class with no state of its own, to show the interface's defaults.
class PlainNormalizer : public IControlPointValueNormalizer
{
public:
   virtual uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CONSTANT;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, uint32) const override {return raw;}
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & n, uint32) const override {return n;}
   virtual PlainNormalizer * Clone() const override {return new PlainNormalizer(*this);}
};

class RefusingNormalizer : public NonArchivableControlPointValueNormalizer
{
public:
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, uint32) const override {return raw;}
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & n, uint32) const override {return n;}
   virtual RefusingNormalizer * Clone() const override {return new RefusingNormalizer(*this);}
};

} // namespace

TEST(IControlPointValueNormalizerTest, ArchiveBaseWritesTheTagOnlyWhenSet)
{
   PlainNormalizer n;
   Message none(1234);
   ASSERT_TRUE(n.SaveToArchive(none).IsOK());
   EXPECT_EQ(none.what, static_cast<uint32>(NORMALIZER_TYPE_CONSTANT));
   EXPECT_EQ(none.GetNumNames(), 0u);

   n.SetValueCategory(VALUE_CATEGORY_UNSPECIFIED);
   Message zero;
   ASSERT_TRUE(n.SaveToArchive(zero).IsOK());
   int32 tag = -5;
   ASSERT_TRUE(zero.FindInt32("_dtk", 0, tag).IsOK());
   EXPECT_EQ(tag, 0);

   PlainNormalizer back;
   back.SetValueCategory(VALUE_CATEGORY_DECIBELS);
   ASSERT_TRUE(back.SetFromArchive(zero).IsOK());
   EXPECT_EQ(back.GetValueCategory(), 0);
   ASSERT_TRUE(back.SetFromArchive(none).IsOK());  // no "_dtk": back to none
   EXPECT_EQ(back.GetValueCategory(), -1);

   // Every negative tag reads as none and every other one as it stands, so a
   // rebuilt normalizer archives exactly as it was read
   for (int32 tag : {-2088566730, -2, -1, 0, static_cast<int32>(NUM_VALUE_CATEGORIES), 100000})
   {
      Message odd(NORMALIZER_TYPE_CONSTANT);
      ASSERT_TRUE(odd.AddInt32("_dtk", tag).IsOK());
      back.SetValueCategory(VALUE_CATEGORY_DECIBELS);
      ASSERT_TRUE(back.SetFromArchive(odd).IsOK());
      EXPECT_EQ(back.GetValueCategory(), (tag < 0) ? -1 : tag) << tag;

      Message again;
      ASSERT_TRUE(back.SaveToArchive(again).IsOK());
      PlainNormalizer twice;
      ASSERT_TRUE(twice.SetFromArchive(again).IsOK());
      EXPECT_EQ(twice.GetValueCategory(), back.GetValueCategory()) << tag;
   }
}

TEST(IControlPointValueNormalizerTest, ArchiveOfAnotherClassIsRefusedAndChangesNothing)
{
   PlainNormalizer n;
   n.SetValueCategory(VALUE_CATEGORY_PAN);
   Message other(NORMALIZER_TYPE_MAP);
   (void) other.AddInt32("_dtk", 12);
   EXPECT_TRUE(n.SetFromArchive(other).IsError());
   EXPECT_EQ(n.GetValueCategory(), static_cast<int32>(VALUE_CATEGORY_PAN));

   // A wrongly typed "_dtk" is no failure; it reads as no tag.
   Message wrongType(NORMALIZER_TYPE_CONSTANT);
   (void) wrongType.AddString("_dtk", "12");
   EXPECT_TRUE(n.SetFromArchive(wrongType).IsOK());
   EXPECT_EQ(n.GetValueCategory(), -1);
}

TEST(IControlPointValueNormalizerTest, DefaultsOfTheInterface)
{
   PlainNormalizer n;
   EXPECT_EQ(n.CalculateChecksum(), static_cast<uint32>(NORMALIZER_TYPE_CONSTANT) - 1u);  // tag -1 adds 0xFFFFFFFF
   n.SetValueCategory(VALUE_CATEGORY_DECIBELS);
   EXPECT_EQ(n.CalculateChecksum(), static_cast<uint32>(NORMALIZER_TYPE_CONSTANT) + 12u);
   EXPECT_TRUE(n.IsForValueCategory(VALUE_CATEGORY_DECIBELS));
   EXPECT_FALSE(n.IsForValueCategory(VALUE_CATEGORY_PAN));

   String edit("12");
   EXPECT_TRUE(n.HandleTypedText(edit, String("i")).IsError());
   EXPECT_EQ(edit, "12");

   Queue<ControlPointValue> values;
   (void) values.AddTail(I(7));
   EXPECT_TRUE(n.EnumeratePossibleValues(10, values).IsError());
   EXPECT_EQ(values.GetNumItems(), 1u);

   ConstControlPointValueNormalizerRef copy(n.Clone());
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_EQ(copy->GetValueCategory(), static_cast<int32>(VALUE_CATEGORY_DECIBELS));
   EXPECT_EQ(copy->GetReferenceCount(), 1u);
}

TEST(IControlPointValueNormalizerTest, NonArchivableClassesRefuseBothWays)
{
   RefusingNormalizer n;
   Message msg(NORMALIZER_TYPE_NOT_ARCHIVABLE);
   EXPECT_TRUE(n.SaveToArchive(msg).IsError());
   EXPECT_TRUE(n.SetFromArchive(msg).IsError());
   EXPECT_EQ(n.GetTypeCode(), 0u);
   EXPECT_EQ(n.CalculateChecksum(), 0xFFFFFFFFu);
}

TEST(IControlPointValueNormalizerTest, ValueListFieldsSurviveTheByteForm)
{
   Message archive(1);
   const ControlPointValue a = F(-6.5f), b = Unset(), c = S("abc");
   const ControlPointValue * values[] = {&a, &b, &c};
   ASSERT_TRUE(AddNormalizerValuesField(archive, "xx", values, 3).IsOK());

   uint32 type = 0;
   ASSERT_TRUE(archive.GetInfo("xx", &type).IsOK());
   EXPECT_EQ(type, LIST_VALUE_SET_TYPE_CODE);

   const std::string bytes = FlatBytes(archive);
   Message received;
   ASSERT_TRUE(received.Unflatten(reinterpret_cast<const uint8 *>(bytes.data()), static_cast<uint32>(bytes.size())).IsOK());

   for (const Message * m : {&archive, &received})
   {
      ControlPointValue x, y, z, w = I(3);
      ControlPointValue * out[] = {&x, &y, &z, &w};
      GetNormalizerValuesField(*m, "xx", out, 4);
      EXPECT_VALUE_EQ(x, a);
      EXPECT_VALUE_EQ(y, b);
      EXPECT_VALUE_EQ(z, c);
      EXPECT_VALUE_EQ(w, Unset());  // a position the list lacks reads as unset
   }
}

TEST(IControlPointValueNormalizerTest, UnreadableValueListFieldsReadAsEmpty)
{
   Message archive(1);
   (void) archive.AddInt32("int", 5);
   (void) archive.AddData("bytes", 0x12345678, "abcd", 4);

   for (const char * name : {"missing", "int", "bytes"})
   {
      Queue<ControlPointValue> q;
      (void) q.AddTail(I(1));
      EXPECT_TRUE(GetNormalizerValuesField(archive, name, q).IsError()) << name;
      EXPECT_EQ(q.GetNumItems(), 0u) << name;
   }

   // The stated item of a field with several lists.
   Queue<ControlPointValue> first, second;
   (void) first.AddTail(I(1));
   (void) second.AddTail(I(2));
   (void) second.AddTail(I(3));
   ASSERT_TRUE(AddNormalizerValuesField(archive, "two", first).IsOK());
   ASSERT_TRUE(AddNormalizerValuesField(archive, "two", second).IsOK());
   Queue<ControlPointValue> q;
   ASSERT_TRUE(GetNormalizerValuesField(archive, "two", q, 1).IsOK());
   EXPECT_EQ(q, second);
   EXPECT_TRUE(GetNormalizerValuesField(archive, "two", q, 2).IsError());
}

TEST(IControlPointValueNormalizerTest, FloatChecksumTreatsBothZerosAlike)
{
   EXPECT_EQ(GetNormalizerFloatChecksum(-0.0f), GetNormalizerFloatChecksum(0.0f));
   EXPECT_NE(GetNormalizerFloatChecksum(1.0f), GetNormalizerFloatChecksum(0.0f));
}
