#include "vexa/repdb/ModuleAdvertisementSession.h"

#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/db/config/KalvexAVBChannel.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/ServiceDiscoveryDataIO.h"
#include "vexa/util/ReleaseVersion.h"
#include "vexa/util/SystemProbes.h"

using namespace tessel;

namespace vexa {

static const uint64 RECONNECT_DELAY_MICROS = 1000000;
static const uint64 RESEND_CHECK_MICROS    = 2000000;
static const uint16 PROJECT_DATABASE_CLIENT_BASE_PORT = 18001;
static const char * const SENIOR_PEER_ID_PATH = "sgproj/sinfo/speerid";
static const char * const REBOOT_COMMAND = "/sbin/shutdown -r now";

ModuleAdvertisementSession::ModuleAdvertisementSession(bool discoveryMode, int32 dtype)
   : _discoveryMode(discoveryMode)
   , _dtype(dtype)
   , _seniorPeerID(0)
   , _resendTime(TIME_FOREVER)
{
   if (_discoveryMode) SetAutoReconnectDelay(RECONNECT_DELAY_MICROS);
}

const String & ModuleAdvertisementSession::GetModuleAdvertisementLocalPath()
{
   static const String path("ads/sinfo/modules/");
   return path;
}

ConstSocketRef ModuleAdvertisementSession::CreateDefaultSocket()
{
   return _discoveryMode ? ConstSocketRef() : AbstractReflectSession::CreateDefaultSocket();
}

DataIORef ModuleAdvertisementSession::CreateDataIO(const ConstSocketRef & socket)
{
   if (!_discoveryMode) return AbstractReflectSession::CreateDataIO(socket);

   DataIORef ret;
   ret.SetRef(new (std::nothrow) ServiceDiscoveryDataIO(IsSystemTypeNodeLocal(GetLocalSystemType()), GetLocalSystemName(), PROJECT_DATABASE_CLIENT_BASE_PORT, MessageRef(), this));
   if (ret.GetObjectPointer() == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

status_t ModuleAdvertisementSession::AttachedToServer()
{
   const status_t ret = AbstractReflectSession::AttachedToServer();
   if ((ret.IsError())||(_discoveryMode)) return ret;
   return SendModuleInfoMessage(true);
}

status_t ModuleAdvertisementSession::SendSubscription(uint32 what, const String & path)
{
   MessageRef msg = GetMessageFromPool(what);
   if (msg.GetObjectPointer() == nullptr) return B_OUT_OF_MEMORY;
   status_t ret;
   if ((ret = msg.GetObjectPointer()->AddBool(String("SUBSCRIBE:") + path, true)).IsError()) return ret;
   return AddOutgoingMessage(msg);
}

void ModuleAdvertisementSession::AsyncConnectCompleted()
{
   AbstractReflectSession::AsyncConnectCompleted();

   _seniorPeerID = 0;
   _globalAdPath.Clear();
   if (AddOutgoingMessage(GetMessageFromPool(MODULE_AD_COMMAND_GETPARAMETERS)).IsError()) LogTime(TESSEL_LOG_ERROR, "ModuleAdvertisementSession:  Error sending GETPARAMETERS command!\n");
   if (SendSubscription(MODULE_AD_COMMAND_SETPARAMETERS, SENIOR_PEER_ID_PATH).IsError()) LogTime(TESSEL_LOG_ERROR, "ModuleAdvertisementSession:  Error subscribing to senior peer ID!\n");
   _resendTime = GetRunTime64() + RESEND_CHECK_MICROS;
   InvalidatePulseTime();
}

bool ModuleAdvertisementSession::ClientConnectionClosed()
{
   _resendTime = TIME_FOREVER;
   return AbstractReflectSession::ClientConnectionClosed();
}

MessageRef ModuleAdvertisementSession::GetLocalModuleAdvertisementMessage(int32 dtype, int32 unitID)
{
   MessageRef msg = GetMessageFromPool(0);
   if (msg.GetObjectPointer() == nullptr) return MessageRef();
   Message & m = *msg.GetObjectPointer();
   const char * version = GetLocalKalvexReleaseVersionString();
   const uint32 moduleType = GetLocalModuleType();
   if ((m.AddInt32("sernum", (int32) GetLocalSerialNumber()).IsError())
     ||(m.AddInt32("portkey", (int32) GetLocalPortKey()).IsError())
     ||(m.AddString("version", version ? version : "").IsError())
     ||(m.AddString("mlname", GetLocalModuleName()).IsError())
     ||(m.AddString("systemname", GetLocalSystemName()).IsError())
     ||(m.AddInt32("mltype", (int32) moduleType).IsError())
     ||(m.AddInt32("mlmode", (int32) GetLocalModuleMode()).IsError())
     ||(m.AddInt32("numtchans", (int32) GetModuleTypeNumIOPorts(moduleType, 1)).IsError())
     ||(m.AddInt32("numlchans", (int32) GetModuleTypeNumIOPorts(moduleType, 2)).IsError())
     ||((dtype != -1)&&(m.AddInt32("dtype", dtype).IsError()))
     ||((unitID != -1)&&(m.AddInt32("unitid", unitID).IsError()))) return MessageRef();
   return msg;
}

MessageRef ModuleAdvertisementSession::GetModuleAdvertisementMessage(int32 unitID)
{
   return GetLocalModuleAdvertisementMessage(_dtype, unitID);
}

status_t ModuleAdvertisementSession::AddAVBChannelsToMessage(const MessageRef & msg) const
{
   if (msg.GetObjectPointer() == nullptr) return B_BAD_ARGUMENT;

   const Queue<String> & names = GetLocalAVBTalkChannelNames();
   const uint32 moduleType = GetLocalModuleType();
   uint32 n = 0;
   for (uint32 slot = 0; slot < 3; slot++)
   {
      const uint8 cardType = (uint8) ((moduleType >> (8 * slot)) & 0xFF);
      const uint32 numPorts = GetModuleNumIOPortsForCardType(cardType, 1);
      for (uint32 p = 0; p < numPorts; p++)
      {
         KalvexAVBChannel channel;
         channel.SetName((n < names.GetNumItems()) ? names[n] : String("???"));
         channel.SetBits(GetAVBCapabilityBitsForCardType(cardType, 1));

         MessageRef archive = GetMessageFromPool();
         if (archive.GetObjectPointer() == nullptr) return B_OUT_OF_MEMORY;
         status_t ret;
         if ((ret = channel.SaveToArchive(*archive.GetObjectPointer())).IsError()) return ret;
         if ((ret = msg.GetObjectPointer()->AddMessage(GetModuleAdvertisementLocalPath() + String("tchans/%1").Arg(n, "%u"), archive)).IsError()) return ret;
         n++;
      }
   }
   return B_NO_ERROR;
}

status_t ModuleAdvertisementSession::SendModuleInfoMessage(bool includeAVBChannels)
{
   if (GetOwner() == nullptr) return B_BAD_OBJECT;
   LogTime(TESSEL_LOG_DEBUG, "ModuleAdvertisementSession %p:  Uploading module advertisement message!\n", this);

   MessageRef upload = GetMessageFromPool(MODULE_AD_COMMAND_SETDATA);
   MessageRef ad = GetModuleAdvertisementMessage(-1);
   if ((upload.GetObjectPointer() == nullptr)||(ad.GetObjectPointer() == nullptr)) return B_ERROR;

   status_t ret;
   if ((ret = upload.GetObjectPointer()->AddMessage(GetModuleAdvertisementLocalPath() + "modinfo", ad)).IsError()) return ret;
   if ((includeAVBChannels)&&((ret = AddAVBChannelsToMessage(upload)).IsError())) return ret;
   return AddOutgoingMessage(upload);
}

void ModuleAdvertisementSession::SetGlobalAdPathFromSessionRoot(uint32 serverSerial, const String & sessionRoot)
{
   if (sessionRoot == _sessionRoot) return;

   if (_globalAdPath.HasChars())
   {
      (void) SendSubscription(MODULE_AD_COMMAND_REMOVEPARAMETERS, _globalAdPath);
      _globalAdPath.Clear();
   }

   _sessionRoot = sessionRoot;
   if (_sessionRoot.HasChars())
   {
      const int32 lastSlash = _sessionRoot.LastIndexOf('/');
      const String sessionID = (lastSlash >= 0) ? _sessionRoot.Substring(lastSlash + 1) : _sessionRoot;
      _globalAdPath = String("sgproj/sinfo/ads/modules/%1/%2/modinfo").Arg(serverSerial, "%u").Arg(sessionID);
      (void) SendSubscription(MODULE_AD_COMMAND_SETPARAMETERS, _globalAdPath);
   }
}

void ModuleAdvertisementSession::MessageReceivedFromGateway(const MessageRef & msgRef, void *)
{
   const Message * msg = msgRef.GetObjectPointer();
   if (msg == nullptr) return;

   if (!_discoveryMode)
   {
      if (msg->what == MODULE_AD_COMMAND_REBOOT)
      {
         // Said only once the restart is under way: a request that cannot
         // be carried out has been reported by Reboot() instead.
         if (Reboot().IsOK()) LogTime(TESSEL_LOG_WARNING, "REBOOTING MODULE BY REQUEST!\n");
      }
      else LogTime(TESSEL_LOG_ERROR, "Unknown Message type %u sent to ModuleAdvertisementSession.\n", msg->what);
      return;
   }

   switch(msg->what)
   {
      case MODULE_AD_RESULT_PARAMETERS:
      {
         int32 serverSerial = 0;
         (void) msg->FindInt32("sernum", 0, serverSerial);
         String root;
         (void) msg->FindString("!Root", 0, root);
         SetGlobalAdPathFromSessionRoot((uint32) serverSerial, root);
      }
      break;

      case MODULE_AD_RESULT_DATAITEMS:
      {
         bool seniorChanged = false;
         uint32 newSeniorID = _seniorPeerID;

         const String * removed;
         for (uint32 i = 0; msg->FindString("!SnRd", i, &removed).IsOK(); i++)
         {
            if (removed->EndsWith(SENIOR_PEER_ID_PATH)) {newSeniorID = 0; seniorChanged = true;}
            else if ((_globalAdPath.HasChars())&&(removed->EndsWith(_globalAdPath)))
            {
               LogTime(TESSEL_LOG_DEBUG, "Oh noes!  Our global ad was deleted!? [%s]\n", _globalAdPath.Cstr());
               _resendTime = GetRunTime64() + RESEND_CHECK_MICROS;
               InvalidatePulseTime();
            }
         }

         for (MessageFieldNameIterator it(*msg, B_MESSAGE_TYPE); it.HasData(); it++)
         {
            const String & name = it.GetFieldName();
            MessageRef value;
            for (uint32 i = 0; msg->FindMessage(name, i, value).IsOK(); i++)
            {
               if (name.EndsWith(SENIOR_PEER_ID_PATH)) {newSeniorID = value.GetObjectPointer()->what; seniorChanged = true;}
               else if ((_resendTime != TIME_FOREVER)&&(_globalAdPath.HasChars())&&(name.EndsWith(_globalAdPath)))
               {
                  LogTime(TESSEL_LOG_DEBUG, "Oh good, our global ad was reinstated. [%s]\n", _globalAdPath.Cstr());
                  _resendTime = TIME_FOREVER;
               }
            }
         }

         if (seniorChanged)
         {
            LogTime(TESSEL_LOG_DEBUG, "Saw senior kcued peer ID change from %s to %s, re-uploading module advertisement.\n", SerialNumberToString(_seniorPeerID).Cstr(), SerialNumberToString(newSeniorID).Cstr());
            _seniorPeerID = newSeniorID;
            (void) SendModuleInfoMessage(true);
         }
      }
      break;

      default:
         // empty
      break;
   }
}

uint64 ModuleAdvertisementSession::GetPulseTime(const PulseArgs & args)
{
   const uint64 base = AbstractReflectSession::GetPulseTime(args);
   return (_resendTime < base) ? _resendTime : base;
}

void ModuleAdvertisementSession::Pulse(const PulseArgs & args)
{
   AbstractReflectSession::Pulse(args);
   if (args.GetCallbackTime() < _resendTime) return;

   if (_globalAdPath.HasChars())
   {
      LogTime(TESSEL_LOG_DEBUG, "Resending info because our global ad isn't present [%s]\n", _globalAdPath.Cstr());
      (void) SendModuleInfoMessage(true);
      _resendTime = args.GetCallbackTime() + RESEND_CHECK_MICROS;
   }
   else _resendTime = TIME_FOREVER;
}

status_t ModuleAdvertisementSession::Reboot()
{
   const uint32 systemType = GetLocalSystemType();
   if ((systemType != SYSTEM_TYPE_VIRTUAL)&&(systemType != SYSTEM_TYPE_SKELETON))
   {
      // This build never runs the restart command: handing it over with
      // execution switched off would report success for a reboot that does
      // not happen.
      const status_t ret = XenomaiSystem(REBOOT_COMMAND, false);
      if (ret.IsError()) LogTime(TESSEL_LOG_ERROR, "Couldn't call shutdown to reboot module!\n");
      else LogTime(TESSEL_LOG_ERROR, "Reboot of this module was requested, but this build does not restart modules; the module keeps running.\n");
      return ret.IsError() ? ret : status_t("Reboot not available");
   }

   MessageRef request = GetMessageFromPool(MODULE_AD_COMMAND_REBOOT);
   if ((request.GetObjectPointer() == nullptr)
     ||(request.GetObjectPointer()->AddInt32("sernum", (int32) GetLocalSerialNumber()).IsError())
     ||(request.GetObjectPointer()->AddInt32("mltype", (int32) GetLocalModuleType()).IsError())) return B_OUT_OF_MEMORY;

   MessageIOGateway gw(MESSAGE_STREAM_ENCODING_DEFAULT);
   const MessageRef reply = gw.ExecuteSynchronousMessageRPCCall(*request.GetObjectPointer(), IPAddressAndPort(loopbackAddressIPv6, SIMULATOR_FLASH_REQUEST_PORT));
   if (reply.GetObjectPointer()) return B_NO_ERROR;

   LogTime(TESSEL_LOG_ERROR, "Could not connect to VirtualKalvex, virtual reboot of module %s failed.\n", SerialNumberToString(GetLocalSerialNumber()).Cstr());
   return B_ERROR;
}

AbstractReflectSessionRef ModuleAdvertisementSessionFactory::CreateSession(const String &, const IPAddressAndPort &)
{
   AbstractReflectSessionRef ret(new (std::nothrow) ModuleAdvertisementSession(false, -1));
   if (ret.GetObjectPointer() == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

} // namespace vexa
