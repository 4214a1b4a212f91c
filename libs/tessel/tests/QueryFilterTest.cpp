#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/regex/NumericQueryFilter.h"
#include "tessel/regex/QueryFilterFactory.h"

using namespace tessel;

// The node database is not part of this library's tests: a node here is a
// small record whose address stands in for the node, and this definition of
// the child-count hook reads it.
namespace {
struct FakeNode {uint32 numChildren;};
const DataNode * AsNode(const FakeNode & n) {return reinterpret_cast<const DataNode *>(&n);}
}

namespace tessel {
uint32 GetDataNodeChildCount(const DataNode * node) {return node ? reinterpret_cast<const FakeNode *>(node)->numChildren : 0;}
}

namespace {

// A filter with a fixed verdict that counts how often it was asked.
class FixedFilter : public QueryFilter
{
public:
   explicit FixedFilter(bool verdict) : _verdict(verdict), _numCalls(0) {/* empty */}
   virtual uint32 TypeCode() const override {return 0x74737466;}  // 'tstf'
   virtual bool Matches(ConstRef<Message> &, const DataNode *) const override {_numCalls++; return _verdict;}
   uint32 GetNumCalls() const {return _numCalls;}

private:
   bool _verdict;
   mutable uint32 _numCalls;
};

typedef Ref<FixedFilter> FixedFilterRef;

FixedFilterRef Fixed(bool verdict) {return FixedFilterRef(new FixedFilter(verdict));}

bool Accepts(const QueryFilter & f, const Message & msg, const DataNode * node = nullptr)
{
   ConstRef<Message> ref(&msg, false);
   return f.Matches(ref, node);
}

// Archives (f) and rebuilds it through the global factory.
QueryFilterRef RoundTrip(const QueryFilter & f, Message * optArchiveOut = nullptr)
{
   Message archive;
   EXPECT_TRUE(f.SaveToArchive(archive).IsOK());
   if (optArchiveOut) *optArchiveOut = archive;
   return GetGlobalQueryFilterFactory()->CreateQueryFilter(archive);
}

Message MessageWithInt32(const char * name, int32 value)
{
   Message m;
   EXPECT_TRUE(m.AddInt32(name, value).IsOK());
   return m;
}

Message MessageWithString(const char * name, const char * value)
{
   Message m;
   EXPECT_TRUE(m.AddString(name, value).IsOK());
   return m;
}

} // namespace

// ---------------------------------------------------------------------------
// Numeric filters

TEST(NumericQueryFilter, Int32ComparesAfterMasking)
{
   struct Case {uint8 op; uint8 maskOp; int32 mask; int32 value; int32 item; bool expected;};
   const Case cases[] = {
      {QUERY_OP_EQUAL,            MASK_OP_NONE, 0, 5, 5, true},
      {QUERY_OP_EQUAL,            MASK_OP_NONE, 0, 5, 6, false},
      {QUERY_OP_LESS,             MASK_OP_NONE, 0, 5, 4, true},   // the item stands on the left
      {QUERY_OP_LESS,             MASK_OP_NONE, 0, 5, 5, false},
      {QUERY_OP_GREATER,          MASK_OP_NONE, 0, 5, 6, true},
      {QUERY_OP_LESS_OR_EQUAL,    MASK_OP_NONE, 0, 5, 5, true},
      {QUERY_OP_GREATER_OR_EQUAL, MASK_OP_NONE, 0, 5, 4, false},
      {QUERY_OP_NOT_EQUAL,        MASK_OP_NONE, 0, 5, 4, true},
      {QUERY_OP_LESS,             MASK_OP_NONE, 0, 0, -1, true},  // signed comparison
      {6,                         MASK_OP_NONE, 0, 5, 5, false},  // no such numeric operator
      {QUERY_OP_EQUAL, MASK_OP_AND,  0x0F, 0x05, 0x35, true},
      {QUERY_OP_EQUAL, MASK_OP_AND,  0x0F, 0x05, 0x36, false},
      {QUERY_OP_EQUAL, MASK_OP_OR,   0x0F, 0x3F, 0x30, true},
      {QUERY_OP_EQUAL, MASK_OP_XOR,  0x0F, 0x3A, 0x35, true},
      {QUERY_OP_EQUAL, MASK_OP_NAND, 0x0F, ~0x05, 0x35, true},
      {QUERY_OP_EQUAL, MASK_OP_NOR,  0x0F, ~0x3F, 0x30, true},
      {QUERY_OP_EQUAL, MASK_OP_XNOR, 0x0F, ~0x3A, 0x35, true},
      {QUERY_OP_EQUAL, 7,            0x0F, 0x35, 0x35, true},     // unknown mask operator: no mask
   };
   for (const Case & c : cases)
   {
      Int32QueryFilter f("x", c.op, c.value);
      f.SetMask(c.maskOp, c.mask);
      EXPECT_EQ(Accepts(f, MessageWithInt32("x", c.item)), c.expected) << "op " << (int) c.op << " mop " << (int) c.maskOp << " item " << c.item;
   }
}

TEST(NumericQueryFilter, ReadsTheIndexedItemOrTheDefault)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("x", 1).IsOK());
   ASSERT_TRUE(m.AddInt32("x", 2).IsOK());

   Int32QueryFilter f("x", QUERY_OP_EQUAL, 2, 1);
   EXPECT_TRUE(Accepts(f, m));
   f.SetIndex(0);
   EXPECT_FALSE(Accepts(f, m));

   // Missing field, missing index, or a field of another type: no item.
   f.SetIndex(5);
   EXPECT_FALSE(Accepts(f, m));
   f.SetFieldName("y");
   EXPECT_FALSE(Accepts(f, m));
   EXPECT_FALSE(Accepts(f, MessageWithString("y", "2")));

   f.SetAssumedDefault(2);
   EXPECT_TRUE(Accepts(f, m));
   f.SetAssumedDefault(3);
   EXPECT_FALSE(Accepts(f, m));
}

TEST(NumericQueryFilter, SmallIntegersCompareSigned)
{
   Message m;
   ASSERT_TRUE(m.AddInt8("b", -1).IsOK());
   ASSERT_TRUE(m.AddInt16("s", -300).IsOK());
   ASSERT_TRUE(m.AddInt64("l", -5000000000LL).IsOK());
   EXPECT_TRUE(Accepts(Int8QueryFilter("b", QUERY_OP_LESS, 0), m));
   EXPECT_TRUE(Accepts(Int16QueryFilter("s", QUERY_OP_LESS, -299), m));
   EXPECT_TRUE(Accepts(Int64QueryFilter("l", QUERY_OP_LESS, -4999999999LL), m));

   // A NAND of int8 values complements all eight bits.
   Int8QueryFilter nand("b", QUERY_OP_EQUAL, 0);
   nand.SetMask(MASK_OP_NAND, -1);
   EXPECT_TRUE(Accepts(nand, m));
}

