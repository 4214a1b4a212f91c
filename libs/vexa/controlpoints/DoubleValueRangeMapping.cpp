#include "vexa/controlpoints/DoubleValueRangeMapping.h"

namespace vexa {

using namespace tessel;

namespace {

typedef HashtableIterator<IndexRangeSet, MessageRef> RangeIterator;

bool SameMessage(const MessageRef & a, const MessageRef & b)
{
   if (a.GetObjectPointer() == b.GetObjectPointer()) return true;
   return (a) && (b) && (*a == *b);
}

} // namespace

status_t DoubleValueRangeMapping::UnpackRanges(Queue<int16> & retIndices) const
{
   IndexRangeSet all;
   for (RangeIterator iter(_valueRanges, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) if (all.Unify(iter.GetKey()).IsError()) return B_ERROR;
   return all.UnpackValues(retIndices);
}

status_t DoubleValueRangeMapping::UnpackRanges(Hashtable<int16, void *> & retIndices) const
{
   for (RangeIterator iter(_valueRanges, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const MessageRef * value = &iter.GetValue();
      if (iter.GetKey().UnpackValues(retIndices, const_cast<MessageRef *>(value)).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

String DoubleValueRangeMapping::ToString() const
{
   String ret("DoubleValueRangeMapping: [");
   for (RangeIterator iter(_valueRanges, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      ret += "((";
      ret += iter.GetKey().ToString(true, true);
      ret += "): ";
      const MessageRef & msg = iter.GetValue();
      if (msg) ret += msg->ToString(0xFFFFFFFF, 0);
            else ret += "<null>";
      ret += ')';
   }
   ret += ']';
   return ret;
}

uint32 DoubleValueRangeMapping::CalculateChecksum() const
{
   uint32 sum = 0;
   for (RangeIterator iter(_valueRanges, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) sum += iter.GetKey().HashCode() + (iter.GetValue() ? iter.GetValue()->CalculateChecksum(false) : 0);
   return sum;
}

bool DoubleValueRangeMapping::operator==(const DoubleValueRangeMapping & rhs) const
{
   if (this == &rhs) return true;
   if (_valueRanges.GetNumItems() != rhs._valueRanges.GetNumItems()) return false;
   for (RangeIterator iter(_valueRanges, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const MessageRef * his = rhs._valueRanges.Get(iter.GetKey());
      if ((his == nullptr) || (SameMessage(iter.GetValue(), *his) == false)) return false;
   }
   return true;
}

} // namespace vexa
