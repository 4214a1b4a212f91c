#ifndef TESSEL_SYSTEM_DETECTNETWORKCONFIGCHANGESSESSION_H
#define TESSEL_SYSTEM_DETECTNETWORKCONFIGCHANGESSESSION_H

#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/system/INetworkConfigChangesTarget.h"
#include "tessel/system/Mutex.h"
#include "tessel/util/Queue.h"

namespace tessel {

class DetectNetworkConfigChangesThread;

// A session that tells the other components of its ReflectServer when the
// computer's network configuration changes (an interface comes or goes, an
// address or link state changes) and when the computer is about to sleep or
// has just woken up. Every session and factory of the server that implements
// INetworkConfigChangesTarget hears of it on the loop thread, and so (when
// asked) does the server itself, which drops its remote connections before
// sleep and brings them back at wake.
//
//    server.AddNewSession(AbstractReflectSessionRef(new DetectNetworkConfigChangesSession(true)));
//
// Interface changes are collected and reported once, as a set of interface
// names, one report delay (three seconds unless set) after the last change:
// systems report a change as a burst of link and address events.
//
// The events come from one process-wide watcher thread that all watcher
// sessions share; it runs while at least one of them is attached. On this
// platform it listens to the kernel's routing socket (link and address
// groups). Sleep and wake notices enter through DeliverSystemPowerNotice().
// The thread queues each notice for every registered session and writes one
// byte to the session's socket pair, which wakes the session's loop.
class DetectNetworkConfigChangesSession : public AbstractReflectSession, public INetworkConfigChangesTarget, private CountedObject<DetectNetworkConfigChangesSession>
{
public:
   // With (tellServer) sleep and wake are also passed to the owning server's
   // ComputerSleepStarting() and ComputerSleepEnded().
   explicit DetectNetworkConfigChangesSession(bool tellServer);

   // Unregisters from the watcher thread, should that not have happened yet.
   virtual ~DetectNetworkConfigChangesSession();

   // While false, sleep and wake notices are dropped and a due interface
   // report is discarded (names keep being collected in between). A subclass
   // sets it at construction.
   void SetNotificationsEnabled(bool enabled) {_notificationsEnabled = enabled;}
   bool GetNotificationsEnabled() const {return _notificationsEnabled;}

   // The quiet time (microseconds) after the last change before an interface
   // report goes out. TIME_FOREVER (the start value) means three seconds.
   void SetReportDelay(uint64 micros) {_reportDelay = micros;}
   uint64 GetReportDelay() const {return _reportDelay;}

   // A connected pair of non-blocking local sockets: one end for the watcher
   // thread, the other returned as the session's socket. Null on failure.
   virtual ConstSocketRef CreateDefaultSocket();

   // Registers with the watcher thread, starting it for the first session.
   // B_OUT_OF_MEMORY, or the error of starting the thread.
   virtual status_t AttachedToServer();

   // Both unregister from the watcher thread (stopping and joining it after
   // the last session), then run the base operation.
   virtual void AboutToDetachFromServer();
   virtual void EndSession();

   // Clears the wake-up bytes and handles the queued notices. Returns the
   // bytes read; -1 without a socket.
   virtual int32 DoInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes);

   // The earlier of the pending report time and the base session's.
   virtual uint64 GetPulseTime(const PulseArgs & args);

   // Sends a due interface report, then runs the base session's Pulse().
   virtual void Pulse(const PulseArgs & args);

   // The socket carries wake-up bytes only; no messages arrive here.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData);

   // Schedules the interface report one report delay from now.
   void ScheduleSendReport();

   // The fan-out to every INetworkConfigChangesTarget of the server, this
   // session included. Interface changes: sessions, then factories. Sleep:
   // the server (when told), then factories, then sessions. Wake: sessions,
   // then factories, then the server. Do nothing while detached.
   void CallNetworkInterfacesChangedOnAllTargets(const Hashtable<String, Void> & interfaceNames);
   void CallComputerIsAboutToSleepOnAllTargets();
   void CallComputerJustWokeUpOnAllTargets();

private:
   friend class DetectNetworkConfigChangesThread;

   Mutex _queueLock;                    // guards _incomingNotices and _threadSideSocket
   Queue<MessageRef> _incomingNotices;  // filled by the watcher thread
   ConstSocketRef _threadSideSocket;
   ConstSocketRef _sessionSideSocket;
   uint64 _reportDelay;
   uint64 _nextReportTime;              // TIME_FOREVER while no report is pending
   bool _notificationsEnabled;
   Hashtable<String, Void> _pendingNames;
   bool _allInterfacesChanged;
   const bool _tellServer;
};

typedef Ref<DetectNetworkConfigChangesSession> DetectNetworkConfigChangesSessionRef;

// Power notice codes for DeliverSystemPowerNotice().
enum {
   SYSTEM_POWER_NOTICE_CAN_SLEEP       = 0xe0000270,  // asking whether sleep may start: always allowed
   SYSTEM_POWER_NOTICE_WILL_SLEEP      = 0xe0000280,  // sleep is about to start
   SYSTEM_POWER_NOTICE_HAS_POWERED_ON  = 0xe0000300   // the computer has woken up
};

// The entry point of sleep and wake notices. A platform source of power
// events calls it from any thread; this platform has none wired in, so it is
// also how tests simulate sleep and wake. A will-sleep notice is passed on
// once until a has-powered-on notice follows (and that only after a
// will-sleep); other codes are ignored. It returns once the notice is queued
// for every watcher session: a source that holds back the sleep releases it
// then. B_BAD_OBJECT when no watcher thread runs (no watcher session is attached).
status_t DeliverSystemPowerNotice(uint32 noticeCode);

// Test hook: makes the watcher thread report that the interfaces named in
// (optInterfaceNames) changed, as though the system had said so; null means
// "no names given". B_BAD_OBJECT when no watcher thread runs.
status_t InjectNetworkConfigChangeNotice(const Queue<String> * optInterfaceNames);

} // namespace tessel

#endif