TEST(NumericQueryFilter, BoolMasksAreLogical)
{
   struct Case {uint8 maskOp; bool item; bool mask; bool expectedValue;};
   const Case cases[] = {
      {MASK_OP_AND,  true,  false, false}, {MASK_OP_AND,  true,  true,  true},
      {MASK_OP_OR,   false, true,  true},  {MASK_OP_OR,   false, false, false},
      {MASK_OP_XOR,  true,  true,  false}, {MASK_OP_XOR,  true,  false, true},
      {MASK_OP_NAND, true,  true,  false}, {MASK_OP_NAND, false, true,  true},
      {MASK_OP_NOR,  false, false, true},  {MASK_OP_NOR,  true,  false, false},
      {MASK_OP_XNOR, true,  true,  true},  {MASK_OP_XNOR, true,  false, false},
      {9,            true,  false, true},
   };
   for (const Case & c : cases)
   {
      Message m;
      ASSERT_TRUE(m.AddBool("b", c.item).IsOK());
      BoolQueryFilter f("b", QUERY_OP_EQUAL, c.expectedValue);
      f.SetMask(c.maskOp, c.mask);
      EXPECT_TRUE(Accepts(f, m)) << "mop " << (int) c.maskOp;
   }

   // false sorts below true
   Message m;
   ASSERT_TRUE(m.AddBool("b", false).IsOK());
   EXPECT_TRUE(Accepts(BoolQueryFilter("b", QUERY_OP_LESS, true), m));
}

TEST(NumericQueryFilter, FloatingPointFollowsIeeeAndMasksToZero)
{
   const double nan = std::numeric_limits<double>::quiet_NaN();
   Message m;
   ASSERT_TRUE(m.AddDouble("d", nan).IsOK());
   ASSERT_TRUE(m.AddDouble("e", 7.5).IsOK());
   ASSERT_TRUE(m.AddFloat("f", 2.5f).IsOK());

   for (uint8 op = QUERY_OP_EQUAL; op <= QUERY_OP_NOT_EQUAL; op++)
   {
      EXPECT_EQ(Accepts(DoubleQueryFilter("d", op, 1.0), m), op == QUERY_OP_NOT_EQUAL) << (int) op;
   }

   // Any mask operator compares 0.0 instead of the item.
   DoubleQueryFilter masked("e", QUERY_OP_LESS, 1.0);
   EXPECT_FALSE(Accepts(masked, m));
   masked.SetMask(MASK_OP_XOR, 123.0);
   EXPECT_TRUE(Accepts(masked, m));

   FloatQueryFilter ff("f", QUERY_OP_GREATER, 2.0f);
   EXPECT_TRUE(Accepts(ff, m));
   ff.SetMask(MASK_OP_AND, 1.0f);
   EXPECT_FALSE(Accepts(ff, m));
}

TEST(NumericQueryFilter, PointsCompareLexicographically)
{
   struct Case {Point item; uint8 op; Point value; bool expected;};
   const float nan = std::numeric_limits<float>::quiet_NaN();
   const Case cases[] = {
      {Point(1, 5), QUERY_OP_LESS, Point(2, 0), true},
      {Point(1, 5), QUERY_OP_LESS, Point(1, 6), true},
      {Point(1, 5), QUERY_OP_LESS, Point(1, 5), false},
      {Point(1, 5), QUERY_OP_LESS_OR_EQUAL, Point(1, 5), true},
      {Point(2, 0), QUERY_OP_GREATER, Point(1, 9), true},
      {Point(1, 5), QUERY_OP_GREATER_OR_EQUAL, Point(1, 6), false},
      {Point(1, 5), QUERY_OP_EQUAL, Point(1, 5), true},
      {Point(1, 5), QUERY_OP_NOT_EQUAL, Point(1, 5), false},
      {Point(nan, 5), QUERY_OP_NOT_EQUAL, Point(nan, 5), true},
      {Point(nan, 1), QUERY_OP_LESS, Point(0, 2), true},  // a NaN x is tied, so y decides
   };
   for (const Case & c : cases)
   {
      Message m;
      ASSERT_TRUE(m.AddPoint("p", c.item).IsOK());
      EXPECT_EQ(Accepts(PointQueryFilter("p", c.op, c.value), m), c.expected) << (int) c.op << " (" << c.item.x() << "," << c.item.y() << ")";
   }

   // Any mask operator compares the point (0, 0).
   Message m;
   ASSERT_TRUE(m.AddPoint("p", Point(5, 5)).IsOK());
   PointQueryFilter f("p", QUERY_OP_EQUAL, Point(0, 0));
   EXPECT_FALSE(Accepts(f, m));
   f.SetMask(MASK_OP_AND, Point(1, 1));
   EXPECT_TRUE(Accepts(f, m));
}

TEST(NumericQueryFilter, RectanglesCompareByTheirTopLeftCorner)
{
   Message m;
   ASSERT_TRUE(m.AddRect("r", Rect(1, 5, 100, 100)).IsOK());
   EXPECT_TRUE(Accepts(RectQueryFilter("r", QUERY_OP_EQUAL, Rect(1, 5, 7, 7)), m));
   EXPECT_TRUE(Accepts(RectQueryFilter("r", QUERY_OP_LESS, Rect(1, 6, 0, 0)), m));
   EXPECT_FALSE(Accepts(RectQueryFilter("r", QUERY_OP_LESS, Rect(1, 5, 200, 200)), m));
}

