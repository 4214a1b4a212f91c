#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/norm/ComparisonControlPointValueNormalizer.h"
#include "vexa/norm/ControlPointValueNormalizerFactory.h"
#include "vexa/norm/FloatControlPointValueNormalizer.h"
#include "vexa/norm/MapControlPointValueNormalizer.h"
#include "vexa/norm/MultiStageControlPointValueNormalizer.h"
#include "vexa/norm/PointControlPointValueNormalizer.h"
#include "vexa/norm/StringControlPointValueNormalizer.h"
#include "IControlPointValueNormalizerTestUtils.h"

using namespace tessel;
using namespace vexa;
using namespace vexa::normtest;

namespace {

// Collects the texts of the log lines written while it lives.
class LogCapture : public LogLineCallback
{
public:
   LogCapture() : _self(this, false) {(void) PutLogCallback(_self);}
   ~LogCapture() {(void) RemoveLogCallback(_self);}

   std::vector<std::string> _lines;

   virtual void LogLine(const LogCallbackArgs & args) override {_lines.push_back(args.GetText());}

private:
   LogCallbackRef _self;
};

} // namespace

TEST(ControlPointValueNormalizerFactoryTest, GenericCodesGiveTheirClasses)
{
   struct Case {uint32 code; const std::type_info & type;};
   const Case cases[] = {
      {NORMALIZER_TYPE_LINEAR_FLOAT,      typeid(LinearFloatControlPointValueNormalizer)},
      {NORMALIZER_TYPE_EXPONENTIAL_FLOAT, typeid(ExponentialFloatControlPointValueNormalizer)},
      {NORMALIZER_TYPE_LOGARITHMIC_FLOAT, typeid(LogarithmicFloatControlPointValueNormalizer)},
      {NORMALIZER_TYPE_STRING,            typeid(StringControlPointValueNormalizer)},
      {NORMALIZER_TYPE_MAP,               typeid(MapControlPointValueNormalizer)},
      {NORMALIZER_TYPE_CONSTANT,          typeid(ConstantControlPointValueNormalizer)},
      {NORMALIZER_TYPE_MULTI_STAGE,       typeid(MultiStageControlPointValueNormalizer)},
      {NORMALIZER_TYPE_EQUALITY,          typeid(EqualityControlPointValueNormalizer)},
      {NORMALIZER_TYPE_COMPARISON,        typeid(ComparisonControlPointValueNormalizer)},
      {NORMALIZER_TYPE_INVERSE,           typeid(InverseControlPointValueNormalizer)},
      {NORMALIZER_TYPE_POINT,             typeid(PointControlPointValueNormalizer)},
   };
   for (const Case & c : cases)
   {
      // A what-code alone gives a restored default object of the class.
      Message archive(c.code);
      (void) archive.AddInt32("_dtk", VALUE_CATEGORY_PERCENT);
      ConstControlPointValueNormalizerRef n = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(archive);
      ASSERT_TRUE(n.GetObjectPointer() != nullptr) << c.code;
      EXPECT_EQ(DynamicTypeOf(*n.GetObjectPointer()), c.type) << c.code;
      EXPECT_EQ(n->GetTypeCode(), c.code);
      EXPECT_EQ(n->GetValueCategory(), static_cast<int32>(VALUE_CATEGORY_PERCENT));
      EXPECT_EQ(n->GetReferenceCount(), 1u);
   }
}

TEST(ControlPointValueNormalizerFactoryTest, UnknownCodesAreLoggedAndGiveNothing)
{
   for (uint32 code : {0u, 0x6E6F728Fu, 0x6E6F7290u, 0x6E6F726Cu, 0x6E6F72A0u, 0x12345678u})
   {
      LogCapture capture;
      ConstControlPointValueNormalizerRef n = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(Message(code));
      EXPECT_TRUE(n.GetObjectPointer() == nullptr) << code;
      ASSERT_EQ(capture._lines.size(), 1u) << code;
      EXPECT_EQ(capture._lines[0], "GetControlPointValueNormalizer():  Unknown type code " + std::to_string(code));
   }
}

TEST(ControlPointValueNormalizerFactoryTest, SharedCurveCodesComeFromTheirHook)
{
   // 'nor'+0x86 is both the preamp-gain curve and a parse normalizer's code:
   // the curve hook is asked first.
   ControlPointValueNormalizerRef expected = __createNormalizerObj(NORMALIZER_TYPE_PREAMP_GAIN);
   if (!expected) GTEST_SKIP() << "the shared curve normalizers are not linked in";

   Message archive;
   ASSERT_TRUE(expected->SaveToArchive(archive).IsOK());
   ConstControlPointValueNormalizerRef n = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(archive);
   ASSERT_TRUE(n.GetObjectPointer() != nullptr);
   EXPECT_EQ(DynamicTypeOf(*n.GetObjectPointer()), DynamicTypeOf(*expected.GetObjectPointer()));
}

