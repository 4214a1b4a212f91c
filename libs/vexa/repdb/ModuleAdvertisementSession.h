#ifndef VEXA_REPDB_MODULEADVERTISEMENTSESSION_H
#define VEXA_REPDB_MODULEADVERTISEMENTSESSION_H

// Keeps this module's advertisement ("modinfo") in the project database.
// In discovery mode the session finds the project-database daemon of its
// system, uploads the advertisement under its own session node and uploads
// it again whenever the senior peer changes or the republished copy goes
// missing. In local mode it is an accepted connection on the module's
// advertisement port: it sends the advertisement once and handles reboot
// requests.

#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/reflector/ReflectSessionFactory.h"

namespace vexa {

enum {
   MODULE_AD_COMMAND_GETPARAMETERS = 0x21506332,   // '!Pc2'
   MODULE_AD_COMMAND_SETPARAMETERS = 0x21506331,   // '!Pc1'
   MODULE_AD_COMMAND_REMOVEPARAMETERS = 0x21506333,   // '!Pc3'
   MODULE_AD_COMMAND_SETDATA       = 0x21506334,   // '!Pc4'
   MODULE_AD_RESULT_PARAMETERS     = 0x21507231,   // '!Pr1'
   MODULE_AD_RESULT_DATAITEMS      = 0x21507232,   // '!Pr2'
   MODULE_AD_COMMAND_REBOOT        = 0x43756579,   // 'Cuey'
};

// The simulator's port for requests about its virtual modules.
const tessel::uint16 SIMULATOR_FLASH_REQUEST_PORT = 16004;

class ModuleAdvertisementSession : public tessel::AbstractReflectSession
{
public:
   // (dtype) is the advertising daemon's type code, -1 for none.
   ModuleAdvertisementSession(bool discoveryMode, tessel::int32 dtype);

   virtual const char * GetTypeName() const override {return "ModuleAdvertisement";}
   virtual tessel::status_t AttachedToServer() override;
   virtual bool ClientConnectionClosed() override;
   virtual void AsyncConnectCompleted() override;
   virtual tessel::uint64 GetPulseTime(const PulseArgs & args) override;
   virtual void Pulse(const PulseArgs & args) override;

   virtual void MessageReceivedFromGateway(const tessel::MessageRef & msg, void * userData) override;
   virtual tessel::MessageRef GetModuleAdvertisementMessage(tessel::int32 unitID);
   virtual tessel::status_t AddAVBChannelsToMessage(const tessel::MessageRef & msg) const;

   // Uploads the advertisement now (fails when not attached).
   tessel::status_t SendModuleInfoMessage(bool includeAVBChannels);

   void SetGlobalAdPathFromSessionRoot(tessel::uint32 serverSerial, const tessel::String & sessionRoot);

   // The "modinfo" record of this module; null on failure.
   static tessel::MessageRef GetLocalModuleAdvertisementMessage(tessel::int32 dtype, tessel::int32 unitID);

   // "ads/sinfo/modules/"
   static const tessel::String & GetModuleAdvertisementLocalPath();

   // Asks for a restart of this module: the simulator restarts a virtual
   // one; a real one would be restarted by the shell, which this build does
   // not run. Returns an error (already logged) when the restart will not
   // happen, so that nobody is told of a reboot that does not come.
   static tessel::status_t Reboot();

   tessel::uint32 GetSeniorPeerID() const {return _seniorPeerID;}
   const tessel::String & GetGlobalAdPath() const {return _globalAdPath;}
   tessel::uint64 GetResendTime() const {return _resendTime;}

protected:
   virtual tessel::ConstSocketRef CreateDefaultSocket() override;
   virtual tessel::DataIORef CreateDataIO(const tessel::ConstSocketRef & socket) override;

private:
   tessel::status_t SendSubscription(tessel::uint32 what, const tessel::String & path);

   bool _discoveryMode;
   tessel::int32 _dtype;
   tessel::uint32 _seniorPeerID;
   tessel::String _sessionRoot;
   tessel::String _globalAdPath;
   tessel::uint64 _resendTime;
};

// Makes a local-mode session for each connection to the advertisement port.
class ModuleAdvertisementSessionFactory : public tessel::ReflectSessionFactory
{
public:
   virtual tessel::AbstractReflectSessionRef CreateSession(const tessel::String & clientAddress, const tessel::IPAddressAndPort & factoryInfo) override;
};

} // namespace vexa

#endif