TEST(NumericQueryFilter, ArchiveWritesOnlyWhatDiffersFromDefaults)
{
   Int32QueryFilter plain("x", QUERY_OP_EQUAL, 42);
   Message a;
   ASSERT_TRUE(plain.SaveToArchive(a).IsOK());
   EXPECT_EQ(a.what, static_cast<uint32>(QUERY_FILTER_TYPE_INT32));
   EXPECT_EQ(a.GetMessageField("op", B_ANY_TYPE), nullptr);
   EXPECT_EQ(a.GetMessageField("mop", B_ANY_TYPE), nullptr);
   EXPECT_EQ(a.GetMessageField("idx", B_ANY_TYPE), nullptr);
   int32 v = 0;
   EXPECT_TRUE(a.FindInt32("val", 0, v).IsOK());
   EXPECT_EQ(v, 42);
   EXPECT_TRUE(a.FindInt32("msk", 0, v).IsOK());   // always written
   EXPECT_EQ(v, 0);

   Int32QueryFilter full("x", QUERY_OP_GREATER, 7, 3);
   full.SetMask(MASK_OP_OR, 0x10);
   full.SetAssumedDefault(-9);
   Message b;
   ASSERT_TRUE(full.SaveToArchive(b).IsOK());
   int8 op = 0;
   EXPECT_TRUE(b.FindInt8("op", 0, op).IsOK());
   EXPECT_EQ(op, QUERY_OP_GREATER);
   EXPECT_TRUE(b.FindInt8("mop", 0, op).IsOK());
   EXPECT_EQ(op, MASK_OP_OR);
   EXPECT_TRUE(b.FindInt32("idx", 0, v).IsOK());
   EXPECT_EQ(v, 3);
   EXPECT_TRUE(b.FindInt32("val", 1, v).IsOK());
   EXPECT_EQ(v, -9);

   Int32QueryFilter restored;
   ASSERT_TRUE(restored.SetFromArchive(b).IsOK());
   EXPECT_EQ(restored.GetFieldName(), "x");
   EXPECT_EQ(restored.GetIndex(), 3u);
   EXPECT_EQ(restored.GetOperator(), QUERY_OP_GREATER);
   EXPECT_EQ(restored.GetValue(), 7);
   EXPECT_EQ(restored.GetMaskOperator(), MASK_OP_OR);
   EXPECT_EQ(restored.GetMask(), 0x10);
   EXPECT_TRUE(restored.IsAssumedDefaultSet());
   EXPECT_EQ(restored.GetAssumedDefault(), -9);

   // Restoring the plain archive clears what the full one had set.
   ASSERT_TRUE(restored.SetFromArchive(a).IsOK());
   EXPECT_EQ(restored.GetOperator(), QUERY_OP_EQUAL);
   EXPECT_EQ(restored.GetMaskOperator(), MASK_OP_NONE);
   EXPECT_EQ(restored.GetIndex(), 0u);
   EXPECT_FALSE(restored.IsAssumedDefaultSet());
}

TEST(NumericQueryFilter, RestoringRefusesBadArchives)
{
   Int32QueryFilter f;

   Message wrongWhat(QUERY_FILTER_TYPE_INT16);
   ASSERT_TRUE(wrongWhat.AddString("fn", "x").IsOK());
   ASSERT_TRUE(wrongWhat.AddInt32("val", 1).IsOK());
   EXPECT_EQ(f.SetFromArchive(wrongWhat), B_TYPE_MISMATCH);

   Message noName(QUERY_FILTER_TYPE_INT32);
   ASSERT_TRUE(noName.AddInt32("val", 1).IsOK());
   EXPECT_EQ(f.SetFromArchive(noName), B_DATA_NOT_FOUND);

   Message noValue(QUERY_FILTER_TYPE_INT32);
   ASSERT_TRUE(noValue.AddString("fn", "x").IsOK());
   EXPECT_EQ(f.SetFromArchive(noValue), B_DATA_NOT_FOUND);

   // A "val" of another type is no value at all.
   Message wrongType(QUERY_FILTER_TYPE_INT32);
   ASSERT_TRUE(wrongType.AddString("fn", "x").IsOK());
   ASSERT_TRUE(wrongType.AddInt64("val", 1).IsOK());
   EXPECT_TRUE(f.SetFromArchive(wrongType).IsError());

   Message minimal(QUERY_FILTER_TYPE_INT32);
   ASSERT_TRUE(minimal.AddString("fn", "x").IsOK());
   ASSERT_TRUE(minimal.AddInt32("val", 12).IsOK());
   ASSERT_TRUE(f.SetFromArchive(minimal).IsOK());
   EXPECT_EQ(f.GetOperator(), QUERY_OP_EQUAL);
   EXPECT_EQ(f.GetMaskOperator(), MASK_OP_NONE);
   EXPECT_EQ(f.GetMask(), 0);
   EXPECT_FALSE(f.IsAssumedDefaultSet());
}

// The rectangle filter used to archive 8-byte items (one point) under the
// 16-byte rectangle type, which the message refuses to store and never
// yields: such a filter could neither be saved nor rebuilt. Its items are
// whole rectangles now, so it survives the trip like every other filter.
TEST(NumericQueryFilter, RectangleFilterSurvivesItsArchive)
{
   RectQueryFilter f("r", QUERY_OP_GREATER, Rect(1, 2, 3, 4));
   f.SetAssumedDefault(Rect(9, 9, 9, 9));
   QueryFilterRef back = RoundTrip(f);
   ASSERT_TRUE(back);
   EXPECT_EQ(back->TypeCode(), static_cast<uint32>(QUERY_FILTER_TYPE_RECT));
   Message m;
   EXPECT_TRUE(Accepts(*back, m));   // the default (9, 9) is greater than (1, 2)
   ASSERT_TRUE(m.AddRect("r", Rect(0, 0, 5, 5)).IsOK());
   EXPECT_FALSE(Accepts(*back, m));
}

TEST(NumericQueryFilter, EveryInstanceSurvivesItsArchive)
{
   Message m;
   ASSERT_TRUE(m.AddBool("v", true).IsOK());
   ASSERT_TRUE(m.AddDouble("v2", 2.5).IsOK());
   ASSERT_TRUE(m.AddFloat("v3", 1.5f).IsOK());
   ASSERT_TRUE(m.AddInt64("v4", 1LL << 40).IsOK());
   ASSERT_TRUE(m.AddInt16("v5", 300).IsOK());
   ASSERT_TRUE(m.AddInt8("v6", 9).IsOK());
   ASSERT_TRUE(m.AddPoint("v7", Point(3, 4)).IsOK());

   const QueryFilterRef filters[] = {
      QueryFilterRef(new BoolQueryFilter("v", QUERY_OP_EQUAL, true)),
      QueryFilterRef(new DoubleQueryFilter("v2", QUERY_OP_GREATER, 2.0)),
      QueryFilterRef(new FloatQueryFilter("v3", QUERY_OP_LESS, 2.0f)),
      QueryFilterRef(new Int64QueryFilter("v4", QUERY_OP_EQUAL, 1LL << 40)),
      QueryFilterRef(new Int16QueryFilter("v5", QUERY_OP_GREATER_OR_EQUAL, 300)),
      QueryFilterRef(new Int8QueryFilter("v6", QUERY_OP_NOT_EQUAL, 8)),
      QueryFilterRef(new PointQueryFilter("v7", QUERY_OP_EQUAL, Point(3, 4))),
   };
   for (const QueryFilterRef & f : filters)
   {
      ASSERT_TRUE(Accepts(*f, m)) << f->TypeCode();
      QueryFilterRef back = RoundTrip(*f);
      ASSERT_TRUE(back) << f->TypeCode();
      EXPECT_EQ(back->TypeCode(), f->TypeCode());
      EXPECT_TRUE(Accepts(*back, m)) << f->TypeCode();
   }
}

