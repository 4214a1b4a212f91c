#include <errno.h>
#include <string.h>

#include "tessel/dataio/FileDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/SharedMemory.h"
#include "tessel/util/AtomicFileWrite.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Directory.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "vexa/settings/SettingsFiles.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PersistentData.h"

namespace vexa {

using namespace tessel;

namespace {

const char * const PERSISTENT_STATE_LOCK_NAME = "Kalvex_PersistentStateLock";

uint16 _flashPort = VIRTUAL_KALVEX_FLASH_PORT;
uint64 _flashTimeout = 10 * 1000000;

// True when (name) names a file below the settings folder.
bool IsRecordNameContained(const String & name)
{
   return (name.HasChars())&&(strlen(name.Cstr()) == name.Length())&&(name.StartsWith('/') == false)&&(name.IndexOf("..") < 0)&&(name.EndsWith('/') == false);
}

bool ShouldUseSimulator(uint32 serialNumber)
{
   if (IsHostedFlashEnabled()) return true;
   return (serialNumber != 0)&&(IsSystemTypeNodeLocal(GetLocalSystemType()));
}

String GetModuleKey(uint32 serialNumber, uint32 moduleType)
{
   return SerialNumberToString(serialNumber) + String("_%1").Arg(moduleType);
}

// Sends one flash request to the simulator and returns its reply, or null.
MessageRef SendFlashRequest(const Message & request)
{
   MessageIOGateway gateway(MESSAGE_STREAM_ENCODING_PLAIN);
   return gateway.ExecuteSynchronousMessageRPCCall(request, IPAddressAndPort(loopbackAddressIPv6, _flashPort), _flashTimeout);
}

// Builds a flash request; null when memory runs out.
MessageRef MakeFlashRequest(uint32 what, const String & name, uint32 serialNumber, uint32 moduleType)
{
   if (serialNumber == 0) {serialNumber = GetLocalSerialNumber(); moduleType = GetLocalModuleType();}
   MessageRef req = GetMessageFromPool(what);
   if ((req.GetObjectPointer() == nullptr)||(req->AddInt32("fsn", (int32) serialNumber).IsError())||(req->AddInt32("mtp", (int32) moduleType).IsError())||(req->AddString("key", name).IsError())) return MessageRef();
   return req;
}

// The record file's contents, unflattened; null when missing or unreadable.
// The caller holds the lock.
MessageRef ReadRecordFile(const String & path)
{
   FileDataIO file(fopen(path.Cstr(), "rb"));
   if (file.GetFile() == nullptr) return MessageRef();
   ByteBufferRef bytes = GetByteBufferFromPool(file);
   if (bytes.GetObjectPointer() == nullptr) return MessageRef();
   return GetMessageFromPool(bytes->GetBuffer(), bytes->GetNumBytes());
}

status_t SaveLocally(const String & name, const MessageRef & record, bool skipIfUnchanged)
{
   SharedMemory lock;   // held until the end of the call
   if (lock.SetArea(PERSISTENT_STATE_LOCK_NAME, 1, false).IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "SavePersistentLocalData(%s):  SharedMemory::SetArea() failed!  errno=%i\n", name.Cstr(), errno);
      return B_ERROR;
   }
   if (lock.LockArea(false).IsError())
   {
      LogTime(TESSEL_LOG_ERROR, "SavePersistentLocalData(%s):  SharedMemory::LockAreaReadWrite() failed!  errno=%i\n", name.Cstr(), errno);
      return B_ERROR;
   }

   const String path = GetSettingsFolderPath() + name;
   if (skipIfUnchanged)
   {
      MessageRef stored = ReadRecordFile(path);
      const bool bothAbsent = (stored.GetObjectPointer() == nullptr)&&(record.GetObjectPointer() == nullptr);
      const bool bothEqual  = (stored.GetObjectPointer())&&(record.GetObjectPointer())&&(*stored.GetObjectPointer() == *record.GetObjectPointer());
      if ((bothAbsent)||(bothEqual)) return B_NO_ERROR;
   }

   if (record.GetObjectPointer() == nullptr)
   {
      (void) DeleteFile(path.Cstr());
      return B_NO_ERROR;
   }

   (void) Directory::MakeDirectoryForFile(path.Cstr());
   ByteBufferRef flat = record->FlattenToByteBuffer();
   if (flat.GetObjectPointer() == nullptr) return B_ERROR;

   const status_t ret = WriteFileAtomically(path.Cstr(), flat->GetBuffer(), flat->GetNumBytes());
   if (ret.IsError()) LogTime(TESSEL_LOG_ERROR, "SavePersistentLocalData(%s):  FlattenToDataIO() failed!  errno=%i\n", name.Cstr(), errno);
   return ret;
}

MessageRef LoadLocally(const String & name)
{
   SharedMemory lock;
   if ((lock.SetArea(PERSISTENT_STATE_LOCK_NAME, 1, false).IsError())||(lock.LockArea(true).IsError())) return MessageRef();
   return ReadRecordFile(GetSettingsFolderPath() + name);
}

} // anonymous namespace

uint16 GetVirtualKalvexFlashPort() {return _flashPort;}
void SetVirtualKalvexFlashPort(uint16 port) {_flashPort = port;}
uint64 GetFlashRequestTimeout() {return _flashTimeout;}
void SetFlashRequestTimeout(uint64 micros) {_flashTimeout = micros;}

