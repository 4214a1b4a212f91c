#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"

#include <cstdio>

#include "tessel/util/HashFunctions.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/controlpoints/LeadingInteger.h"

namespace vexa {

using namespace tessel;

namespace {

const NullAddressProtocolTranslator _nullTranslator;

const ControlPointAddress _nullAddress;

const ControlPointAddress _deltaOneAddresses[CPA_NUM_TOKENS] = {
   ControlPointAddress(1),
   ControlPointAddress(0, 1),
   ControlPointAddress(0, 0, 1),
   ControlPointAddress(0, 0, 0, 1),
   ControlPointAddress(0, 0, 0, 0, 1),
   ControlPointAddress(0, 0, 0, 0, 0, 1),
   ControlPointAddress(0, 0, 0, 0, 0, 0, 1),
   ControlPointAddress(0, 0, 0, 0, 0, 0, 0, 1),
};

int SignedCompare(int16 a, int16 b) {return (a < b) ? -1 : ((a > b) ? 1 : 0);}

int CompareAllSlots(const int16 * a, const int16 * b)
{
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      const int r = SignedCompare(a[i], b[i]);
      if (r != 0) return r;
   }
   return 0;
}

// Leading category tokens among slots 0 to 6, or -1 when all seven are words.
int32 CountUsableLeadingCategoryTokens(const int16 * t)
{
   for (int32 i = 0; i < 7; i++) if (IsCategoryToken(t[i]) == false) return i;
   return -1;
}

} // namespace

const IAddressProtocolTranslator * ControlPointAddress::_defaultTranslator = &_nullTranslator;

const IAddressProtocolTranslator * ControlPointAddress::GetNullTranslator() {return &_nullTranslator;}

const ControlPointAddress & GetNullAddress() {return _nullAddress;}

const ControlPointAddress & GetDeltaOneAddress(uint32 i) {return (i < CPA_NUM_TOKENS) ? _deltaOneAddresses[i] : _nullAddress;}

int32 GetDeltaOneIndex(const ControlPointAddress & a)
{
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) if (a == _deltaOneAddresses[i]) return static_cast<int32>(i);
   return -1;
}

uint32 ControlPointAddress::GetLength() const
{
   for (uint32 i = CPA_NUM_TOKENS; i > 0; i--) if (_tokens[i - 1] != 0) return i;
   return 0;
}

uint8 ControlPointAddress::GetNumCategoryTokens() const
{
   uint8 n = 0;
   while ((n < CPA_NUM_TOKENS) && (IsCategoryToken(_tokens[n]))) n++;
   return n;
}

bool ControlPointAddress::CategoryMatches(const ControlPointAddress & other) const
{
   const uint8 n = GetNumCategoryTokens();
   if (n != other.GetNumCategoryTokens()) return false;
   return memcmp(_tokens, other._tokens, n * sizeof(int16)) == 0;
}

int16 ControlPointAddress::GetNthIndexSlot(uint8 n) const
{
   uint32 seen = 0;
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      if (IsCategoryToken(_tokens[i]) == false)
      {
         if (seen == n) return static_cast<int16>(i);
         seen++;
      }
   }
   return -1;
}

int16 ControlPointAddress::GetNthIndexValue(uint8 n, int16 fallback) const
{
   const int16 slot = GetNthIndexSlot(n);
   return (slot >= 0) ? _tokens[slot] : fallback;
}

ControlPointAddress ControlPointAddress::GetDeltaOverlay(const ControlPointAddress & delta, uint32 count) const
{
   ControlPointAddress ret(*this);
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      const int16 d = delta._tokens[i];
      if (d != 0) ret._tokens[i] = static_cast<int16>(static_cast<uint16>(static_cast<uint32>(static_cast<int32>(d)) * count));
   }
   return ret;
}

uint32 ControlPointAddress::CalculateChecksum() const
{
   uint32 sum = 0;
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) sum += static_cast<uint32>(static_cast<int32>(_tokens[i]));
   return sum;
}

uint32 ControlPointAddress::HashCode() const
{
#if defined(__BYTE_ORDER__) && (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
   uint8 bytes[sizeof(_tokens)];
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      const uint16 t = static_cast<uint16>(_tokens[i]);
      bytes[2 * i]     = static_cast<uint8>(t);
      bytes[2 * i + 1] = static_cast<uint8>(t >> 8);
   }
   return CalculateHashCode(bytes, sizeof(bytes), 0);
#else
   return CalculateHashCode(_tokens, sizeof(_tokens), 0);
#endif
}

ControlPointAddress ControlPointAddress::WithPrefix(int16 token) const
{
   ControlPointAddress ret;
   ret._tokens[0] = token;
   for (uint32 i = 1; i < CPA_NUM_TOKENS; i++) ret._tokens[i] = _tokens[i - 1];
   return ret;
}