TEST(ChildCountQueryFilter, TestsTheNodesChildCount)
{
   const ChildCountQueryFilter f(QUERY_OP_GREATER_OR_EQUAL, 2);
   const FakeNode two{2}, five{5}, one{1}, none{0};
   Message m;
   EXPECT_TRUE(Accepts(f, m, AsNode(two)));
   EXPECT_TRUE(Accepts(f, m, AsNode(five)));
   EXPECT_FALSE(Accepts(f, m, AsNode(one)));
   EXPECT_FALSE(Accepts(f, m, nullptr));

   const ChildCountQueryFilter zero(QUERY_OP_EQUAL, 0);
   EXPECT_TRUE(Accepts(zero, m, AsNode(none)));
   EXPECT_TRUE(Accepts(zero, m, nullptr));

   // The count lives in the field named "" at index 0 only.
   ChildCountQueryFilter named(QUERY_OP_EQUAL, 2);
   named.SetFieldName("kids");
   EXPECT_FALSE(Accepts(named, m, AsNode(two)));
   named.SetAssumedDefault(2);
   EXPECT_TRUE(Accepts(named, m, AsNode(one)));

   Message archive;
   QueryFilterRef back = RoundTrip(f, &archive);
   ASSERT_TRUE(back);
   EXPECT_EQ(archive.what, static_cast<uint32>(QUERY_FILTER_TYPE_CHILDCOUNT));
   String fn("unset");
   EXPECT_TRUE(archive.FindString("fn", 0, fn).IsOK());
   EXPECT_TRUE(fn.IsEmpty());
   EXPECT_TRUE(Accepts(*back, m, AsNode(two)));
   EXPECT_FALSE(Accepts(*back, m, AsNode(one)));
}

// ---------------------------------------------------------------------------
// What-code and value-exists filters

TEST(WhatCodeQueryFilter, MatchesUnsignedRangeAndArchivesCompactly)
{
   const WhatCodeQueryFilter f(5, 0xFFFFFFF0);
   EXPECT_TRUE(Accepts(f, Message(5)));
   EXPECT_TRUE(Accepts(f, Message(0x80000000)));
   EXPECT_FALSE(Accepts(f, Message(4)));
   EXPECT_FALSE(Accepts(f, Message(0xFFFFFFFF)));

   struct Case {uint32 min; uint32 max; bool hasMin; bool hasMax;};
   const Case cases[] = {{0, 0, false, false}, {5, 5, true, false}, {0, 9, false, true}, {3, 9, true, true}};
   for (const Case & c : cases)
   {
      Message archive;
      QueryFilterRef back = RoundTrip(WhatCodeQueryFilter(c.min, c.max), &archive);
      EXPECT_EQ(archive.GetMessageField("min", B_ANY_TYPE) != nullptr, c.hasMin) << c.min << "-" << c.max;
      EXPECT_EQ(archive.GetMessageField("max", B_ANY_TYPE) != nullptr, c.hasMax) << c.min << "-" << c.max;
      ASSERT_TRUE(back);
      const WhatCodeQueryFilter * w = dynamic_cast<const WhatCodeQueryFilter *>(back.GetObjectPointer());
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->GetMinimumWhatCode(), c.min);
      EXPECT_EQ(w->GetMaximumWhatCode(), c.max);
   }
}

TEST(ValueExistsQueryFilter, ChecksTypeOfTheFirstItem)
{
   Message m;
   ASSERT_TRUE(m.AddInt32("n", 1).IsOK());
   EXPECT_TRUE(Accepts(ValueExistsQueryFilter("n"), m));
   EXPECT_TRUE(Accepts(ValueExistsQueryFilter("n", B_INT32_TYPE), m));
   EXPECT_FALSE(Accepts(ValueExistsQueryFilter("n", B_STRING_TYPE), m));
   EXPECT_FALSE(Accepts(ValueExistsQueryFilter("other"), m));
   EXPECT_TRUE(Accepts(ValueExistsQueryFilter("n", B_ANY_TYPE, 7), m));   // the index is not used

   Message archive;
   QueryFilterRef back = RoundTrip(ValueExistsQueryFilter("n", B_STRING_TYPE, 2), &archive);
   int32 type = 0;
   EXPECT_TRUE(archive.FindInt32("type", 0, type).IsOK());
   ASSERT_TRUE(back);
   EXPECT_FALSE(Accepts(*back, m));

   RoundTrip(ValueExistsQueryFilter("n"), &archive);
   EXPECT_EQ(archive.GetMessageField("type", B_ANY_TYPE), nullptr);
}

// ---------------------------------------------------------------------------
// String filter

