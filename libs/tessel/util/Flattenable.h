#ifndef TESSEL_UTIL_FLATTENABLE_H
#define TESSEL_UTIL_FLATTENABLE_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

class ByteBuffer;
class DataIO;
template <typename T> class ConstRef;
template <typename T> class Ref;

// The type code of raw bytes ('RAWT'): every flattenable object accepts data
// of this code by default, and a ByteBuffer carries it.
enum {B_RAW_TYPE = 0x52415754};

// The interface of every object that has a flattened form: a four-character
// type code plus a sequence of bytes from which an equal object can be rebuilt.
// Messages carry such objects in their raw-data fields, archives and network
// frames are built from their bytes, and generic copying between two objects
// of one kind goes through it. Flattened bytes from outside are never trusted:
// Unflatten() must check every length it reads against the bytes it was given.
class Flattenable
{
public:
   Flattenable() {/* empty */}
   virtual ~Flattenable() {/* empty */}

   // True when every object of the class flattens to the same number of bytes.
   virtual bool IsFixedSize() const = 0;

   // The four-character type code of the flattened form.
   virtual uint32 TypeCode() const = 0;

   // The number of bytes Flatten() writes.
   virtual uint32 FlattenedSize() const = 0;

   // Writes exactly FlattenedSize() bytes to (buffer).
   virtual void Flatten(uint8 * buffer) const = 0;

   // True when flattened data of type code (code) could be unflattened into
   // this object. By default: the raw-data code or our own TypeCode().
   virtual bool AllowsTypeCode(uint32 code) const {return (code == B_RAW_TYPE) || (code == TypeCode());}

   // Rebuilds the object from (numBytes) bytes at (buffer). Returns an error
   // status (and logs at most one debug line) when the bytes do not describe a
   // valid object.
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) = 0;

   // Makes this object equal to (copyFrom). The default flattens (copyFrom)
   // into a temporary buffer (on the stack up to 256 bytes) and unflattens this
   // object from it; it does not compare type codes first, so a mismatch shows
   // only as the error of Unflatten(). B_OUT_OF_MEMORY when a heap buffer is
   // needed and cannot be had.
   virtual status_t CopyFromImplementation(const Flattenable & copyFrom);

   // A pooled buffer of exactly FlattenedSize() bytes holding our flattened
   // form, or a null reference when no buffer could be obtained.
   Ref<ByteBuffer> FlattenToByteBuffer() const;

   // Makes (outBuf) exactly FlattenedSize() bytes long (its old content is not
   // kept) and flattens into it.
   status_t FlattenToByteBuffer(ByteBuffer & outBuf) const;

   // Unflatten() from the valid bytes of (buf).
   status_t UnflattenFromByteBuffer(const ByteBuffer & buf);

   // Unflatten() from the referenced buffer; B_BAD_ARGUMENT for a null reference.
   status_t UnflattenFromByteBuffer(const ConstRef<ByteBuffer> & ref);

   // Writes our flattened form to (out), preceded when (withSizeHeader) is true
   // by its length as a 4-byte little-endian unsigned integer. Objects of up to
   // 256 bytes (header included) are staged on the stack. Returns B_NO_ERROR
   // only when every byte was written, else B_IO_ERROR.
   status_t FlattenToDataIO(DataIO & out, bool withSizeHeader) const;

   // Reads and unflattens one object from (in). With a negative (readSize) the
   // length comes first from the stream as a 4-byte little-endian header
   // (B_IO_ERROR unless all 4 bytes arrive), and a length above (maxSize) is
   // refused with B_BAD_DATA before anything is allocated or read past the
   // header. Otherwise (readSize) bytes are read. B_IO_ERROR when fewer bytes
   // arrive; else the result of Unflatten().
   status_t UnflattenFromDataIO(DataIO & in, int32 readSize, uint32 maxSize);
};

// An empty base that marks value types offering the same operations as
// Flattenable by name, without virtual dispatch (and without its cost).
class PseudoFlattenable
{
   // empty
};

} // namespace tessel

#endif
