#ifndef VEXA_DB_CONFIG_KALVEXPROCESSINGMAPORDER_H
#define VEXA_DB_CONFIG_KALVEXPROCESSINGMAPORDER_H

// The orders in which the processing map visits I/O points and its tables:
// they decide which channel lands on which processor slot, so they are fixed
// here and applied through the tables' stable sorts.

#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/db/config/KalvexConfig.h"

namespace vexa {

// A channel of the processing map: a category token (0x8000 plus the
// vocabulary index, so negative) and a 0-based index. {0, 0} is a placeholder.
struct CategoryAndIndex
{
   tessel::int16 category;
   tessel::int16 index;

   CategoryAndIndex() : category(0), index(0) {/* empty */}
   CategoryAndIndex(tessel::int16 c, tessel::int16 i) : category(c), index(i) {/* empty */}

   // True for a real channel: a negative category and an index of 0 or more.
   bool IsChannel() const {return (category < 0)&&(index >= 0);}

   bool operator==(const CategoryAndIndex & rhs) const {return (category == rhs.category)&&(index == rhs.index);}
   bool operator!=(const CategoryAndIndex & rhs) const {return !(*this == rhs);}

   // By category, then index, both signed.
   bool operator<(const CategoryAndIndex & rhs) const {return (category < rhs.category)||((category == rhs.category)&&(index < rhs.index));}

   tessel::uint32 HashCode() const {return (tessel::uint32) ((tessel::int32) category + (tessel::int32) index);}

   // The address text of {category, index}.
   tessel::String ToString() const {return ControlPointAddress(category, index).ToString(true);}
};

// -1, 0 or +1. Points on processing-family modules first, then by system
// name, module name and channel index; a name that does not split compares
// equal to anything, and the category takes no part.
int CompareIOPointsByAVBChannel(const KalvexIOPoint * a, const KalvexIOPoint * b, const KalvexConfig & config);

// -1, 0 or +1. Null points last; then by processor (points without one
// after all others); then as CompareIOPointsByAVBChannel().
int CompareIOPointsByProcessorAndAVBChannel(const KalvexIOPoint * a, const KalvexIOPoint * b, const KalvexConfig & config);

// The two comparisons as functors for Hashtable::SortByValue(), with the
// configuration as the cookie.
struct IOPointAVBChannelOrder
{
   int operator()(const KalvexIOPoint * a, const KalvexIOPoint * b, void * config) const {return CompareIOPointsByAVBChannel(a, b, *static_cast<const KalvexConfig *>(config));}
};
struct IOPointProcessorAndAVBChannelOrder
{
   int operator()(const KalvexIOPoint * a, const KalvexIOPoint * b, void * config) const {return CompareIOPointsByProcessorAndAVBChannel(a, b, *static_cast<const KalvexConfig *>(config));}
};

} // namespace vexa

#endif
