#ifndef VEXA_OSC_OSCPACKETBUFFER_H
#define VEXA_OSC_OSCPACKETBUFFER_H

// The two small types that travel with every OSC or plain-text command: who
// sent it (OSCClientKey) and its bytes (OSCPacketBuffer, pooled, fixed size).
//
// Every packet sent or received lives in a pooled 2048-byte buffer, so the
// common case allocates nothing per packet, and the receive queue keeps a
// received packet alive by reference while its bundles wait, without copying.

#include "tessel/util/IPAddress.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace vexa {

// What sort of client a key names.
enum
{
   OSC_CLIENT_KIND_MAPPING = 0,   // a configured destination
   OSC_CLIENT_KIND_UDP_OSC,       // a UDP OSC client
   OSC_CLIENT_KIND_UDP_TEXT,      // a UDP plain-text client
   OSC_CLIENT_KIND_INTERNAL       // a client inside the system
};

// The flattened size from which a key has no key string.
constexpr tessel::uint32 OSC_MAX_FLATTENED_CLIENT_KEY_SIZE = 512;

// Who sent a packet, or to whom a mapping sends replies. A plain value.
class OSCClientKey
{
public:
   // The default key: all-zero address, no interface index, port 0, no
   // category, kind 0.
   OSCClientKey() : _kind(OSC_CLIENT_KIND_MAPPING) {/* empty */}
   OSCClientKey(const tessel::IPAddressAndPort & address, const tessel::String & category, tessel::uint8 kind) : _address(address), _category(category), _kind(kind) {/* empty */}

   const tessel::IPAddressAndPort & GetAddress() const {return _address;}
   const tessel::String & GetCategory() const {return _category;}
   tessel::uint8 GetKind() const {return _kind;}

   void SetAddress(const tessel::IPAddressAndPort & address) {_address = address;}
   void SetCategory(const tessel::String & category) {_category = category;}
   void SetKind(tessel::uint8 kind) {_kind = kind;}

   bool operator==(const OSCClientKey & rhs) const {return (_address == rhs._address) && (_category == rhs._category) && (_kind == rhs._kind);}
   bool operator!=(const OSCClientKey & rhs) const {return !(*this == rhs);}
   tessel::uint32 HashCode() const {return _address.HashCode() + _category.HashCode() + _kind;}

   // For logs: the address, " cat=(<category>) " when there is one, then the
   // kind's suffix such as " (UDP/OSC)".
   tessel::String ToString() const;

   // For users, e.g. "UDP OSC Client at 10.0.0.5:8000".
   tessel::String GetDescription() const;

   // The byte form: the kind, the address text and a zero, the category and a zero.
   tessel::uint32 FlattenedSize() const;
   void Flatten(tessel::uint8 * out) const;

   // Restores the key from its byte form. B_ERROR for no bytes or a key cut
   // short; the kind and address may then already be set.
   tessel::status_t Unflatten(const tessel::uint8 * data, tessel::uint32 numBytes);

   // The byte form as letters 'A' to 'P' (two per byte), or "" (logged) when
   // the byte form would take OSC_MAX_FLATTENED_CLIENT_KEY_SIZE bytes or more.
   tessel::String ToKeyString() const;

   // Restores the key from ToKeyString()'s text; on failure logs and leaves
   // the key as far as it got.
   void SetFromKeyString(const tessel::String & keyString);

private:
   tessel::String GetAddressText() const {return _address.ToString(true, true);}

   tessel::IPAddressAndPort _address;
   tessel::String _category;
   tessel::uint8 _kind;
};

// The bytes a packet buffer holds, at most.
constexpr tessel::uint32 OSC_PACKET_BUFFER_SIZE = 2048;

// One packet's bytes and its sender. Taken from a pool; a buffer returned to
// the pool is reset to a fresh one. Its creator fills it, then it is only read.
class OSCPacketBuffer : public tessel::RefCountable
{
public:
   OSCPacketBuffer() : _numBytes(0) {memset(_data, 0, sizeof(_data));}
   OSCPacketBuffer(const OSCPacketBuffer & rhs) : tessel::RefCountable() {*this = rhs;}

   // Copies the meaningful bytes, the key and the text (what the pool uses to reset).
   OSCPacketBuffer & operator=(const OSCPacketBuffer & rhs);

   tessel::uint8 * GetData() {return _data;}
   const tessel::uint8 * GetData() const {return _data;}
   char * GetCharData() {return reinterpret_cast<char *>(_data);}

   tessel::uint32 GetNumBytes() const {return _numBytes;}

   // Sets the number of meaningful bytes; B_BAD_ARGUMENT above the data area.
   tessel::status_t SetNumBytes(tessel::uint32 numBytes);

   // Copies (numBytes) bytes in and sets the count; a longer packet is refused
   // with B_BAD_ARGUMENT and nothing copied.
   tessel::status_t SetData(const void * bytes, tessel::uint32 numBytes);

   const OSCClientKey & GetClientKey() const {return _clientKey;}
   void SetClientKey(const OSCClientKey & key) {_clientKey = key;}

   // Passed to every method callback; empty unless a caller sets it.
   const tessel::String & GetText() const {return _text;}
   void SetText(const tessel::String & text) {_text = text;}

   // A readable rendering for logs: the trimmed text of a plain-text client's
   // command, else one line per message with its address, type tags and values.
   tessel::String ToDescriptionString() const;

   // Appends the rendering of one OSC element (message or bundle) to (out).
   void ToDescriptionStringAux(const tessel::uint8 * bytes, tessel::uint32 numBytes, tessel::String & out) const;

private:
   tessel::uint8 _data[OSC_PACKET_BUFFER_SIZE];
   tessel::uint32 _numBytes;
   OSCClientKey _clientKey;
   tessel::String _text;
};

typedef tessel::Ref<OSCPacketBuffer> OSCPacketBufferRef;

// The process-wide pool of packet buffers.
tessel::ObjectPool<OSCPacketBuffer, 65536> & GetOSCPacketBufferPool();

// A fresh buffer with (numBytes) meaningful bytes (all zero) and the default
// key, or the given one. A null reference (logged) when the pool has none, or
// when (numBytes) exceeds the data area: a buffer never claims more bytes than
// it holds.
OSCPacketBufferRef OSCAllocPacketBuffer(tessel::uint32 numBytes);
OSCPacketBufferRef OSCAllocPacketBuffer(tessel::uint32 numBytes, const OSCClientKey & key);

} // namespace vexa

#endif