ControlPointAddress ControlPointAddress::WithPrefix(const ControlPointAddress & prefix) const
{
   const uint32 len = prefix.GetLength();
   if (len == 0) return *this;
   ControlPointAddress ret;
   for (uint32 i = 0; i < len; i++) ret._tokens[i] = prefix._tokens[i];
   for (uint32 i = len; i < CPA_NUM_TOKENS; i++) ret._tokens[i] = _tokens[i - len];
   return ret;
}

ControlPointAddress ControlPointAddress::WithSuffix(int16 token) const
{
   if (_tokens[CPA_NUM_TOKENS - 1] != 0) return *this;
   ControlPointAddress ret(*this);
   ret._tokens[GetLength()] = token;
   return ret;
}

ControlPointAddress ControlPointAddress::WithSuffix(const ControlPointAddress & suffix) const
{
   if (_tokens[CPA_NUM_TOKENS - 1] != 0) return *this;
   ControlPointAddress ret(*this);
   const uint32 len = GetLength();
   for (uint32 i = len; i < CPA_NUM_TOKENS; i++) ret._tokens[i] = suffix._tokens[i - len];
   return ret;
}

ControlPointAddress ControlPointAddress::WithInsertion(uint32 position, int16 token) const
{
   if (position >= CPA_NUM_TOKENS) return *this;
   ControlPointAddress ret(*this);
   for (uint32 i = CPA_NUM_TOKENS - 1; i > position; i--) ret._tokens[i] = _tokens[i - 1];
   ret._tokens[position] = token;
   return ret;
}

ControlPointAddress ControlPointAddress::WithoutPrefix(int16 token) const
{
   if (_tokens[0] != token) return *this;
   ControlPointAddress ret;
   for (uint32 i = 1; i < CPA_NUM_TOKENS; i++) ret._tokens[i - 1] = _tokens[i];
   return ret;
}

ControlPointAddress ControlPointAddress::WithoutInfix(int16 token) const
{
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      if (_tokens[i] == token)
      {
         ControlPointAddress ret(*this);
         for (uint32 j = i + 1; j < CPA_NUM_TOKENS; j++) ret._tokens[j - 1] = _tokens[j];
         ret._tokens[CPA_NUM_TOKENS - 1] = 0;
         return ret;
      }
   }
   return *this;
}

ControlPointAddress ControlPointAddress::MakeIndicesPrimary() const
{
   ControlPointAddress ret;
   uint32 out = 0;
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) if (IsCategoryToken(_tokens[i]) == false) ret._tokens[out++] = _tokens[i];
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) if (IsCategoryToken(_tokens[i])) ret._tokens[out++] = _tokens[i];
   return ret;
}

ControlPointAddress ControlPointAddress::ToUserFriendly(int numTokens) const
{
   const uint32 n = (numTokens < 0) ? GetLength() : ((numTokens > static_cast<int>(CPA_NUM_TOKENS)) ? CPA_NUM_TOKENS : static_cast<uint32>(numTokens));

   int16 cats[CPA_NUM_TOKENS], others[CPA_NUM_TOKENS];
   uint32 numCats = 0, numOthers = 0;
   for (uint32 i = 0; i < n; i++)
   {
      if (IsCategoryToken(_tokens[i])) cats[numCats++]   = _tokens[i];
                                  else others[numOthers++] = _tokens[i];
   }

   ControlPointAddress ret;
   uint32 out = 0, c = 0, o = 0;
   bool skipFirstOther = (numCats > 0) && (IsPrefixCategoryToken(cats[0]));
   while ((c < numCats) || (o < numOthers))
   {
      if (c < numCats) ret._tokens[out++] = cats[c++];
      if (skipFirstOther) skipFirstOther = false;
      else if (o < numOthers) ret._tokens[out++] = others[o++];
   }
   return ret;
}

ControlPointAddress ControlPointAddress::FromUserFriendly(int numTokens) const
{
   const uint32 n = (numTokens < 0) ? GetLength() : ((numTokens > static_cast<int>(CPA_NUM_TOKENS)) ? CPA_NUM_TOKENS : static_cast<uint32>(numTokens));
   ControlPointAddress ret;
   uint32 out = 0;
   for (uint32 i = 0; i < n; i++) if (IsCategoryToken(_tokens[i])) ret._tokens[out++] = _tokens[i];
   for (uint32 i = 0; i < n; i++) if (IsCategoryToken(_tokens[i]) == false) ret._tokens[out++] = _tokens[i];
   return ret;
}

