#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "vexa/norm/MultiStageControlPointValueNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

// Appends its letter to String values and records the flags it saw.
class TagStage : public IControlPointValueNormalizer
{
public:
   explicit TagStage(char letter) : _letter(letter) {/* empty */}
   virtual uint32 GetTypeCode() const override {return NORMALIZER_TYPE_NOT_ARCHIVABLE;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & v, uint32 flags) const override {_flags = flags; return S((v.GetValueString() + "n" + _letter).Cstr());}
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & v, uint32 flags) const override {_flags = flags; return S((v.GetValueString() + "d" + _letter).Cstr());}
   virtual TagStage * Clone() const override {return new TagStage(*this);}
   char _letter;
   mutable uint32 _flags = 0;
};

ConstControlPointValueNormalizerRef Linear0To100()
{
   return ConstControlPointValueNormalizerRef(new LinearFloatControlPointValueNormalizer(I(0), I(100)));
}

} // namespace

TEST(MultiStageControlPointValueNormalizerTest, InverseRunsItsInnerBackwards)
{
   InverseControlPointValueNormalizer n(Linear0To100());
   EXPECT_VALUE_EQ(n.NormalizeValue(F(0.25f), 0), I(25));
   EXPECT_VALUE_EQ(n.DenormalizeValue(I(25), 0), F(0.25f));
   EXPECT_EQ(n.CalculateChecksum(), static_cast<uint32>(NORMALIZER_TYPE_INVERSE) - 1u + n.GetInnerNormalizer()->CalculateChecksum());

   InverseControlPointValueNormalizer empty;
   EXPECT_VALUE_EQ(empty.NormalizeValue(F(0.25f), 0), Unset());
   EXPECT_VALUE_EQ(empty.DenormalizeValue(I(25), 0), Unset());
}

TEST(MultiStageControlPointValueNormalizerTest, StagesRunForwardThenBackwardWithTheFlags)
{
   TagStage * a = new TagStage('A');
   TagStage * b = new TagStage('B');
   MultiStageControlPointValueNormalizer n;
   ASSERT_TRUE(n.AddStage(ConstControlPointValueNormalizerRef(a)).IsOK());
   ASSERT_TRUE(n.AddStage(ConstControlPointValueNormalizerRef(b)).IsOK());

   EXPECT_VALUE_EQ(n.NormalizeValue(S("v"), 3), S("vnAnB"));
   EXPECT_EQ(a->_flags, 3u);
   EXPECT_EQ(b->_flags, 3u);
   EXPECT_VALUE_EQ(n.DenormalizeValue(S("v"), 2), S("vdBdA"));
   EXPECT_EQ(a->_flags, 2u);

   MultiStageControlPointValueNormalizer none;
   EXPECT_VALUE_EQ(none.NormalizeValue(S("v"), 0), S("v"));
   EXPECT_VALUE_EQ(none.DenormalizeValue(I(4), 0), I(4));
}

TEST(MultiStageControlPointValueNormalizerTest, EmptyStageEntriesAreSkipped)
{
   MultiStageControlPointValueNormalizer n;
   ASSERT_TRUE(n.AddStage(ConstControlPointValueNormalizerRef()).IsOK());
   ASSERT_TRUE(n.AddStage(Linear0To100()).IsOK());
   EXPECT_VALUE_EQ(n.NormalizeValue(I(50), 0), F(0.5f));
   EXPECT_VALUE_EQ(n.DenormalizeValue(F(0.5f), 0), I(50));
}

TEST(MultiStageControlPointValueNormalizerTest, ArchivesRebuildIdenticallyThroughTheFactory)
{
   // A restricted fader: a map of named ends in front of a curve.
   MapControlPointValueNormalizer * names = new MapControlPointValueNormalizer(false);
   (void) names->PutMapping(S("min"), I(0));
   (void) names->PutMapping(S("max"), I(100));
   MultiStageControlPointValueNormalizer chain;
   ASSERT_TRUE(chain.AddStage(ConstControlPointValueNormalizerRef(names)).IsOK());
   ASSERT_TRUE(chain.AddStage(Linear0To100()).IsOK());
   chain.SetValueCategory(VALUE_CATEGORY_DECIBELS);

   ConstControlPointValueNormalizerRef chainCopy = RebuildThroughFactory(chain);
   ASSERT_TRUE(chainCopy.GetObjectPointer() != nullptr);
   EXPECT_VALUE_EQ(chainCopy->NormalizeValue(S("MAX"), 0), F(1.0f));
   EXPECT_VALUE_EQ(chainCopy->DenormalizeValue(F(0.0f), 0), S("min"));

   InverseControlPointValueNormalizer inverse(Linear0To100());
   ConstControlPointValueNormalizerRef inverseCopy = RebuildThroughFactory(inverse);
   ASSERT_TRUE(inverseCopy.GetObjectPointer() != nullptr);
   EXPECT_VALUE_EQ(inverseCopy->NormalizeValue(F(0.25f), 0), I(25));

   // Nothing to hold: no nested field is written.
   Message msg;
   ASSERT_TRUE(InverseControlPointValueNormalizer().SaveToArchive(msg).IsOK());
   EXPECT_TRUE(msg.GetInfo("iv_m").IsError());
   ASSERT_TRUE(MultiStageControlPointValueNormalizer().SaveToArchive(msg).IsOK());
   EXPECT_TRUE(msg.GetInfo("ms_m").IsError());
}

