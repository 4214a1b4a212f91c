// How a ReflectServer reacts to the computer going to sleep and waking up.
//
// TCP connections to other hosts die without notice while the computer
// sleeps, and a server would find them broken only long after waking. So just
// before sleep the server drops its connections to remote peers, and at wake
// it brings back those that are meant to reconnect.

#include "tessel/reflector/ReflectServer.h"

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/HostNameLookup.h"

namespace tessel {

namespace {

// True when (s) talks TCP to a peer on another host (or at least not over the
// standard loopback address, which survives sleep).
bool IsSessionConnectedToRemotePeer(const AbstractReflectSession & s)
{
   const TCPSocketDataIO * tcp = dynamic_cast<const TCPSocketDataIO *>(s.GetDataIO().GetObjectPointer());
   if (tcp == nullptr) return false;

   const IPAddress peer = GetPeerIPAddress(tcp->GetReadSelectSocket(), false);
   return (peer.IsValid()) && (peer.IsStandardLoopbackDeviceAddress() == false);
}

} // namespace

void ReflectServer::SetComputerIsAboutToSleep(bool aboutToSleep)
{
   if (aboutToSleep == _isComputerAsleep) return;
   _isComputerAsleep = aboutToSleep;

   // These lines are written whether or not the server's logging is enabled:
   // sleep and wake explain gaps and reconnections in any log.
   if (aboutToSleep)
   {
      uint32 numDisconnected = 0, numScheduled = 0;
      for (HashtableIterator<String, AbstractReflectSessionRef> iter(_sessions); iter.HasData(); iter++)
      {
         const AbstractReflectSessionRef sessionRef = iter.GetValue();   // keeps it alive through its callbacks
         AbstractReflectSession * s = sessionRef.GetObjectPointer();
         if (IsSessionConnectedToRemotePeer(*s) == false) continue;

         // Decided before disconnecting, which may change these fields.
         const IPAddressAndPort & dest = s->GetAsyncConnectDestination();
         const bool qualifies = (dest.GetIPAddress().IsValid()) && (dest.GetPort() != 0) && (s->GetAutoReconnectDelay() != TIME_FOREVER);

         (void) s->DisconnectSession();
         numDisconnected++;

         const String & id = s->GetSessionIDString();
         if ((qualifies) && (_lameDuckSessions.ContainsKey(id) == false) && (_sessionsToReconnectOnWake.Put(id, false).IsOK()))
         {
            // Its pulse time now leaves out the pending reconnection.
            s->InvalidatePulseTime();
            numScheduled++;
         }
      }

      LogTime(TESSEL_LOG_INFO, "ReflectServer %p:  This computer is about to go to sleep.\n", this);
      if (numDisconnected > 0) LogTime(TESSEL_LOG_INFO, "ReflectServer %p:  Disconnected %u sessions to avoid moribund TCP streams while sleeping (%u sessions scheduled for auto-reconnect-on-wake).\n", this, numDisconnected, numScheduled);
   }
   else
   {
      uint32 numReconnected = 0;
      for (HashtableIterator<String, bool> iter(_sessionsToReconnectOnWake); iter.HasData(); iter++)
      {
         const String id = iter.GetKey();   // a copy: the entry goes away below
         const AbstractReflectSessionRef sessionRef = _sessions.GetWithDefault(id);
         AbstractReflectSession * s = sessionRef.GetObjectPointer();
         if (s == nullptr) continue;

         const bool reconnectNow = iter.GetValue();
         (void) _sessionsToReconnectOnWake.Remove(id);
         if (reconnectNow) (void) s->Reconnect();
                      else s->InvalidatePulseTime();   // its pending reconnection time applies again
         numReconnected++;
      }

      LogTime(TESSEL_LOG_INFO, "ReflectServer %p:  This computer just woke up.\n", this);
      if (numReconnected > 0) LogTime(TESSEL_LOG_INFO, "ReflectServer %p:  Auto-reconnected %u sessions.\n", this, numReconnected);
      _sessionsToReconnectOnWake.Clear();
   }
}

} // namespace tessel
