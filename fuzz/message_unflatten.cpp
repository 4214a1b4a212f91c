// Feeds arbitrary bytes to Message::Unflatten(), the reader of every Message
// that arrives from a peer, a file or an archive. Besides crashes, sanitizer
// reports and leaks, it checks that whatever the bytes and whatever status
// comes back, the Message is left usable and self-consistent: it flattens to
// exactly FlattenedSize() bytes, those bytes decode again, and the decoded
// Message flattens to the very same bytes. It also walks the Message the way
// a receiver would (dump, checksum, copies, comparison).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tessel/message/Message.h"

using namespace tessel;

static void Check(bool cond, const char * what)
{
   if (!cond)
   {
      fprintf(stderr, "invariant failed: %s\n", what);
      abort();
   }
}

// Flattens (msg) into a buffer with guard bytes behind it, checking that
// Flatten() wrote exactly FlattenedSize() bytes.
static std::vector<uint8> FlattenChecked(const Message & msg)
{
   static const uint8 GUARD = 0xA5;
   const uint32 size = msg.FlattenedSize();
   std::vector<uint8> buf(static_cast<size_t>(size) + 8, GUARD);
   msg.Flatten(buf.data());
   for (size_t i = size; i < buf.size(); i++) Check(buf[i] == GUARD, "Flatten() wrote past FlattenedSize()");
   buf.resize(size);
   return buf;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size > (1024 * 1024)) return 0;

   Message msg(0x66757A7A);
   (void) msg.AddString("stale", "content from before");
   const status_t ret = msg.Unflatten(data, static_cast<uint32>(size));

   const std::vector<uint8> flat = FlattenChecked(msg);
   Message again;
   Check(again.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK(), "our own flattened bytes did not decode");
   Check(FlattenChecked(again) == flat, "flatten, unflatten, flatten changed the bytes");
   Check(again.CalculateChecksum() == msg.CalculateChecksum(), "the checksum changed over a round trip");

   // What a receiver does with a Message: dump, copies, comparison.
   (void) msg.ToString(3);
   const MessageRef copy = GetMessageFromPool(msg);
   Check(copy.GetObjectPointer() != nullptr, "no pooled copy");
   const MessageRef light = GetLightweightCopyOfMessageFromPool(msg);
   Check(light.GetObjectPointer() != nullptr, "no lightweight copy");
   (void) (*copy == msg);
   for (MessageFieldNameIterator it(msg); it.HasData(); it++)
   {
      uint32 typeCode = 0, count = 0;
      Check(msg.GetInfo(it.GetFieldName(), &typeCode, &count).IsOK(), "an iterated field was not found");
      const void * item;
      uint32 itemSize;
      for (uint32 i = 0; i < count; i++) (void) msg.FindData(it.GetFieldName(), typeCode, i, &item, &itemSize);
   }

   // The pooled getter hands out a Message exactly when the bytes decode.
   const MessageRef pooled = GetMessageFromPool(data, static_cast<uint32>(size));
   Check((pooled.GetObjectPointer() != nullptr) == ret.IsOK(), "GetMessageFromPool() disagreed with Unflatten()");
   return 0;
}
