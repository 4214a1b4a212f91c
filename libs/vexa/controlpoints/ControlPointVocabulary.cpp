#include "vexa/controlpoints/ControlPointVocabulary.h"

#include "vexa/controlpoints/IndexedBlockAddressSet.h"

namespace vexa {

using namespace tessel;

static const IControlPointVocabulary * _vocabulary = nullptr;

void SetControlPointVocabulary(const IControlPointVocabulary * vocabulary) {_vocabulary = vocabulary;}

const IControlPointVocabulary * GetControlPointVocabulary() {return _vocabulary ? _vocabulary : &GetDefaultControlPointVocabulary();}

uint8 GetNumTokensForAddressKind(const ControlPointAddress & address)
{
   return GetControlPointVocabulary()->GetNumTokens(address);
}

const SubcuePatternTable & GetValidSubcuePatternTable()
{
   return GetControlPointVocabulary()->GetAllValidSubcuePatterns();
}

static const int16 _prefixTokens[] = {-32768, -32767, -32766, -32764, -32763, -32762, -32761, -32760, -32716};

bool IsPrefixCategoryToken(int16 token)
{
   for (int16 p : _prefixTokens) if (p == token) return true;
   return false;
}

const int16 * GetPrefixCategoryTokens(uint32 & retCount)
{
   retCount = TARRAYITEMS(_prefixTokens);
   return _prefixTokens;
}

} // namespace vexa
