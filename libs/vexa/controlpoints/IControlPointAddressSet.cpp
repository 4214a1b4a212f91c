#include "vexa/controlpoints/IControlPointAddressSet.h"

#include <cstdio>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointSetArchive.h"

namespace vexa {

using namespace tessel;

static const char * const CPAS_FIELD_NAME        = "cpas";
static const char * const ADDRESS_LIST_FIELD_NAME = "a_n";

status_t SaveFlattenableSetToArchive(const Flattenable & set, const char * fieldName, Message & archive)
{
   archive.what = set.TypeCode();

   const uint32 numBytes = set.FlattenedSize();
   ByteBufferRef buf = GetByteBufferFromPool(numBytes);
   if (buf.GetObjectPointer() == nullptr) return B_ERROR;
   if (archive.AddFlat(fieldName, buf).IsError()) return B_ERROR;
   if (numBytes > 0) set.Flatten(buf.GetObjectPointer()->GetBuffer());
   return B_NO_ERROR;
}

status_t RestoreFlattenableSetFromArchive(Flattenable & set, const char * fieldName, const Message & archive)
{
   if (archive.what != set.TypeCode()) return B_ERROR;

   if (archive.GetMessageField(fieldName, B_ANY_TYPE) == nullptr) return set.Unflatten(nullptr, 0);

   Ref<FlatCountable> item;
   if (archive.FindFlat(fieldName, 0, item).IsError()) return B_ERROR;
   const ByteBuffer * buf = dynamic_cast<const ByteBuffer *>(item.GetObjectPointer());
   if (buf == nullptr) return B_ERROR;
   return set.Unflatten(buf->GetBuffer(), buf->GetNumBytes()).IsOK() ? B_NO_ERROR : B_ERROR;
}

status_t IControlPointAddressSet :: SaveToArchive(Message & archive) const
{
   return SaveFlattenableSetToArchive(*this, CPAS_FIELD_NAME, archive);
}

status_t IControlPointAddressSet :: SetFromArchive(const Message & archive)
{
   return RestoreFlattenableSetFromArchive(*this, CPAS_FIELD_NAME, archive);
}

status_t IControlPointAddressSet :: GetIterator(ControlPointAddressSetIterator & iter) const
{
   const uint32 n = GetSize();
   if (n > MAX_ITERABLE_ADDRESS_SET_SIZE)
   {
      LogTime(TESSEL_LOG_ERROR, "%s::GetIterator:  AddressSet size (%u) is too large to iterate over, GetIterator() failing to avoid denial of service!\n", GetTypeName(), n);
      return B_ERROR;
   }

   ControlPointAddressSetIteratorImplementationRef impl = CreateImplementation();
   if (impl.GetObjectPointer() == nullptr) return B_ERROR;
   iter._impl = std::move(impl);
   return B_NO_ERROR;
}

void IControlPointAddressSet :: PrintToStream() const
{
   const uint32 n = GetSize();
   printf("%s %p:  contains %u addresses.", GetTypeName(), static_cast<const void *>(this), n);
   if (n == 0) {printf("\n"); return;}
   printf(" Addresses are:\n");

   ControlPointAddressSetIterator iter;
   if (GetIterator(iter).IsError()) {printf("Error, could not get iterator!\n"); return;}

   const ControlPointAddress * a;
   while ((a = iter.GetNextAddress()) != nullptr) a->PrintToStream(false, nullptr);
}

status_t FlattenControlPointAddressesToBuffer(const IControlPointAddressSet & set, uint8 * out)
{
   ControlPointAddressSetIterator iter;
   if (set.GetIterator(iter).IsError()) return B_ERROR;

   // The caller sized (out) by GetSize(): never write more addresses than
   // that, and should the set yield fewer, say how many there really are.
   const uint32 count = set.GetSize();
   uint32 numWritten = 0;
   const ControlPointAddress * a;
   while ((numWritten < count) && ((a = iter.GetNextAddress()) != nullptr)) WriteFlatAddress(out + 4 + (16 * numWritten++), *a);
   WriteLittleEndianUint32(out, numWritten);
   return B_NO_ERROR;
}

status_t UnflattenControlPointAddressesFromBuffer(Queue<ControlPointAddress> & queue, const uint8 * data, uint32 numBytes)
{
   if (numBytes < 4) return B_NO_ERROR;

   const uint32 count = ReadLittleEndianUint32(data);
   if ((16 * static_cast<uint64>(count)) > (numBytes - 4)) return B_ERROR;

   const uint32 oldCount = queue.GetNumItems();
   if ((count > 0xFFFFFFFF - oldCount) || (queue.EnsureSize(oldCount + count, true).IsError())) return B_ERROR;
   for (uint32 i = 0; i < count; i++) queue[oldCount + i] = ReadFlatAddress(data + 4 + (16 * i));
   return B_NO_ERROR;
}

status_t AddControlPointAddressesToMessage(const IControlPointAddressSet & set, Message & msg)
{
   // A set that cannot be walked cannot be flattened either: refuse it
   // before allocating for its claimed size.
   const uint32 n = set.GetSize();
   if (n > MAX_ITERABLE_ADDRESS_SET_SIZE) return B_ERROR;

   ByteBufferRef buf = GetByteBufferFromPool(4 + (16 * n));
   if (buf.GetObjectPointer() == nullptr) return B_ERROR;
   if (FlattenControlPointAddressesToBuffer(set, buf.GetObjectPointer()->GetBuffer()).IsError()) return B_ERROR;
   return msg.AddFlat(ADDRESS_LIST_FIELD_NAME, buf);
}

status_t GetControlPointAddressesFromMessage(Queue<ControlPointAddress> & queue, const Message & msg)
{
   for (uint32 i = 0; ; i++)
   {
      const void * data;
      uint32 numBytes = 0;
      if (msg.FindData(ADDRESS_LIST_FIELD_NAME, B_RAW_TYPE, i, &data, &numBytes).IsError()) return B_NO_ERROR;
      if (UnflattenControlPointAddressesFromBuffer(queue, static_cast<const uint8 *>(data), numBytes).IsError()) return B_ERROR;
   }
}

} // namespace vexa