status_t SavePersistentLocalData(const String & name, const MessageRef & record, bool skipIfUnchanged, uint32 serialNumber, uint32 moduleType)
{
   if (IsRecordNameContained(name) == false) return B_ERROR;
   if (ShouldUseSimulator(serialNumber) == false) return SaveLocally(name, record, skipIfUnchanged);

   MessageRef req = MakeFlashRequest(FLASH_REQUEST_SAVE, name, serialNumber, moduleType);
   if ((record.GetObjectPointer() == nullptr)||(req.GetObjectPointer() == nullptr)||(req->AddMessage("dat", record).IsError())) return B_ERROR;

   MessageRef reply = SendFlashRequest(*req);
   return ((reply.GetObjectPointer())&&(reply->what == FLASH_REPLY_OK)) ? B_NO_ERROR : B_ERROR;
}

MessageRef LoadPersistentLocalData(const String & name, uint32 serialNumber, uint32 moduleType)
{
   if (IsRecordNameContained(name) == false) return MessageRef();
   if (ShouldUseSimulator(serialNumber) == false) return LoadLocally(name);

   MessageRef req = MakeFlashRequest(FLASH_REQUEST_LOAD, name, serialNumber, moduleType);
   if (req.GetObjectPointer() == nullptr) return MessageRef();

   MessageRef reply = SendFlashRequest(*req);
   MessageRef record;
   if ((reply.GetObjectPointer() == nullptr)||(reply->what != FLASH_REPLY_OK)||(reply->FindMessage("dat", 0, record).IsError())) return MessageRef();
   return record;
}

void SyncFileSystem()
{
   // empty
}

MessageRef HandleVirtualKalvexFlashRequest(const MessageRef & request, Message & store)
{
   if (request.GetObjectPointer() == nullptr) return MessageRef();
   if (request->what == MESSAGE_STREAM_PING_WHAT)
   {
      request->what = MESSAGE_STREAM_PONG_WHAT;
      return request;
   }

   MessageRef reply = GetMessageFromPool(FLASH_REPLY_FAILED);
   if ((reply.GetObjectPointer() == nullptr)||(reply->AddMessage("req", request).IsError())) return reply;

   int32 serial, moduleType;
   String name;
   if ((request->FindInt32("fsn", 0, serial).IsError())||(request->FindInt32("mtp", 0, moduleType).IsError())||(request->FindString("key", 0, name).IsError())) return reply;

   const String moduleKey = GetModuleKey((uint32) serial, (uint32) moduleType);
   MessageRef moduleRecords;
   switch(request->what)
   {
      case FLASH_REQUEST_LOAD:
      {
         MessageRef record;
         if ((store.FindMessage(moduleKey, 0, moduleRecords).IsOK())&&(moduleRecords->FindMessage(name, 0, record).IsOK())&&(reply->AddMessage("dat", record).IsOK())) reply->what = FLASH_REPLY_OK;
      }
      break;

      case FLASH_REQUEST_SAVE:
      {
         if (store.FindMessage(moduleKey, 0, moduleRecords).IsError())
         {
            moduleRecords = GetMessageFromPool();
            if ((moduleRecords.GetObjectPointer() == nullptr)||(store.AddMessage(moduleKey, moduleRecords).IsError())) return reply;
         }
         MessageRef record;
         if ((request->FindMessage("dat", 0, record).IsOK())&&(moduleRecords->ReplaceMessage(true, name, 0, record).IsOK())) reply->what = FLASH_REPLY_OK;
         (void) request->RemoveName("dat");
      }
      break;

      default:
      break;
   }
   return reply;
}

status_t SavePersistentModuleSettings(const String & systemName, const String & moduleName, uint32 moduleMode, const Queue<String> & channelNames, uint32 serialNumber, uint32 moduleType)
{
   MessageRef record = GetMessageFromPool();
   if ((record.GetObjectPointer() == nullptr)||(record->AddString("systemname", systemName).IsError())||(record->AddString("modulename", moduleName).IsError())||(record->AddInt32("modulemode", (int32) moduleMode).IsError())) return B_ERROR;

   if (channelNames.HasItems())
   {
      MessageRef channels = GetMessageFromPool();
      if (channels.GetObjectPointer() == nullptr) return B_ERROR;
      for (uint32 i = 0; i < channelNames.GetNumItems(); i++) if (channels->AddString("channel", channelNames[i]).IsError()) return B_ERROR;
      if (record->AddMessage("channels", channels).IsError()) return B_ERROR;
   }
   return SavePersistentLocalData("names", record, true, serialNumber, moduleType);
}

status_t LoadPersistentModuleSettings(String & systemName, String & moduleName, uint32 & moduleMode, Queue<String> & channelNames, uint32 serialNumber, uint32 moduleType)
{
   MessageRef record = LoadPersistentLocalData("names", serialNumber, moduleType);
   if (record.GetObjectPointer() == nullptr) return B_ERROR;

   if (record->FindString("systemname", 0, systemName).IsError()) systemName.Clear();
   if (record->FindString("modulename", 0, moduleName).IsError()) moduleName.Clear();
   int32 mode = 0;
   moduleMode = (record->FindInt32("modulemode", 0, mode).IsOK()) ? (uint32) mode : 0;

   MessageRef channels;
   if (record->FindMessage("channels", 0, channels).IsError()) return B_NO_ERROR;
   String channel;
   for (uint32 i = 0; channels->FindString("channel", i, channel).IsOK(); i++) if (channelNames.AddTail(channel) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

} // namespace vexa