TEST(ControlPointValueNormalizerFactoryTest, SharedCodesGoToTheEarlierHook)
{
   // 'nor}' is the MTC display normalizer's code and also served by the
   // value-parse hook; 'nor'+0x86 the preamp-gain curve's and a parse
   // normalizer's. The display and curve hooks are asked first.
   for (uint32 code : {static_cast<uint32>(NORMALIZER_TYPE_MTC_DISPLAY), static_cast<uint32>(NORMALIZER_TYPE_PREAMP_GAIN), static_cast<uint32>(NORMALIZER_TYPE_UDP_OUTPUT_RATE)})
   {
      ControlPointValueNormalizerRef expected = __createNormalizerObj(code);
      if (!expected) expected = __createDisplayNormalizerObj(code);
      ASSERT_TRUE(expected.GetObjectPointer() != nullptr) << std::hex << code;

      ConstControlPointValueNormalizerRef n = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(Message(code));
      ASSERT_TRUE(n.GetObjectPointer() != nullptr) << std::hex << code;
      EXPECT_EQ(DynamicTypeOf(*n.GetObjectPointer()), DynamicTypeOf(*expected.GetObjectPointer())) << std::hex << code;
   }
}

TEST(ControlPointValueNormalizerFactoryTest, EveryClassTheFactoryMakesRebuildsIdentically)
{
   // Whatever class a code gives, its archive must bring back the same
   // normalizer, whichever hook provides it.
   uint32 made = 0;
   for (uint32 code = NORMALIZER_TYPE_LINEAR_FLOAT; code <= NORMALIZER_TYPE_SPACE_POSITION_DETAIL; code++)
   {
      LogCapture quiet;  // the codes no class has are logged
      ConstControlPointValueNormalizerRef n = GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(Message(code));
      if (!n) continue;
      made++;
      EXPECT_EQ(n->GetTypeCode(), code) << DynamicTypeOf(*n.GetObjectPointer()).name();
      EXPECT_TRUE(RebuildThroughFactory(*n).GetObjectPointer() != nullptr) << DynamicTypeOf(*n.GetObjectPointer()).name();
   }
   EXPECT_GE(made, 10u);
}

TEST(ControlPointValueNormalizerFactoryTest, RestoreFailureGivesNothing)
{
   Message bad(NORMALIZER_TYPE_MULTI_STAGE);
   MessageRef stage(new Message(NORMALIZER_TYPE_MAP));
   ASSERT_TRUE(bad.AddMessage("ms_m", stage).IsOK());
   stage->what = 0x6E6F7290;  // the nested archive names no class
   EXPECT_TRUE(GetDefaultValueNormalizerFactory()->GetControlPointValueNormalizer(bad).GetObjectPointer() == nullptr);
}

TEST(ControlPointValueNormalizerFactoryTest, EveryGenericClassRebuildsIdentically)
{
   LinearFloatControlPointValueNormalizer linear(F(-1.0f), F(1.0f), 0.0f, 1.0f);
   linear.SetQuantumValueRaw(F(0.01f));
   LogarithmicFloatControlPointValueNormalizer log(80.0f, F(-90.0f), F(10.0f));
   ExponentialFloatControlPointValueNormalizer exp(F(20.0f), F(20000.0f));
   StringControlPointValueNormalizer text("%+.01fdB", F(-90.0f), F(10.0f));
   MapControlPointValueNormalizer map(false);
   (void) map.PutMapping(S("Off"), I(0));
   ConstantControlPointValueNormalizer constant(I(1), S("One"));
   ComparisonControlPointValueNormalizer comparison(F(0.0f));
   comparison.SetOperator(COMPARISON_OP_GREATER);
   EqualityControlPointValueNormalizer equality(I(3));
   InverseControlPointValueNormalizer inverse(ConstControlPointValueNormalizerRef(new LogarithmicFloatControlPointValueNormalizer(log)));
   MultiStageControlPointValueNormalizer chain;
   (void) chain.AddStage(ConstControlPointValueNormalizerRef(new MapControlPointValueNormalizer(map)));
   (void) chain.AddStage(ConstControlPointValueNormalizerRef(new ConstantControlPointValueNormalizer(constant)));

   const IControlPointValueNormalizer * all[] = {&linear, &log, &exp, &text, &map, &constant, &comparison, &equality, &inverse, &chain};
   int32 category = 0;
   for (const IControlPointValueNormalizer * n : all)
   {
      const_cast<IControlPointValueNormalizer *>(n)->SetValueCategory(category++);
      EXPECT_TRUE(RebuildThroughFactory(*n).GetObjectPointer() != nullptr) << typeid(*n).name();
   }
}
