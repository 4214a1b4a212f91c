#ifndef VEXA_CONTROLPOINTS_CONTROLPOINTVOCABULARY_H
#define VEXA_CONTROLPOINTS_CONTROLPOINTVOCABULARY_H

// What the address patterns ask of the parameter vocabulary: the token count
// of an address's kind, the table of valid subcue patterns, and the prefix
// words. The vocabulary's tables live above this folder, so the patterns
// reach them through one object: the parameter vocabulary itself
// (GetDefaultControlPointVocabulary()) unless another one is installed.
// Tests install a small vocabulary of their own for their duration; a
// program installs nothing. Installing happens before other threads start;
// afterwards the object in force is only read.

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

// The parameter vocabulary: token counts from the address metadata table,
// the valid subcue patterns of the vocabulary's pattern table. Built on
// first use, lives until the program exits.
const IControlPointVocabulary & GetDefaultControlPointVocabulary();

// Installs (vocabulary) in place of the parameter vocabulary; null puts the
// parameter vocabulary back in force. The caller keeps it alive while installed.
void SetControlPointVocabulary(const IControlPointVocabulary * vocabulary);

// The vocabulary in force; never null.
const IControlPointVocabulary * GetControlPointVocabulary();

// The token count the vocabulary in force gives (address)'s kind; 0 for an
// address it does not know.
tessel::uint8 GetNumTokensForAddressKind(const ControlPointAddress & address);

// The table of valid subcue patterns of the vocabulary in force.
const SubcuePatternTable & GetValidSubcuePatternTable();

// True for the prefix words, the modifiers that stand before the parameter
// they modify in display order (Minimum, Maximum, Average, Info, Set, Master,
// WaitTime, FadeTime and TimeBase).
bool IsPrefixCategoryToken(tessel::int16 token);

// The prefix words as an array of (retCount) tokens.
const tessel::int16 * GetPrefixCategoryTokens(tessel::uint32 & retCount);

} // namespace vexa

#endif
