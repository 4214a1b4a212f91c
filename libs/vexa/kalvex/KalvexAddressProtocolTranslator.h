#ifndef VEXA_KALVEX_KALVEXADDRESSPROTOCOLTRANSLATOR_H
#define VEXA_KALVEX_KALVEXADDRESSPROTOCOLTRANSLATOR_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

// The translator between the parameter vocabulary's tokens and its words.
// The client's main function makes one at start-up and installs it as
// ControlPointAddress::_defaultTranslator, so from then on every address
// prints with its words and typed addresses may use the words in any letter
// case. Both lookups run for every address printed or parsed: token to word
// is an array index, word to token one hash lookup on the lower-cased text.
// Read-only after construction, so any thread may use it without locking.
class KalvexAddressProtocolTranslator : public IAddressProtocolTranslator
{
public:
   // Builds the table of the 170 lower-cased words. A word that cannot be
   // stored for lack of memory is then simply not found.
   KalvexAddressProtocolTranslator();
   virtual ~KalvexAddressProtocolTranslator();

   // The word of a vocabulary token; B_ERROR, with (retString) unchanged, for
   // any other token (indices, zero, the wildcard and no-index tokens).
   virtual tessel::status_t ConvertTokenToString(tessel::int16 token, tessel::String & retString) const override;

   // The token of (text) when it is a vocabulary word, letter case ignored;
   // no trimming, no prefix matching. B_DATA_NOT_FOUND, with (retToken)
   // unchanged, otherwise.
   virtual tessel::status_t ConvertStringToToken(const tessel::String & text, tessel::int16 & retToken) const override;

   // The word of a vocabulary token, else (fallback).
   virtual const char * GetStringForSemanticToken(tessel::int16 token, const char * fallback) const override;

private:
   KalvexAddressProtocolTranslator(const KalvexAddressProtocolTranslator &) = delete;
   KalvexAddressProtocolTranslator & operator=(const KalvexAddressProtocolTranslator &) = delete;

   tessel::Hashtable<tessel::String, tessel::int16> _wordToToken;
};

} // namespace vexa

#endif
