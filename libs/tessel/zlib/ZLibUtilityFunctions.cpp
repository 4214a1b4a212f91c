#include "tessel/zlib/ZLibUtilityFunctions.h"

#include <new>

namespace tessel {

namespace {

const char * const ZLIB_FIELD_NAME = "_zlib";

enum {
   NUM_COMPRESSION_LEVELS = 10,
   INFLATE_CODEC_LEVEL    = 6
};

// The codecs one thread has used, one slot per compression level; the thread's
// end frees them. Each slot is touched only by its own thread, so no lock.
class ThreadZLibCodecs
{
public:
   ThreadZLibCodecs() {for (uint32 i = 0; i < NUM_COMPRESSION_LEVELS; i++) _codecs[i] = nullptr;}
   ~ThreadZLibCodecs() {for (uint32 i = 0; i < NUM_COMPRESSION_LEVELS; i++) delete _codecs[i];}

   ThreadZLibCodecs(const ThreadZLibCodecs &) = delete;
   ThreadZLibCodecs & operator=(const ThreadZLibCodecs &) = delete;

   ZLibCodec * GetCodec(int level)
   {
      ZLibCodec * & slot = _codecs[level];
      if (slot == nullptr)
      {
         slot = new (std::nothrow) ZLibCodec(level);
         if (slot == nullptr) TWARN_OUT_OF_MEMORY;
      }
      return slot;
   }

private:
   ZLibCodec * _codecs[NUM_COMPRESSION_LEVELS];
};

thread_local ThreadZLibCodecs _threadCodecs;

} // namespace

ZLibCodec * GetThreadZLibCodec(int compressionLevel)
{
   if ((compressionLevel < 0) || (compressionLevel >= NUM_COMPRESSION_LEVELS)) return nullptr;
   return _threadCodecs.GetCodec(compressionLevel);
}

ByteBufferRef DeflateByteBuffer(const uint8 * rawData, uint32 numRaw, int compressionLevel, uint32 prefixBytes, uint32 suffixBytes)
{
   ZLibCodec * codec = GetThreadZLibCodec(compressionLevel);
   return codec ? codec->Deflate(rawData, numRaw, true, prefixBytes, suffixBytes) : ByteBufferRef();
}

ByteBufferRef InflateByteBuffer(const uint8 * compData, uint32 numComp)
{
   ZLibCodec * codec = GetThreadZLibCodec(INFLATE_CODEC_LEVEL);
   return codec ? codec->Inflate(compData, numComp) : ByteBufferRef();
}

MessageRef DeflateMessage(const MessageRef & msg, int compressionLevel, bool force)
{
   if ((!msg) || (msg->GetMessageField(ZLIB_FIELD_NAME, B_ANY_TYPE) != nullptr)) return msg;

   ZLibCodec * codec = GetThreadZLibCodec(compressionLevel);
   if (codec == nullptr) return msg;

   MessageRef carrier = GetMessageFromPool(msg->what);
   if (!carrier) return msg;

   ByteBufferRef flat = msg->FlattenToByteBuffer();
   if (!flat) return msg;

   ByteBufferRef block = codec->Deflate(flat->GetBuffer(), flat->GetNumBytes(), true);
   if ((!block) || (carrier->AddFlat(ZLIB_FIELD_NAME, block).IsError())) return msg;

   return ((force) || (carrier->FlattenedSize() < flat->GetNumBytes())) ? carrier : msg;
}

MessageRef InflateMessage(const MessageRef & msg)
{
   if (!msg) return msg;

   Ref<FlatCountable> item;
   if (msg->FindFlat(ZLIB_FIELD_NAME, 0, item).IsError()) return msg;
   const ByteBuffer * block = dynamic_cast<const ByteBuffer *>(item.GetObjectPointer());
   if (block == nullptr) return msg;

   MessageRef ret = GetMessageFromPool();
   ZLibCodec * codec = GetThreadZLibCodec(INFLATE_CODEC_LEVEL);
   if ((!ret) || (codec == nullptr)) return MessageRef();

   ByteBufferRef raw = codec->Inflate(block->GetBuffer(), block->GetNumBytes());
   if ((!raw) || (ret->Unflatten(raw->GetBuffer(), raw->GetNumBytes()).IsError())) return MessageRef();

   ret->what = msg->what;
   return ret;
}

bool IsMessageDeflated(const MessageRef & msg)
{
   return ((msg) && (msg->GetMessageField(ZLIB_FIELD_NAME, B_ANY_TYPE) != nullptr));
}

status_t ReadAndDeflateAndWrite(DataIO & source, DataIO & dest, bool independent, uint32 numBytesToRead, int compressionLevel)
{
   ZLibCodec * codec = GetThreadZLibCodec(compressionLevel);
   return codec ? codec->ReadAndDeflateAndWrite(source, dest, independent, numBytesToRead) : B_BAD_ARGUMENT;
}

status_t ReadAndInflateAndWrite(DataIO & source, DataIO & dest)
{
   ZLibCodec * codec = GetThreadZLibCodec(INFLATE_CODEC_LEVEL);
   return codec ? codec->ReadAndInflateAndWrite(source, dest) : B_BAD_ARGUMENT;
}

} // namespace tessel