TEST(MultiStageControlPointValueNormalizerTest, InnerNormalizersThatCannotArchiveFailTheArchive)
{
   MultiStageControlPointValueNormalizer chain;
   ASSERT_TRUE(chain.AddStage(Linear0To100()).IsOK());
   LinearFloatControlPointValueNormalizer source(F(0.0f), F(1.0f));
   ASSERT_TRUE(chain.AddStage(ConstControlPointValueNormalizerRef(new TableLookupFloatControlPointValueNormalizer(source, 8))).IsOK());
   Message msg;
   EXPECT_TRUE(chain.SaveToArchive(msg).IsError());

   InverseControlPointValueNormalizer inverse(ConstControlPointValueNormalizerRef(new TableLookupFloatControlPointValueNormalizer(source, 8)));
   Message msg2;
   EXPECT_TRUE(inverse.SaveToArchive(msg2).IsError());
}

TEST(MultiStageControlPointValueNormalizerTest, UnreadableStagesFailTheRestore)
{
   Message good;
   ASSERT_TRUE(LinearFloatControlPointValueNormalizer(I(0), I(10)).SaveToArchive(good).IsOK());

   Message archive(NORMALIZER_TYPE_MULTI_STAGE);
   ASSERT_TRUE(archive.AddMessage("ms_m", MessageRef(new Message(good))).IsOK());
   ASSERT_TRUE(archive.AddMessage("ms_m", MessageRef(new Message(0x6E6F7290))).IsOK());  // no class has this code

   MultiStageControlPointValueNormalizer n;
   EXPECT_TRUE(n.SetFromArchive(archive).IsError());
   EXPECT_EQ(n.GetStages().GetNumItems(), 1u);  // the stages read so far stay

   // The factory gives nothing for such an archive.
   EXPECT_TRUE(GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(archive).GetObjectPointer() == nullptr);

   // An inverse whose inner archive cannot be rebuilt just has no inner.
   Message inverseArchive(NORMALIZER_TYPE_INVERSE);
   ASSERT_TRUE(inverseArchive.AddMessage("iv_m", MessageRef(new Message(0x6E6F7290))).IsOK());
   InverseControlPointValueNormalizer inverse(Linear0To100());
   EXPECT_TRUE(inverse.SetFromArchive(inverseArchive).IsOK());
   EXPECT_TRUE(inverse.GetInnerNormalizer().GetObjectPointer() == nullptr);
}

TEST(MultiStageControlPointValueNormalizerTest, DeeplyNestedArchivesAreRefused)
{
   // Inverses nested without end would exhaust the stack while rebuilding;
   // the factory stops at a fixed depth instead. (The archive is kept to a
   // few hundred levels because releasing a Message tree recurses per level
   // too.)
   MessageRef inner(new Message);
   ASSERT_TRUE(LinearFloatControlPointValueNormalizer(I(0), I(10)).SaveToArchive(*inner).IsOK());
   for (int i = 0; i < 300; i++)
   {
      MessageRef outer(new Message(NORMALIZER_TYPE_INVERSE));
      ASSERT_TRUE(outer->AddMessage("iv_m", inner).IsOK());
      inner = outer;
   }
   ConstControlPointValueNormalizerRef n = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(*inner);
   ASSERT_TRUE(n.GetObjectPointer() != nullptr);  // the outer levels are rebuilt...
   const IControlPointValueNormalizer * p = n.GetObjectPointer();
   int depth = 0;
   while (const InverseControlPointValueNormalizer * inv = dynamic_cast<const InverseControlPointValueNormalizer *>(p)) {p = inv->GetInnerNormalizer().GetObjectPointer(); depth++;}
   EXPECT_LT(depth, 100);                         // ...but not hundreds of them

   // A chain of reasonable depth is rebuilt whole.
   InverseControlPointValueNormalizer twice(ConstControlPointValueNormalizerRef(new InverseControlPointValueNormalizer(Linear0To100())));
   ConstControlPointValueNormalizerRef copy = RebuildThroughFactory(twice);
   ASSERT_TRUE(copy.GetObjectPointer() != nullptr);
   EXPECT_VALUE_EQ(copy->NormalizeValue(I(50), 0), F(0.5f));
}

TEST(MultiStageControlPointValueNormalizerTest, ClonesShareTheirInnerNormalizers)
{
   ConstControlPointValueNormalizerRef stage = Linear0To100();
   MultiStageControlPointValueNormalizer chain;
   ASSERT_TRUE(chain.AddStage(stage).IsOK());
   chain.SetValueCategory(VALUE_CATEGORY_PERCENT);
   std::unique_ptr<MultiStageControlPointValueNormalizer> copy(chain.Clone());
   ASSERT_TRUE(copy != nullptr);
   EXPECT_EQ(copy->GetStages()[0], stage);
   EXPECT_EQ(copy->GetValueCategory(), static_cast<int32>(VALUE_CATEGORY_PERCENT));
   EXPECT_EQ(copy->CalculateChecksum(), chain.CalculateChecksum());
}