TEST(StringQueryFilter, OperatorsCompareBytesAndPatterns)
{
   struct Case {uint8 op; const char * s; const char * v; bool expected;};
   const Case cases[] = {
      {QUERY_OP_EQUAL, "", "", true},
      {QUERY_OP_EQUAL, "abc", "abc", true},
      {QUERY_OP_EQUAL, "abc", "abd", false},
      {QUERY_OP_LESS, "abc", "abd", true},
      {QUERY_OP_GREATER, "b", "abc", true},
      {QUERY_OP_LESS_OR_EQUAL, "abc", "abc", true},
      {QUERY_OP_GREATER_OR_EQUAL, "ab", "abc", false},
      {QUERY_OP_NOT_EQUAL, "abc", "ABC", true},
      {QUERY_OP_STARTS_WITH, "abcdef", "abc", true},
      {QUERY_OP_STARTS_WITH, "ab", "abc", false},
      {QUERY_OP_ENDS_WITH, "abcdef", "def", true},
      {QUERY_OP_CONTAINS, "abcdef", "cd", true},
      {QUERY_OP_CONTAINS, "abcdef", "", true},
      {QUERY_OP_CONTAINS, "", "", false},        // an empty string contains nothing
      {QUERY_OP_IS_PREFIX_OF, "ab", "abc", true},
      {QUERY_OP_IS_SUFFIX_OF, "bc", "abc", true},
      {QUERY_OP_IS_PART_OF, "b", "abc", true},
      {QUERY_OP_IS_PART_OF, "", "", false},      // nothing is part of an empty value
      {QUERY_OP_IS_PART_OF, "", "a", true},
      {QUERY_OP_EQUAL_IGNORE_CASE, "aBc", "AbC", true},
      {QUERY_OP_EQUAL_IGNORE_CASE, "aBc", "AbCd", false},
      {QUERY_OP_LESS_IGNORE_CASE, "abc", "ABD", true},
      {QUERY_OP_GREATER_IGNORE_CASE, "B", "abc", true},
      {QUERY_OP_LESS_OR_EQUAL_IGNORE_CASE, "ABC", "abc", true},
      {QUERY_OP_GREATER_OR_EQUAL_IGNORE_CASE, "abc", "ABD", false},
      {QUERY_OP_NOT_EQUAL_IGNORE_CASE, "abc", "ABC", false},
      {QUERY_OP_NOT_EQUAL_IGNORE_CASE, "abc", "ABCD", true},
      {QUERY_OP_STARTS_WITH_IGNORE_CASE, "ABCdef", "abc", true},
      {QUERY_OP_STARTS_WITH_IGNORE_CASE, "AB", "abc", false},
      {QUERY_OP_ENDS_WITH_IGNORE_CASE, "abcDEF", "def", true},
      {QUERY_OP_CONTAINS_IGNORE_CASE, "abCDef", "cd", true},
      {QUERY_OP_CONTAINS_IGNORE_CASE, "", "", false},
      {QUERY_OP_IS_PREFIX_OF_2, "ab", "ABC", false},   // case-sensitive, like QUERY_OP_IS_PREFIX_OF
      {QUERY_OP_IS_PREFIX_OF_2, "AB", "ABC", true},
      {QUERY_OP_IS_SUFFIX_OF_2, "BC", "ABC", true},
      {QUERY_OP_IS_PART_OF_2, "", "", false},
      {QUERY_OP_WILDCARD, "file7.txt", "file?.txt", true},
      {QUERY_OP_WILDCARD, "file7.txt", "*.doc", false},
      {QUERY_OP_WILDCARD, "x", "~y", true},
      {QUERY_OP_REGEX, "xaaay", "a+", true},
      {QUERY_OP_REGEX, "xy", "^a", false},
      {QUERY_OP_WILDCARD, "a[", "a[", false},          // a pattern that does not compile matches nothing
      {NUM_QUERY_OPS, "a", "a", false},
      {255, "a", "a", false},
   };
   for (const Case & c : cases)
   {
      const StringQueryFilter f("s", c.op, c.v);
      EXPECT_EQ(Accepts(f, MessageWithString("s", c.s)), c.expected) << "op " << (int) c.op << " s '" << c.s << "' v '" << c.v << "'";
   }
}

TEST(StringQueryFilter, UsesIndexAndAssumedDefault)
{
   Message m;
   ASSERT_TRUE(m.AddString("s", "first").IsOK());
   ASSERT_TRUE(m.AddString("s", "second").IsOK());
   StringQueryFilter f("s", QUERY_OP_EQUAL, "second", 1);
   EXPECT_TRUE(Accepts(f, m));
   f.SetIndex(2);
   EXPECT_FALSE(Accepts(f, m));
   f.SetAssumedDefault("second");
   EXPECT_TRUE(Accepts(f, m));
   f.UnsetAssumedDefault();
   EXPECT_FALSE(Accepts(f, m));
}

TEST(StringQueryFilter, PatternIsRebuiltWhenValueChanges)
{
   StringQueryFilter f("s", QUERY_OP_WILDCARD, "a*");
   const Message m = MessageWithString("s", "abc");
   EXPECT_TRUE(Accepts(f, m));
   f.SetValue("b*");
   EXPECT_FALSE(Accepts(f, m));
   f.SetOperator(QUERY_OP_REGEX);
   f.SetValue("c$");
   EXPECT_TRUE(Accepts(f, m));

   // A copy builds its own matcher: it must not use (or free) the original's.
   StringQueryFilter * original = new StringQueryFilter("s", QUERY_OP_WILDCARD, "ab?");
   EXPECT_TRUE(Accepts(*original, m));
   StringQueryFilter copy(*original);
   delete original;
   EXPECT_TRUE(Accepts(copy, m));
   copy.FreeMatcher();
   EXPECT_TRUE(copy.DoMatch("abz"));
}

TEST(StringQueryFilter, ArchiveRoundTripsAndRefusesBadArchives)
{
   StringQueryFilter f("s", QUERY_OP_WILDCARD, "x*", 1);
   f.SetAssumedDefault("xyz");
   Message archive;
   QueryFilterRef back = RoundTrip(f, &archive);
   ASSERT_TRUE(back);
   const StringQueryFilter * s = dynamic_cast<const StringQueryFilter *>(back.GetObjectPointer());
   ASSERT_NE(s, nullptr);
   EXPECT_EQ(s->GetFieldName(), "s");
   EXPECT_EQ(s->GetIndex(), 1u);
   EXPECT_EQ(s->GetValue(), "x*");
   EXPECT_EQ(s->GetOperator(), QUERY_OP_WILDCARD);
   EXPECT_TRUE(s->IsAssumedDefaultSet());
   EXPECT_EQ(s->GetAssumedDefault(), "xyz");
   EXPECT_TRUE(Accepts(*s, Message()));   // the default "xyz" matches "x*"

   StringQueryFilter target;
   Message wrongWhat(archive);
   wrongWhat.what = QUERY_FILTER_TYPE_INT32;
   EXPECT_EQ(target.SetFromArchive(wrongWhat), B_TYPE_MISMATCH);

   Message noOp(archive);
   ASSERT_TRUE(noOp.RemoveName("op").IsOK());
   EXPECT_TRUE(target.SetFromArchive(noOp).IsError());
   EXPECT_FALSE(GetGlobalQueryFilterFactory()->CreateQueryFilter(noOp));

   Message noValue(archive);
   ASSERT_TRUE(noValue.RemoveName("val").IsOK());
   EXPECT_TRUE(target.SetFromArchive(noValue).IsError());
   EXPECT_FALSE(GetGlobalQueryFilterFactory()->CreateQueryFilter(noValue));
}

