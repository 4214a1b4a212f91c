#ifndef VEXA_SUPPORT_PERSISTENTDATA_H
#define VEXA_SUPPORT_PERSISTENTDATA_H

// Records a module keeps across restarts (its identity, what its daemons
// store), each a Message stored under a name. On real hardware, or without a
// simulator, a record is a file in the settings folder (the name may hold "/"
// for a sub-folder), written atomically under the machine-wide lock
// "Kalvex_PersistentStateLock". Simulated modules have no flash of their own:
// their records travel as flash requests over TCP to the simulator's front
// end on the loopback address, which keeps them in one store message.
//
// A record name names one file below the settings folder and nothing else:
// empty names, names starting with "/", names holding ".." or a NUL byte are
// refused.

#include "tessel/message/Message.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

// What-codes of the flash request protocol.
enum {
   FLASH_REQUEST_LOAD  = 0x466C7368,   // 'Flsh'
   FLASH_REQUEST_SAVE  = 0x466C7369,   // 'Flsi'
   FLASH_REPLY_OK      = 0x466C73CC,
   FLASH_REPLY_FAILED  = 0x466C73CD
};

// The simulator's flash-request port on the loopback address.
constexpr tessel::uint16 VIRTUAL_KALVEX_FLASH_PORT = 16004;

// Where flash requests go (VIRTUAL_KALVEX_FLASH_PORT unless changed, as tests do).
tessel::uint16 GetVirtualKalvexFlashPort();
void SetVirtualKalvexFlashPort(tessel::uint16 port);

// How long a flash request waits for its reply (microseconds; 10 s by
// default). A request that gets no answer in that time fails like a refused one.
tessel::uint64 GetFlashRequestTimeout();
void SetFlashRequestTimeout(tessel::uint64 micros);

// Stores (record) under (name); a null record deletes it. With
// (skipIfUnchanged) an equal stored record is left as it is (locally). The
// record goes to the simulator when hosted flash is on or, for a non-zero
// (serialNumber), when the system type is Virtual or Skeleton; a zero
// (serialNumber) then stands for this process's own serial and module type.
// B_ERROR on failure.
tessel::status_t SavePersistentLocalData(const tessel::String & name, const tessel::MessageRef & record, bool skipIfUnchanged, tessel::uint32 serialNumber, tessel::uint32 moduleType);

// The record stored under (name), or null when it does not exist or cannot be read.
tessel::MessageRef LoadPersistentLocalData(const tessel::String & name, tessel::uint32 serialNumber, tessel::uint32 moduleType);

// Does nothing: every record write is flushed to the disk already.
void SyncFileSystem();

// The simulator's side: answers one flash request against (store), which
// holds one message per module ("%08u_%u" of serial and module type) with its
// records as message fields. A ping comes back as a pong.
tessel::MessageRef HandleVirtualKalvexFlashRequest(const tessel::MessageRef & request, tessel::Message & store);

// The module's "names" record: system name, module name, module mode and the
// AVB talk channel names.
tessel::status_t SavePersistentModuleSettings(const tessel::String & systemName, const tessel::String & moduleName, tessel::uint32 moduleMode, const tessel::Queue<tessel::String> & channelNames, tessel::uint32 serialNumber, tessel::uint32 moduleType);
tessel::status_t LoadPersistentModuleSettings(tessel::String & systemName, tessel::String & moduleName, tessel::uint32 & moduleMode, tessel::Queue<tessel::String> & channelNames, tessel::uint32 serialNumber, tessel::uint32 moduleType);

} // namespace vexa

#endif
