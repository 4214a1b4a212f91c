#ifndef VEXA_CONTROLPOINTS_INDEXEDBLOCKADDRESSSETANDMAPPINGINFO_H
#define VEXA_CONTROLPOINTS_INDEXEDBLOCKADDRESSSETANDMAPPINGINFO_H

#include "vexa/controlpoints/IndexedBlockAddressSet.h"

namespace vexa {

class IWildcardLookup;

// An address pattern that also carries page information, the target of a
// user-programmed button: a page group and two page deltas (dimension a and
// dimension b, handed to the page control as dimensions 0 and 1). Entry i of
// a delta belongs to slot i in stored order and is the step by which that
// slot follows the dimension (0: it does not follow it).
//
// Its text is the pattern's display text with a page annotation after each
// index slot that follows a page: 'Input 1-8+pg3b*2 Level' means slot 1-8
// steps by 2 per page of dimension b of page group 3. The page information is
// only part of the text; the flat form and type code are the pattern's.
class IndexedBlockAddressSetAndMappingInfo : public IndexedBlockAddressSet
{
public:
   // Slots from (pattern) (one per token), then slots [0, 0] up to the token
   // count the vocabulary gives the pattern's kind.
   explicit IndexedBlockAddressSetAndMappingInfo(const ControlPointAddress & pattern = ControlPointAddress(), const ControlPointAddress & pageDeltaA = ControlPointAddress(), const ControlPointAddress & pageDeltaB = ControlPointAddress(), tessel::int8 pageGroup = -1);

   // No slots, page group -1, both deltas zero.
   void Reset();

   // -1 for none; 0 to 127 are page groups 1 to 128 of the text.
   tessel::int8 GetPageGroup() const {return _pageGroup;}
   const ControlPointAddress & GetPageDeltaA() const {return _pageDeltaA;}
   const ControlPointAddress & GetPageDeltaB() const {return _pageDeltaB;}

   // Reads annotated text: the annotations go into the page information, the
   // rest is read as a pattern (display order, one-based) and its wildcards
   // are filled from (lookup) when one is given. With (reduceToFirstAddress)
   // every slot keeps only its first value. B_ERROR when the pattern does not
   // read or its wildcards cannot be filled; the page information read by
   // then stays.
   tessel::status_t SetFromString(const tessel::String & text, const IWildcardLookup * lookup, bool reduceToFirstAddress);

   // Reads (text) as a plain pattern (display order, one-based), puts it in
   // stored order and fills its wildcards from (lookup) when given; a failed
   // filling is logged. B_ERROR on failure.
   tessel::status_t SetFromStringAux(const tessel::String & text, const IWildcardLookup * lookup);

   // The display text with its page annotations.
   tessel::String ToString() const;
   using IndexedBlockAddressSet::ToString;

private:
   tessel::int8 _pageGroup;
   ControlPointAddress _pageDeltaA;
   ControlPointAddress _pageDeltaB;
};

} // namespace vexa

#endif