// ---------------------------------------------------------------------------
// Raw-data filter

namespace {
ByteBufferRef Bytes(const char * s) {return GetByteBufferFromPool(static_cast<uint32>(strlen(s)), reinterpret_cast<const uint8 *>(s));}
}

TEST(RawDataQueryFilter, OperatorsCompareBytes)
{
   struct Case {uint8 op; const char * m; const char * v; bool expected;};
   const Case cases[] = {
      {QUERY_OP_EQUAL, "abc", "abc", true},
      {QUERY_OP_EQUAL, "ab", "abc", false},
      {QUERY_OP_LESS, "ab", "abc", true},             // a proper prefix sorts first
      {QUERY_OP_LESS, "abc", "abc", false},
      {QUERY_OP_LESS, "abd", "abc", false},
      {QUERY_OP_GREATER, "abcd", "abc", true},
      {QUERY_OP_GREATER, "b", "abc", true},
      {QUERY_OP_LESS_OR_EQUAL, "ab", "abc", true},
      {QUERY_OP_LESS_OR_EQUAL, "abc", "abc", true},
      {QUERY_OP_GREATER_OR_EQUAL, "ab", "abc", false},
      {QUERY_OP_GREATER_OR_EQUAL, "abc", "abc", true},
      {QUERY_OP_NOT_EQUAL, "ab", "abc", true},
      {QUERY_OP_STARTS_WITH, "abcd", "ab", true},
      {QUERY_OP_STARTS_WITH, "a", "ab", false},
      {QUERY_OP_ENDS_WITH, "abcd", "cd", true},
      {QUERY_OP_ENDS_WITH, "d", "cd", false},
      {QUERY_OP_CONTAINS, "abcd", "bc", true},
      {QUERY_OP_CONTAINS, "abcd", "ca", false},
      {QUERY_OP_IS_PREFIX_OF, "ab", "abc", true},
      {QUERY_OP_IS_PREFIX_OF, "abcd", "abc", false},
      {QUERY_OP_IS_SUFFIX_OF, "bc", "abc", true},
      {QUERY_OP_IS_PART_OF, "b", "abc", true},
      {QUERY_OP_IS_PART_OF, "x", "abc", false},
      {12, "abc", "abc", false},
   };
   for (const Case & c : cases)
   {
      Message msg;
      ASSERT_TRUE(msg.AddData("r", B_RAW_TYPE, c.m, static_cast<uint32>(strlen(c.m))).IsOK());
      const RawDataQueryFilter f("r", c.op, Bytes(c.v));
      EXPECT_EQ(Accepts(f, msg), c.expected) << "op " << (int) c.op << " m '" << c.m << "' v '" << c.v << "'";
   }
}

TEST(RawDataQueryFilter, ReadsFirstItemOfAnyTypeOrTheDefault)
{
   Message m;
   ASSERT_TRUE(m.AddString("s", "ab").IsOK());
   ASSERT_TRUE(m.AddString("s", "zz").IsOK());

   // A string item's bytes include its terminating NUL; the index is ignored.
   const char withNul[] = {'a', 'b', '\0'};
   const ByteBufferRef value = GetByteBufferFromPool(3, reinterpret_cast<const uint8 *>(withNul));
   EXPECT_TRUE(Accepts(RawDataQueryFilter("s", QUERY_OP_EQUAL, value, B_ANY_TYPE, 1), m));
   EXPECT_TRUE(Accepts(RawDataQueryFilter("s", QUERY_OP_EQUAL, value, B_STRING_TYPE), m));
   EXPECT_FALSE(Accepts(RawDataQueryFilter("s", QUERY_OP_EQUAL, value, B_RAW_TYPE), m));

   // No value, or an empty one, matches nothing.
   EXPECT_FALSE(Accepts(RawDataQueryFilter("s", QUERY_OP_IS_PART_OF, ByteBufferRef()), m));
   EXPECT_FALSE(Accepts(RawDataQueryFilter("s", QUERY_OP_IS_PART_OF, GetByteBufferFromPool(0)), m));

   RawDataQueryFilter f("missing", QUERY_OP_EQUAL, Bytes("dflt"));
   EXPECT_FALSE(Accepts(f, m));
   f.SetDefault(Bytes("dflt"));
   EXPECT_TRUE(Accepts(f, m));
   f.SetDefault(GetByteBufferFromPool(0));
   f.SetOperator(QUERY_OP_IS_PREFIX_OF);
   EXPECT_TRUE(Accepts(f, m));    // the empty default is a prefix of everything
}

TEST(RawDataQueryFilter, ArchiveRoundTrips)
{
   RawDataQueryFilter f("r", QUERY_OP_CONTAINS, Bytes("needle"), B_RAW_TYPE);
   f.SetDefault(Bytes("hayneedlestack"));
   Message archive;
   QueryFilterRef back = RoundTrip(f, &archive);
   ASSERT_TRUE(back);
   EXPECT_TRUE(Accepts(*back, Message()));

   Message msg;
   ASSERT_TRUE(msg.AddData("r", B_RAW_TYPE, "no", 2).IsOK());
   EXPECT_FALSE(Accepts(*back, msg));

   // Without value and default nothing of them is written or restored.
   Message bare;
   QueryFilterRef bareBack = RoundTrip(RawDataQueryFilter("r", QUERY_OP_EQUAL, ByteBufferRef()), &bare);
   EXPECT_EQ(bare.GetMessageField("val", B_ANY_TYPE), nullptr);
   EXPECT_EQ(bare.GetMessageField("def", B_ANY_TYPE), nullptr);
   EXPECT_EQ(bare.GetMessageField("type", B_ANY_TYPE), nullptr);
   ASSERT_TRUE(bareBack);
   const RawDataQueryFilter * r = dynamic_cast<const RawDataQueryFilter *>(bareBack.GetObjectPointer());
   ASSERT_NE(r, nullptr);
   EXPECT_FALSE(r->GetValue());
   EXPECT_FALSE(r->GetDefault());

   Message noOp(archive);
   ASSERT_TRUE(noOp.RemoveName("op").IsOK());
   EXPECT_FALSE(GetGlobalQueryFilterFactory()->CreateQueryFilter(noOp));
}

// ---------------------------------------------------------------------------
// Message filter

