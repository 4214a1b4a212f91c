#ifndef TESSEL_ZLIB_ZLIBUTILITYFUNCTIONS_H
#define TESSEL_ZLIB_ZLIBUTILITYFUNCTIONS_H

// One-call compression of byte ranges, messages and streams on codecs that
// each thread keeps, one per compression level, made on first use and freed
// when the thread ends. Setting up a codec costs zlib's tables, so callers
// that compress often pay for it once per thread and level. Everything that
// expands uses the thread's level-6 codec: any codec can expand an
// independent block.

#include "tessel/message/Message.h"
#include "tessel/zlib/ZLibCodec.h"

namespace tessel {

// The calling thread's codec for (compressionLevel), made on first use; null
// when the level is outside 0..9 or no codec could be made. Owned by the
// thread's cache: never delete it or keep it past the thread's end.
ZLibCodec * GetThreadZLibCodec(int compressionLevel);

// An independent codec block of the (numRaw) bytes, with (prefixBytes) and
// (suffixBytes) spare bytes before and after it (see ZLibCodec::Deflate()).
// Null when the level is outside 0..9 or compression fails.
ByteBufferRef DeflateByteBuffer(const uint8 * rawData, uint32 numRaw, int compressionLevel = 6, uint32 prefixBytes = 0, uint32 suffixBytes = 0);
inline ByteBufferRef DeflateByteBuffer(const ByteBuffer & raw, int compressionLevel = 6, uint32 prefixBytes = 0, uint32 suffixBytes = 0)
{
   return DeflateByteBuffer(raw.GetBuffer(), raw.GetNumBytes(), compressionLevel, prefixBytes, suffixBytes);
}

// The expansion of an independent codec block, or null when it is malformed.
ByteBufferRef InflateByteBuffer(const uint8 * compData, uint32 numComp);
inline ByteBufferRef InflateByteBuffer(const ByteBuffer & comp) {return InflateByteBuffer(comp.GetBuffer(), comp.GetNumBytes());}

// A carrier for (msg): a Message with msg's what-code whose only field,
// "_zlib", holds the independent codec block of msg's flattened form. Unless
// (force) is set, the carrier is returned only when it flattens smaller than
// msg itself. Never fails: (msg) itself comes back when it is null, already
// holds a "_zlib" field, is not worth compressing, the level is outside 0..9
// or anything on the way fails.
MessageRef DeflateMessage(const MessageRef & msg, int compressionLevel = 6, bool force = false);

// The Message a carrier made by DeflateMessage() stands for. A null (msg), or
// one without a "_zlib" field holding a byte buffer, comes back unchanged; a
// carrier whose bytes cannot be expanded or decoded gives a null reference.
MessageRef InflateMessage(const MessageRef & msg);

// True when (msg) is not null and has a field named "_zlib" of any type.
bool IsMessageDeflated(const MessageRef & msg);

// ZLibCodec::ReadAndDeflateAndWrite() on the thread's codec for the level;
// B_BAD_ARGUMENT when the level is outside 0..9 or no codec could be made.
status_t ReadAndDeflateAndWrite(DataIO & source, DataIO & dest, bool independent, uint32 numBytesToRead, int compressionLevel = 6);

// ZLibCodec::ReadAndInflateAndWrite() on the thread's level-6 codec;
// B_BAD_ARGUMENT when no codec could be made.
status_t ReadAndInflateAndWrite(DataIO & source, DataIO & dest);

} // namespace tessel

#endif
