#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTVOCABULARY_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTVOCABULARY_H

// What the address patterns ask of the parameter vocabulary: the token count
// of an address's kind, the table of valid subcue patterns, and the prefix
// words. The vocabulary's tables live above this folder, so the patterns
// reach them through one installed object, the way addresses reach their
// words through the default translator: the program's main function installs
// the vocabulary early in start-up, before other threads start, and only
// reads it afterwards. Until then every address kind counts 0 tokens and no
// pattern is a valid subcue pattern.

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

class IndexedBlockAddressSet;

// Template pattern -> substitution keys (one key per wildcard slot, in slot order).
typedef tessel::Hashtable<IndexedBlockAddressSet, tessel::Queue<ControlPointAddress> > SubcuePatternTable;

// The vocabulary as the patterns see it. Implementations hold no mutable
// state once installed, so any thread may ask them.
class IControlPointVocabulary
{
public:
   IControlPointVocabulary() {/* empty */}
   virtual ~IControlPointVocabulary() {/* empty */}

   // How many tokens a complete address of (address)'s kind has; 0 for an
   // address the vocabulary does not know.
   virtual tessel::uint8 GetNumTokens(const ControlPointAddress & address) const = 0;

   // The table of valid subcue patterns.
   virtual const SubcuePatternTable & GetAllValidSubcuePatterns() const = 0;
};

// Installs (vocabulary) (null: none). The caller keeps it alive while installed.
void SetControlPointVocabulary(const IControlPointVocabulary * vocabulary);

// The installed vocabulary, or null.
const IControlPointVocabulary * GetControlPointVocabulary();

// The installed vocabulary's token count for (address)'s kind; 0 without one.
tessel::uint8 GetNumTokensForAddressKind(const ControlPointAddress & address);

// The installed vocabulary's table of valid subcue patterns; an empty table without one.
const SubcuePatternTable & GetValidSubcuePatternTable();

// True for the prefix words, the modifiers that stand before the parameter
// they modify in display order (Minimum, Maximum, Average, Info, Set, Master,
// WaitTime, FadeTime and one more).
bool IsPrefixCategoryToken(tessel::int16 token);

// The prefix words as an array of (retCount) tokens.
const tessel::int16 * GetPrefixCategoryTokens(tessel::uint32 & retCount);

} // namespace vexa

#endif