TEST(MessageQueryFilter, AppliesChildToNestedMessage)
{
   MessageRef inner = GetMessageFromPool(0);
   ASSERT_TRUE(inner);
   ASSERT_TRUE(inner->AddInt32("n", 3).IsOK());
   Message outer;
   ASSERT_TRUE(outer.AddMessage("sub", inner).IsOK());

   EXPECT_TRUE(Accepts(MessageQueryFilter(ConstQueryFilterRef(), "sub"), outer));
   EXPECT_FALSE(Accepts(MessageQueryFilter(ConstQueryFilterRef(), "nosuch"), outer));
   EXPECT_FALSE(Accepts(MessageQueryFilter(ConstQueryFilterRef(), "sub", 1), outer));

   const ConstQueryFilterRef three(new Int32QueryFilter("n", QUERY_OP_EQUAL, 3));
   const ConstQueryFilterRef four(new Int32QueryFilter("n", QUERY_OP_EQUAL, 4));
   EXPECT_TRUE(Accepts(MessageQueryFilter(three, "sub"), outer));
   EXPECT_FALSE(Accepts(MessageQueryFilter(four, "sub"), outer));

   QueryFilterRef back = RoundTrip(MessageQueryFilter(three, "sub"));
   ASSERT_TRUE(back);
   EXPECT_TRUE(Accepts(*back, outer));

   Message noKid;
   QueryFilterRef backNoKid = RoundTrip(MessageQueryFilter(ConstQueryFilterRef(), "sub"), &noKid);
   EXPECT_EQ(noKid.GetMessageField("kid", B_ANY_TYPE), nullptr);
   ASSERT_TRUE(backNoKid);
   EXPECT_TRUE(Accepts(*backNoKid, outer));
}

// ---------------------------------------------------------------------------
// Combining filters

TEST(MultiQueryFilter, EmptyCombinationsFollowTheirIdentity)
{
   const Message m;
   EXPECT_TRUE(Accepts(AndQueryFilter(), m));
   EXPECT_TRUE(Accepts(OrQueryFilter(), m));
   EXPECT_FALSE(Accepts(NorQueryFilter(), m));
   EXPECT_FALSE(Accepts(XorQueryFilter(), m));
   EXPECT_TRUE(Accepts(MinimumThresholdQueryFilter(7), m));
   EXPECT_FALSE(Accepts(MaximumThresholdQueryFilter(7), m));
}

TEST(MultiQueryFilter, NullChildrenNeverMatch)
{
   const Message m;
   EXPECT_FALSE(Accepts(AndQueryFilter(Fixed(true), ConstQueryFilterRef()), m));
   EXPECT_TRUE(Accepts(OrQueryFilter(ConstQueryFilterRef(), Fixed(true)), m));
   EXPECT_TRUE(Accepts(NorQueryFilter(ConstQueryFilterRef(), Fixed(false)), m));
   EXPECT_TRUE(Accepts(XorQueryFilter(ConstQueryFilterRef(), Fixed(true)), m));
}

TEST(MultiQueryFilter, ThresholdsCountMatchingChildren)
{
   // verdicts of three children; min threshold t needs more than min(t, 2) matches
   struct Case {uint32 threshold; bool a, b, c; bool minExpected; bool maxExpected;};
   const Case cases[] = {
      {1, false, false, false, false, true},
      {1, true,  false, false, false, true},
      {1, false, true,  true,  true,  false},
      {1, true,  true,  true,  true,  false},
      {5, true,  true,  false, false, true},   // a threshold above n - 1 needs all children
      {5, true,  true,  true,  true,  false},
      {0, false, false, true,  true,  false},
      {0xFFFFFFFF, true, true, true, true, false},
   };
   const Message m;
   for (const Case & c : cases)
   {
      Queue<ConstQueryFilterRef> kids;
      kids.AddTail(Fixed(c.a));
      kids.AddTail(Fixed(c.b));
      kids.AddTail(Fixed(c.c));
      EXPECT_EQ(Accepts(MinimumThresholdQueryFilter(c.threshold, kids), m), c.minExpected) << c.threshold << c.a << c.b << c.c;
      EXPECT_EQ(Accepts(MaximumThresholdQueryFilter(c.threshold, kids), m), c.maxExpected) << c.threshold << c.a << c.b << c.c;
   }

   // xor: odd number of matches, every child asked
   const FixedFilterRef x1 = Fixed(true), x2 = Fixed(true), x3 = Fixed(true);
   Queue<ConstQueryFilterRef> three;
   three.AddTail(x1);
   three.AddTail(x2);
   three.AddTail(x3);
   EXPECT_TRUE(Accepts(XorQueryFilter(three), m));
   EXPECT_EQ(x3->GetNumCalls(), 1u);
   EXPECT_FALSE(Accepts(XorQueryFilter(x1, x2), m));
}

TEST(MultiQueryFilter, StopsAskingOnceTheOutcomeIsCertain)
{
   const Message m;
   const FixedFilterRef no = Fixed(false), second = Fixed(true);
   EXPECT_FALSE(Accepts(AndQueryFilter(no, second), m));
   EXPECT_EQ(second->GetNumCalls(), 0u);

   const FixedFilterRef yes = Fixed(true), other = Fixed(false);
   EXPECT_TRUE(Accepts(OrQueryFilter(yes, other), m));
   EXPECT_EQ(other->GetNumCalls(), 0u);

   const FixedFilterRef nyes = Fixed(true), nother = Fixed(false);
   EXPECT_FALSE(Accepts(NorQueryFilter(nyes, nother), m));
   EXPECT_EQ(nother->GetNumCalls(), 0u);
}

