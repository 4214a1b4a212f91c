#ifndef VEXA_REPDB_HEARTBEATINFO_H
#define VEXA_REPDB_HEARTBEATINFO_H

// The heartbeat record a replicated-database peer announces itself with: who
// it is, where it can be reached, which software it runs, how long it has
// been in a group, whether its database is valid, and how it ranks the peers
// it knows. The flattened form is shared with every peer of a system and with
// the module's heartbeat daemon, so it is fixed byte by byte:
//
//   0 checksum(4) 4 basePort(2) 6 unicastPort(2) 8 peerID(4) 12 processID(4)
//   16 portKey(4) 20 upTimeSeconds(4) 24 networkSyncTime(8) 32 databaseValid(4)
//   36 moduleType(4) 40 releaseVersion(8) 48 primaryMAC(8) 56 systemName NUL
//   moduleName NUL hostName NUL, then the peer order as 4-byte IDs.
//
// All numbers little-endian, no padding. The source address and the
// expiration time are set by a receiver and never flattened, checksummed or
// compared.

#include "tessel/util/FlatCountable.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

enum {HEARTBEAT_INFO_TYPE_CODE = 0x48617274}; // 'Hart'

// The size of a flattened record with empty strings and no peer order.
enum {HEARTBEAT_INFO_MIN_FLATTENED_SIZE = 59};

// The message field that carries a record.
#define HEARTBEAT_INFO_FIELD_NAME "hbi"

class HeartbeatInfo : public tessel::FlatCountable
{
public:
   HeartbeatInfo();
   HeartbeatInfo(tessel::uint16 basePort, tessel::uint16 unicastPort, tessel::uint32 peerID, tessel::uint32 processID, tessel::uint32 portKey, tessel::uint32 moduleType, tessel::uint64 releaseVersion, tessel::uint64 primaryMAC, const tessel::String & systemName, const tessel::String & moduleName, const tessel::String & hostName);

   virtual bool IsFixedSize() const override {return false;}
   virtual tessel::uint32 TypeCode() const override {return HEARTBEAT_INFO_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Fills the record from a flattened form. Fails silently on fewer than 59
   // bytes; fails with an error log line when the checksum does not match.
   // Left-over bytes after the last whole peer ID are ignored.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 size) override;

   // The checksum of the flattened fields (the transient ones excluded).
   tessel::uint32 CalculateChecksum() const;

   // True when the identity fields match: ports, peer, process, port key,
   // module type, release version and the three names.
   bool IsEqualToIgnoreTransients(const HeartbeatInfo & other) const;

   // One line for logs.
   tessel::String ToString() const;

   tessel::uint16 _basePort;
   tessel::uint16 _unicastPort;
   tessel::uint32 _peerID;
   tessel::uint32 _processID;
   tessel::uint32 _portKey;
   tessel::uint32 _upTimeSeconds;
   tessel::uint64 _networkSyncTime;
   tessel::uint32 _databaseValid;
   tessel::uint32 _moduleType;
   tessel::uint64 _releaseVersion;
   tessel::uint64 _primaryMAC;
   tessel::String _systemName;
   tessel::String _moduleName;
   tessel::String _hostName;
   tessel::Queue<tessel::uint32> _peerOrder;

   // Transient: set by a receiver only.
   tessel::uint64 _expirationTime;
   tessel::IPAddressAndPort _sourceAddress;
};

typedef tessel::Ref<HeartbeatInfo> HeartbeatInfoRef;
typedef tessel::ConstRef<HeartbeatInfo> ConstHeartbeatInfoRef;

// A record reset to the defaults from a process-wide pool (at most 100 spare
// records kept), or a null reference when memory runs out. Thread-safe.
HeartbeatInfoRef GetHeartbeatInfoFromPool();

// The base port of a flattened record (the 16-bit word at byte 4), or 0 when
// (size) is below 6. Lets a receiver filter records before unflattening them.
tessel::uint16 GetBasePortFromFlattenedHeartbeatInfo(const tessel::uint8 * buffer, tessel::uint32 size);

} // namespace vexa

#endif
