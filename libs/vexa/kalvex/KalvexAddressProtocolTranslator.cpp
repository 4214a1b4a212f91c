#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"

#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

using namespace tessel;

KalvexAddressProtocolTranslator::KalvexAddressProtocolTranslator()
{
   (void) _wordToToken.EnsureSize(NUM_CONTROL_POINT_VOCABULARY_WORDS);
   for (uint32 i = 0; i < NUM_CONTROL_POINT_VOCABULARY_WORDS; i++)
   {
      // A failed put only loses that one word; the others stay usable.
      (void) _wordToToken.Put(String(GetControlPointVocabularyWord(i)).ToLowerCase(), static_cast<int16>(CPT_FIRST_VOCABULARY_TOKEN + static_cast<int32>(i)));
   }
}

KalvexAddressProtocolTranslator::~KalvexAddressProtocolTranslator()
{
   // empty
}

status_t KalvexAddressProtocolTranslator::ConvertTokenToString(int16 token, String & retString) const
{
   if (IsVocabularyToken(token) == false) return B_ERROR;
   retString = GetControlPointVocabularyWord(static_cast<uint32>(token - CPT_FIRST_VOCABULARY_TOKEN));
   return B_NO_ERROR;
}

status_t KalvexAddressProtocolTranslator::ConvertStringToToken(const String & text, int16 & retToken) const
{
   // No word is longer; this spares lower-casing (and allocating for) long texts.
   if (text.Length() > MAX_VOCABULARY_WORD_LENGTH) return B_DATA_NOT_FOUND;

   const int16 * token = _wordToToken.Get(text.ToLowerCase());
   if (token == nullptr) return B_DATA_NOT_FOUND;
   retToken = *token;
   return B_NO_ERROR;
}

const char * KalvexAddressProtocolTranslator::GetStringForSemanticToken(int16 token, const char * fallback) const
{
   return IsVocabularyToken(token) ? GetControlPointVocabularyWord(static_cast<uint32>(token - CPT_FIRST_VOCABULARY_TOKEN)) : fallback;
}

} // namespace vexa
