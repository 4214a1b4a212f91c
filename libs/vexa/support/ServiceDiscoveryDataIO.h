#ifndef VEXA_SUPPORT_SERVICEDISCOVERYDATAIO_H
#define VEXA_SUPPORT_SERVICEDISCOVERYDATAIO_H

// A byte stream to a server of this system whose module is not known in
// advance: a thread of its own multicasts discovery pings, takes the first
// acceptable pong, connects by TCP to the server that sent it and hands the
// connection over; from then on every read and write goes straight to it.
// While discovery runs, reads and writes return 0; when it fails, -1.

#include "tessel/dataio/DataIO.h"
#include "tessel/message/Message.h"
#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/system/Mutex.h"
#include "tessel/system/Thread.h"
#include "tessel/util/IPAddress.h"

namespace vexa {

class ServiceDiscoveryDataIO : public tessel::DataIO, public tessel::Thread
{
public:
   // Builds the ping (the template's fields, plus "tag" and "systemname") and
   // starts discovering at once. (session) may be null and is not owned.
   ServiceDiscoveryDataIO(bool nodeLocal, const tessel::String & systemName, tessel::uint16 basePort, const tessel::MessageRef & queryTemplate, tessel::AbstractReflectSession * session);
   virtual ~ServiceDiscoveryDataIO();

   virtual tessel::int32 Read(void * buffer, tessel::uint32 size) override;
   virtual tessel::int32 Write(const void * buffer, tessel::uint32 size) override;
   virtual void FlushOutput() override;
   virtual void Shutdown() override;
   virtual const tessel::ConstSocketRef & GetReadSelectSocket() const override;
   virtual const tessel::ConstSocketRef & GetWriteSelectSocket() const override;

   // A non-blocking UDP socket on a free port joined to (destination)'s group; null on failure.
   tessel::ConstSocketRef CreateDiscoveryUDPSocket(const tessel::IPAddressAndPort & destination) const;

   // Where to connect for (message) from (source); invalid (port 0) when it
   // is not an acceptable pong: it must carry this object's tag, be a pong
   // of the system searched for and, when the ping asked for certain
   // service types, of one of them.
   tessel::IPAddressAndPort ParseConnectDestinationFromReplyMessage(const tessel::IPAddressAndPort & source, const tessel::MessageRef & message) const;

   // Tells the session once that its connection is up.
   void FlushConnectedCallback();

   tessel::uint64 GetTag() const {return _tag;}
   const tessel::MessageRef & GetPingMessage() const {return _ping;}
   const tessel::IPAddressAndPort & GetConnectDestination() const {return _connectDestination;}

protected:
   virtual void InternalThreadEntry() override;

private:
   // Takes a pending connection over; returns whether discovery still runs.
   bool TakeOver();
   tessel::int32 NotYetConnectedResult(bool justTookOver, bool inProgress) const;

   bool _nodeLocal;
   tessel::String _systemName;
   tessel::uint16 _basePort;
   tessel::uint64 _tag;
   tessel::AbstractReflectSession * _session;
   tessel::Mutex _lock;
   tessel::DataIORef _activeConnection;
   tessel::DataIORef _pendingConnection;
   tessel::IPAddressAndPort _connectDestination;
   bool _inProgress;
   bool _isShutDown;
   tessel::MessageRef _queryTemplate;
   tessel::MessageRef _ping;
   mutable tessel::ConstSocketRef _ownerWakeupSocket;
};

} // namespace vexa

#endif
