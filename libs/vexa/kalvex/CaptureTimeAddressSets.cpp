#include "vexa/kalvex/KalvexUtilityFunctions.h"

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointAddressSetFactory.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/util/ControlPointSetAlgebra.h"

namespace vexa {

using namespace tessel;

namespace {

// The two capture-time points of a fading parameter: the flag that says the
// parameter has it, and the prefix word that names it.
struct CaptureTime
{
   uint32 flag;
   int16 prefix;
};

const CaptureTime CAPTURE_TIMES[] = {
   {CP_INFO_FLAG_HAS_WAIT_TIME, CPT_WAITTIME},
   {CP_INFO_FLAG_HAS_FADE_TIME, CPT_FADETIME},
};

// A new empty pooled set of the class with (typeCode), or an empty reference.
ControlPointAddressSetRef NewAddressSet(uint32 typeCode)
{
   return GetDefaultAddressSetFactory().GetControlPointAddressSet(Message(typeCode));
}

// Adds the capture-time sets of (set) to (result), judged by the set's shape.
// A class whose shape says nothing is logged and adds nothing. An error means
// a set could not be made, filled or combined.
status_t AddCaptureTimesFromShape(const IControlPointAddressSet & set, ControlPointAddressSetRef & result)
{
   switch(set.TypeCode())
   {
      case BLOCK_ADDRESS_SET_TYPE_CODE:
      {
         const BlockAddressSet & block = static_cast<const BlockAddressSet &>(set);
         const uint32 flags = GetAddressInfo(block.GetCorner(0)).GetFlags();
         for (const CaptureTime & ct : CAPTURE_TIMES)
         {
            if ((flags & ct.flag) == 0) continue;
            ControlPointAddressSetRef s = NewAddressSet(BLOCK_ADDRESS_SET_TYPE_CODE);
            if (s.GetObjectPointer() == nullptr) return B_ERROR;
            static_cast<BlockAddressSet *>(s.GetObjectPointer())->SetCorners(block.GetCorner(0).WithPrefix(ct.prefix), block.GetCorner(1).WithPrefix(ct.prefix));
            TRETURN_ON_ERROR(CombineAddressSets(result, s));
         }
      }
      return B_NO_ERROR;

      case MULTI_ADDRESS_SET_TYPE_CODE:
      {
         const Queue<ControlPointAddressSetRef> & members = static_cast<const MultiAddressSet &>(set).GetSubsets();
         for (uint32 i = 0; i < members.GetNumItems(); i++)
         {
            const IControlPointAddressSet * member = members[i].GetObjectPointer();
            if (member == nullptr) continue;
            ControlPointAddressSetRef sub;
            TRETURN_ON_ERROR(AddCaptureTimesFromShape(*member, sub));
            TRETURN_ON_ERROR(CombineAddressSets(result, sub));
         }
      }
      return B_NO_ERROR;

      case INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE:
      {
         const IndexedBlockAddressSet & pattern = static_cast<const IndexedBlockAddressSet &>(set);
         const uint32 flags = GetAddressInfo(pattern.GetFirstAddress()).GetFlags();
         for (const CaptureTime & ct : CAPTURE_TIMES)
         {
            if ((flags & ct.flag) == 0) continue;
            ControlPointAddressSetRef s = NewAddressSet(INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE);
            if (s.GetObjectPointer() == nullptr) return B_ERROR;
            Queue<IndexRangeSet> & slots = static_cast<IndexedBlockAddressSet *>(s.GetObjectPointer())->GetSlots();
            slots = pattern.GetSlots();
            if (slots.AddHead(IndexRangeSet(IndexRange(ct.prefix))) == nullptr) return B_OUT_OF_MEMORY;
            TRETURN_ON_ERROR(CombineAddressSets(result, s));
         }
      }
      return B_NO_ERROR;

      default:
         LogTime(TESSEL_LOG_CRITICALERROR, "CreateCaptureTimesAddressSet:  Can not cheat on this type of set! %u\n", set.TypeCode());
      return B_NO_ERROR;
   }
}

// Lists the capture-time points of every address of (set), in its order.
ControlPointAddressSetRef ListCaptureTimes(const IControlPointAddressSet & set)
{
   ControlPointAddressSetRef ret = NewAddressSet(LIST_ADDRESS_SET_TYPE_CODE);
   if (ret.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();
   Queue<ControlPointAddress> & list = static_cast<ListAddressSet *>(ret.GetObjectPointer())->GetAddresses();

   ControlPointAddressSetIterator iter;
   if (set.GetIterator(iter).IsOK())
   {
      while (const ControlPointAddress * a = iter.GetNextAddress())
      {
         const uint32 flags = GetAddressInfo(*a).GetFlags();
         for (const CaptureTime & ct : CAPTURE_TIMES)
         {
            if ((flags & ct.flag) && (list.AddTail(a->WithPrefix(ct.prefix)) == nullptr)) return ControlPointAddressSetRef();
         }
      }
   }
   return list.HasItems() ? ret : ControlPointAddressSetRef();
}

} // anonymous namespace

ControlPointAddressSetRef CreateCaptureTimesAddressSet(const IControlPointAddressSet & set, bool structural)
{
   if (structural == false) return ListCaptureTimes(set);

   ControlPointAddressSetRef result;
   return AddCaptureTimesFromShape(set, result).IsOK() ? result : ControlPointAddressSetRef();
}

} // namespace vexa
