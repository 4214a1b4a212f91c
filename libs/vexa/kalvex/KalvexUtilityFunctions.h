#ifndef VEXA_KALVEX_KALVEXUTILITYFUNCTIONS_H
#define VEXA_KALVEX_KALVEXUTILITYFUNCTIONS_H

// The parameter vocabulary's shared tables: the prefix words, the default
// value of each value category, the valid subcue patterns with their index
// categories, and the capture-time address sets. Every table is built once,
// on first use (safe when several threads ask at once), is read-only after
// that and lives until the program exits. Walk the shared tables with
// HTIT_FLAG_NOREGISTER iterators: a registering iterator writes to the table.

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"
#include "vexa/kalvex/ValueCategory.h"

namespace vexa {

class ControlPointValue;

// ---- Prefix words

// The nine words that may stand in front of a parameter's address to name a
// derived point of it, in this order: Minimum, Maximum, Info, Set, Average,
// Master, WaitTime, FadeTime, TimeBase.
const tessel::Hashtable<tessel::int16, tessel::Void> & GetPrefixTokens();

// ---- Default values

// The shared default value of (category): for example -90 dB for Decibels,
// false for Boolean, the empty text for Text. The same object on every call
// for one category; callers keep the reference for the life of the program
// and never change it. Categories with several defaults (EQFrequency,
// AurexDeltaMax, AurexShapeFactor, AurexEarlyReflectionDelay, DynamicsTime)
// are a caller error: logged, and the shared unset value is returned.
// Categories without a default and numbers outside 0 to 73 give the shared
// unset value (ControlPointValue::_defaultControlPointValue) silently.
const ControlPointValue & GetDefaultValueForCategory(ValueCategory category);

// ---- Subcue patterns

// The 506 shapes of index-block sets that a mixer-parameter subcue may hold,
// keyed by wildcard template, each with the substitution key of every
// wildcard slot in slot order. Iterates in ascending order of the templates'
// user-friendly texts.
const SubcuePatternTable & GetAllValidSubcuePatterns();

// The 29 index categories (Input, Listen, Output, Aux, VGroup, ...) in their
// fixed order.
const tessel::Queue<ControlPointAddress> & GetAllIndexCategories();

// A new set of the 39 distinct substitution keys of the pattern table,
// ordered by each address's user-friendly text.
tessel::Hashtable<ControlPointAddress, tessel::Void> GetAllValidChannelTypesFromSubcuePatterns();

// ---- Capture-time address sets

// The WaitTime and FadeTime points of the fading parameters in (set), as a
// new set, or a null reference when there are none or something fails.
// With (structural) true the answer is built from the set's shape (block,
// index-block and union sets only; other classes are logged as critical and
// give a null reference), deciding each block by its first address; with
// (structural) false every address of the set is enumerated into a list.
ControlPointAddressSetRef CreateCaptureTimesAddressSet(const IControlPointAddressSet & set, bool structural);

} // namespace vexa

#endif