TEST(MultiQueryFilter, ArchivesComeBackAsTheirBaseClass)
{
   const ConstQueryFilterRef isOne(new Int32QueryFilter("n", QUERY_OP_EQUAL, 1));
   const ConstQueryFilterRef isTwo(new Int32QueryFilter("n", QUERY_OP_EQUAL, 2));

   Message andArchive;
   QueryFilterRef andBack = RoundTrip(AndQueryFilter(isOne, isTwo), &andArchive);
   EXPECT_EQ(andArchive.what, static_cast<uint32>(QUERY_FILTER_TYPE_MINMATCH));
   EXPECT_EQ(andArchive.GetMessageField("min", B_ANY_TYPE), nullptr);
   ASSERT_TRUE(andBack);
   const MinimumThresholdQueryFilter * a = dynamic_cast<const MinimumThresholdQueryFilter *>(andBack.GetObjectPointer());
   ASSERT_NE(a, nullptr);
   EXPECT_EQ(a->GetThreshold(), 0xFFFFFFFFu);
   EXPECT_EQ(a->GetChildren().GetNumItems(), 2u);

   Message orArchive;
   QueryFilterRef orBack = RoundTrip(OrQueryFilter(isOne, isTwo), &orArchive);
   int32 min = -1;
   EXPECT_TRUE(orArchive.FindInt32("min", 0, min).IsOK());
   EXPECT_EQ(min, 0);
   ASSERT_TRUE(orBack);
   EXPECT_TRUE(Accepts(*orBack, MessageWithInt32("n", 2)));
   EXPECT_FALSE(Accepts(*orBack, MessageWithInt32("n", 3)));

   Message norArchive;
   QueryFilterRef norBack = RoundTrip(NorQueryFilter(isOne, isTwo), &norArchive);
   EXPECT_EQ(norArchive.what, static_cast<uint32>(QUERY_FILTER_TYPE_MAXMATCH));
   EXPECT_EQ(norArchive.GetMessageField("max", B_ANY_TYPE), nullptr);
   ASSERT_TRUE(norBack);
   EXPECT_TRUE(Accepts(*norBack, MessageWithInt32("n", 3)));
   EXPECT_FALSE(Accepts(*norBack, MessageWithInt32("n", 1)));

   // Null children are left out of the archive.
   Message xorArchive;
   QueryFilterRef xorBack = RoundTrip(XorQueryFilter(isOne, ConstQueryFilterRef()), &xorArchive);
   ASSERT_TRUE(xorBack);
   EXPECT_EQ(static_cast<const XorQueryFilter *>(xorBack.GetObjectPointer())->GetChildren().GetNumItems(), 1u);
}

TEST(MultiQueryFilter, UnbuildableChildFailsTheLoad)
{
   Message archive(QUERY_FILTER_TYPE_MINMATCH);
   MessageRef good = GetMessageFromPool(0);
   ASSERT_TRUE(Int32QueryFilter("n", QUERY_OP_EQUAL, 1).SaveToArchive(*good).IsOK());
   MessageRef bad = GetMessageFromPool(0x71666C42);   // 'qflB' is no filter
   ASSERT_TRUE(archive.AddMessage("kid", good).IsOK());
   ASSERT_TRUE(archive.AddMessage("kid", bad).IsOK());

   MinimumThresholdQueryFilter f;
   const status_t ret = f.SetFromArchive(archive);
   EXPECT_EQ(ret, status_t("CreateQueryFilter() failed"));
   EXPECT_EQ(f.GetChildren().GetNumItems(), 1u);   // the children built before stay
   EXPECT_FALSE(GetGlobalQueryFilterFactory()->CreateQueryFilter(archive));

   Message msgArchive(QUERY_FILTER_TYPE_MESSAGE);
   ASSERT_TRUE(msgArchive.AddString("fn", "x").IsOK());
   ASSERT_TRUE(msgArchive.AddMessage("kid", bad).IsOK());
   MessageQueryFilter mf;
   EXPECT_EQ(mf.SetFromArchive(msgArchive), status_t("CreateQueryFilter() failed"));
}

// ---------------------------------------------------------------------------
// Factory

TEST(QueryFilterFactory, BuildsEveryListedTypeAndNothingElse)
{
   const QueryFilterFactoryRef factory = GetGlobalQueryFilterFactory();
   for (uint32 code = QUERY_FILTER_TYPE_WHATCODE; code <= QUERY_FILTER_TYPE_CHILDCOUNT; code++)
   {
      QueryFilterRef f = factory->CreateQueryFilter(code);
      ASSERT_TRUE(f) << code;
      EXPECT_EQ(f->TypeCode(), code);
      EXPECT_TRUE(f->AcceptsTypeCode(code));
      EXPECT_FALSE(f->AcceptsTypeCode(code + 1));
   }
   EXPECT_FALSE(factory->CreateQueryFilter(0x71666C42));   // 'qflB'
   EXPECT_FALSE(factory->CreateQueryFilter(0x71666C2F));   // 'qfl/'
   EXPECT_FALSE(factory->CreateQueryFilter(0));
   EXPECT_TRUE(dynamic_cast<const ChildCountQueryFilter *>(factory->CreateQueryFilter(QUERY_FILTER_TYPE_CHILDCOUNT).GetObjectPointer()) != nullptr);

   // A string-filter archive without "val" gives nothing.
   Message noVal(QUERY_FILTER_TYPE_STRING);
   ASSERT_TRUE(noVal.AddString("fn", "x").IsOK());
   ASSERT_TRUE(noVal.AddInt8("op", 0).IsOK());
   EXPECT_FALSE(factory->CreateQueryFilter(noVal));
}

namespace {

// Knows one application filter besides the library's.
class AppFactory : public TesselQueryFilterFactory
{
public:
   virtual QueryFilterRef CreateQueryFilter(uint32 typeCode) const override
   {
      if (typeCode == 0x74737466) return QueryFilterRef(new FixedFilter(true));
      return TesselQueryFilterFactory::CreateQueryFilter(typeCode);
   }
   using TesselQueryFilterFactory::CreateQueryFilter;
};

} // namespace

TEST(QueryFilterFactory, InstalledFactoryAlsoRebuildsNestedFilters)
{
   // An Or archive whose only child is an application filter.
   Message child(0x74737466);
   MessageRef childRef = GetMessageFromPool(child);
   Message orArchive(QUERY_FILTER_TYPE_MINMATCH);
   ASSERT_TRUE(orArchive.AddMessage("kid", childRef).IsOK());
   ASSERT_TRUE(orArchive.AddInt32("min", 0).IsOK());

   EXPECT_FALSE(GetGlobalQueryFilterFactory()->CreateQueryFilter(orArchive));

   SetGlobalQueryFilterFactory(QueryFilterFactoryRef(new AppFactory));
   QueryFilterRef f = GetGlobalQueryFilterFactory()->CreateQueryFilter(orArchive);
   SetGlobalQueryFilterFactory(QueryFilterFactoryRef());

   ASSERT_TRUE(f);
   EXPECT_TRUE(Accepts(*f, Message()));
   EXPECT_FALSE(GetGlobalQueryFilterFactory()->CreateQueryFilter(orArchive));
   EXPECT_TRUE(dynamic_cast<const TesselQueryFilterFactory *>(GetGlobalQueryFilterFactory().GetObjectPointer()) != nullptr);
}
