#include "vexa/controlpoints/ControlPointVocabulary.h"

#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"

namespace vexa {

using namespace tessel;

namespace {

// The parameter vocabulary as the address patterns see it: token counts from
// the address metadata table, subcue patterns from the pattern table. Both
// tables are immutable once built, so this object has no state at all.
class KalvexControlPointVocabulary : public IControlPointVocabulary
{
public:
   virtual uint8 GetNumTokens(const ControlPointAddress & address) const override {return GetAddressInfo(address).GetNumTokens();}
   virtual const SubcuePatternTable & GetAllValidSubcuePatterns() const override {return vexa::GetAllValidSubcuePatterns();}
};

} // anonymous namespace

const IControlPointVocabulary & GetDefaultControlPointVocabulary()
{
   static const KalvexControlPointVocabulary _vocabulary;
   return _vocabulary;
}

} // namespace vexa
