#include "vexa/controlpoints/IndexedBlockAddressSetAndMappingInfo.h"

#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/IWildcardLookup.h"
#include "vexa/controlpoints/LeadingInteger.h"

namespace vexa {

using namespace tessel;

static const int32 MAX_PAGE_NUMBER = 128;

IndexedBlockAddressSetAndMappingInfo :: IndexedBlockAddressSetAndMappingInfo(const ControlPointAddress & pattern, const ControlPointAddress & pageDeltaA, const ControlPointAddress & pageDeltaB, int8 pageGroup)
   : _pageGroup(pageGroup)
   , _pageDeltaA(pageDeltaA)
   , _pageDeltaB(pageDeltaB)
{
   (void) SetFromControlPointAddress(pattern, false);
   const uint32 numTokens = GetNumTokensForAddressKind(pattern);
   while (GetNumSlots() < numTokens) if (GetSlots().AddTail(IndexRangeSet(IndexRange(0))) == nullptr) break;
}

void IndexedBlockAddressSetAndMappingInfo :: Reset()
{
   GetSlots().Clear();
   _pageGroup = -1;
   _pageDeltaA = _pageDeltaB = ControlPointAddress();
}

String IndexedBlockAddressSetAndMappingInfo :: ToString() const
{
   const IndexedBlockAddressSet userFriendly = ToUserFriendly();
   if ((_pageGroup == -1) || ((_pageDeltaA == GetNullAddress()) && (_pageDeltaB == GetNullAddress()))) return userFriendly.ToString(true, true);

   const uint32 n = GetNumSlots();
   Queue<String> suffixes;
   for (uint32 i = 0; i < n; i++) (void) suffixes.AddTail();

   const ControlPointAddress * deltas[2] = {&_pageDeltaA, &_pageDeltaB};
   const char dimensionNames[2] = {'a', 'b'};
   for (uint32 d = 0; d < 2; d++)
   {
      for (uint32 i = 0; (i < n) && (i < CPA_NUM_TOKENS); i++)
      {
         const int16 step = deltas[d]->GetToken(i);
         if (step <= 0) continue;
         String & s = suffixes[i];
         s = String("+pg%1%2").Arg(static_cast<int32>(_pageGroup) + 1).Arg(dimensionNames[d]);
         if (step >= 2) s += String("*%1").Arg(step);
      }
   }

   const Queue<String> orderedSuffixes = SuffixesToUserFriendly(suffixes);
   const Queue<String> texts = userFriendly.ToStringQueue(true, true);
   String ret;
   for (uint32 i = 0; i < texts.GetNumItems(); i++)
   {
      if (ret.HasChars()) ret += ' ';
      ret += texts[i];
      if (i < orderedSuffixes.GetNumItems()) ret += orderedSuffixes[i];
   }
   return ret;
}

namespace {

// The integer at the first digit or '-' at or after (from) in (s); 0 when there is none.
int32 ReadIntegerFrom(const String & s, int32 from)
{
   for (uint32 i = static_cast<uint32>(from); i < s.Length(); i++)
   {
      const char c = s[i];
      if (((c >= '0') && (c <= '9')) || (c == '-')) return vexa_private::ParseLeadingInteger(s.Cstr() + i);
   }
   return 0;
}

void ShiftEntriesUp(ControlPointAddress & delta, uint32 by)
{
   ControlPointAddress shifted;
   for (uint32 i = 0; i + by < CPA_NUM_TOKENS; i++) shifted.SetToken(i + by, delta.GetToken(i));
   delta = shifted;
}

} // namespace

status_t IndexedBlockAddressSetAndMappingInfo :: SetFromString(const String & text, const IWildcardLookup * lookup, bool reduceToFirstAddress)
{
   Reset();

   if (text.IndexOf('+', 1) < 0)
   {
      if (SetFromStringAux(text, lookup).IsError()) return B_ERROR;
      if (reduceToFirstAddress) ReduceToFirstAddress();
      return B_NO_ERROR;
   }

   String joined;
   uint32 indexToken = 0;
   const char * s = text.Cstr();
   const uint32 len = text.Length();
   uint32 pos = 0;
   while (pos < len)
   {
      while ((pos < len) && ((s[pos] == ' ') || (s[pos] == '\t'))) pos++;
      if (pos >= len) break;
      const uint32 start = pos;
      while ((pos < len) && (s[pos] != ' ') && (s[pos] != '\t')) pos++;
      String token(s + start, pos - start);

      IndexRangeSet parsed;
      (void) parsed.FromString(token, true);
      bool isCategory = false;
      for (uint32 r = 0; r < parsed.GetNumRanges(); r++) if (parsed.GetRangeAt(r).GetLow() < 0) isCategory = true;

      if (isCategory == false)
      {
         const int32 plus = token.IndexOf('+');
         if (plus >= 0)
         {
            const int32 p = token.IndexOf('p');
            if (p >= 0)
            {
               const int32 page = ReadIntegerFrom(token, p);
               const int32 star = token.IndexOf('*');
               const int32 factor = (star < 0) ? 1 : ReadIntegerFrom(token, (star >= plus) ? star : 0);
               if ((page > 0) && (factor != 0))
               {
                  _pageGroup = static_cast<int8>(((page < MAX_PAGE_NUMBER) ? page : MAX_PAGE_NUMBER) - 1);
                  if (indexToken < CPA_NUM_TOKENS)
                  {
                     ControlPointAddress & delta = (token.IndexOf('b', static_cast<uint32>(p)) >= 0) ? _pageDeltaB : _pageDeltaA;
                     delta.SetToken(indexToken, static_cast<int16>(delta.GetToken(indexToken) + factor));
                  }
               }
            }
            token = token.Substring(0, static_cast<uint32>(plus));
         }
         indexToken++;
      }

      if (joined.HasChars()) joined += ' ';
      joined += token;
   }

   if (SetFromStringAux(joined, lookup).IsError()) return B_ERROR;

   if (_pageGroup != -1)
   {
      ControlPointAddress first;
      for (uint32 i = 0; (i < CPA_NUM_TOKENS) && (i < GetNumSlots()); i++) if (GetSlots()[i].HasRanges()) first.SetToken(i, GetSlots()[i].GetRangeAt(0).GetLow());
      const uint32 g = first.GetNumCategoryTokens();
      ShiftEntriesUp(_pageDeltaA, g);
      ShiftEntriesUp(_pageDeltaB, g);
   }

   if (reduceToFirstAddress) ReduceToFirstAddress();
   return B_NO_ERROR;
}

status_t IndexedBlockAddressSetAndMappingInfo :: SetFromStringAux(const String & text, const IWildcardLookup * lookup)
{
   if (FromString(text, true).IsError()) return B_ERROR;
   GetSlots() = FromUserFriendly().GetSlots();

   if ((lookup) && (HasWildcards()))
   {
      IndexedBlockAddressSetRef expanded = ExpandWildcardsAsIndexedBlockAddressSet(*lookup);
      if (expanded.GetObjectPointer() == nullptr)
      {
         LogTime(TESSEL_LOG_ERROR, "IndexedBlockAddressSetAndMappingInfo::SetFromString():  Unable to expand wildcards in string [%s]\n", IndexedBlockAddressSet::ToString(true, true).Cstr());
         return B_ERROR;
      }
      GetSlots() = expanded->GetSlots();
   }
   return B_NO_ERROR;
}

} // namespace vexa