int ControlPointAddress::SmartCompare(const ControlPointAddress & other) const
{
   const int32 n = CountUsableLeadingCategoryTokens(_tokens);
   const int32 m = CountUsableLeadingCategoryTokens(other._tokens);
   if ((n >= 0) && (n == m) && (memcmp(_tokens, other._tokens, n * sizeof(int16)) == 0))
   {
      const int r = SignedCompare(_tokens[n + 1], other._tokens[n + 1]);
      return (r != 0) ? r : SignedCompare(_tokens[n], other._tokens[n]);
   }
   return CompareAllSlots(_tokens, other._tokens);
}

int ControlPointAddress::UserFriendlyCompare(const ControlPointAddress & other) const
{
   const IAddressProtocolTranslator * t = _defaultTranslator;
   if (t == nullptr) return CompareAllSlots(_tokens, other._tokens);

   String myWord, hisWord;
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      const int16 mine = _tokens[i], his = other._tokens[i];
      const bool iHaveWord  = t->ConvertTokenToString(mine, myWord).IsOK();
      const bool heHasWord  = t->ConvertTokenToString(his, hisWord).IsOK();
      if ((iHaveWord) && (heHasWord))
      {
         const int r = strcmp(myWord.Cstr(), hisWord.Cstr());
         if (r != 0) return r;
      }
      else if (iHaveWord) return -1;
      else if (heHasWord) return 1;
      else if (mine != his) return (mine < his) ? -1 : 1;
   }
   return 0;
}

int ControlPointAddress::IndicesFirstUserFriendlyCompare(const ControlPointAddress & other) const
{
   return MakeIndicesPrimary().UserFriendlyCompare(other.MakeIndicesPrimary());
}

static const IAddressProtocolTranslator & ChooseTranslator(const IAddressProtocolTranslator * t)
{
   if (t) return *t;
   return ControlPointAddress::_defaultTranslator ? *ControlPointAddress::_defaultTranslator : _nullTranslator;
}

String ControlPointAddress::ToString(bool oneBased, const IAddressProtocolTranslator * translator) const
{
   return ChooseTranslator(translator).ConvertAddressToString(oneBased, *this);
}

status_t ControlPointAddress::FromString(const String & text, bool oneBased, const IAddressProtocolTranslator * translator)
{
   return ChooseTranslator(translator).ConvertStringToAddress(oneBased, text, *this);
}

void ControlPointAddress::PrintToStream(bool oneBased, const IAddressProtocolTranslator * translator) const
{
   printf("CPA %p: %s\n", static_cast<const void *>(this), ToString(oneBased, translator).Cstr());
}

String IAddressProtocolTranslator::ConvertAddressToString(bool oneBased, const ControlPointAddress & address) const
{
   String ret, word;
   const uint32 len = address.GetLength();
   for (uint32 i = 0; i < len; i++)
   {
      if (i > 0) ret += ' ';
      const int16 token = address.GetToken(i);
      if (ConvertTokenToString(token, word).IsOK()) ret += word;
      else if ((oneBased) && (token == CPA_ZERO_INDEX)) ret += '0';
      else
      {
         char buf[16];
         snprintf(buf, sizeof(buf), "%i", static_cast<int>(token) + (oneBased ? 1 : 0));
         ret += buf;
      }
   }
   return ret;
}

status_t IAddressProtocolTranslator::ConvertStringToAddress(bool oneBased, const String & text, ControlPointAddress & retAddress) const
{
   ControlPointAddress result;
   StringTokenizer tok(text.Cstr());
   const char * word;
   String wordString;
   for (uint32 slot = 0; (slot < CPA_NUM_TOKENS) && ((word = tok.GetNextToken()) != nullptr); slot++)
   {
      int16 token;
      wordString = word;
      if (ConvertStringToToken(wordString, token).IsError())
      {
         if ((word[0] != '-') && ((word[0] < '0') || (word[0] > '9'))) return B_ERROR;
         const int16 v = static_cast<int16>(vexa_private::ParseLeadingInteger(word));
         token = oneBased ? ((v == 0) ? CPA_ZERO_INDEX : static_cast<int16>(v - 1)) : v;
      }
      result.SetToken(slot, token);
   }
   retAddress = result;
   return B_NO_ERROR;
}

const char * IAddressProtocolTranslator::GetStringForSemanticToken(int16 /*token*/, const char * fallback) const
{
   return fallback;
}

status_t NullAddressProtocolTranslator::ConvertTokenToString(int16 /*token*/, String & /*retString*/) const
{
   return B_ERROR;
}

status_t NullAddressProtocolTranslator::ConvertStringToToken(const String & /*text*/, int16 & /*retToken*/) const
{
   return B_ERROR;
}

} // namespace vexa
