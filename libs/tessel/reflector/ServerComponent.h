#ifndef TESSEL_REFLECTOR_SERVERCOMPONENT_H
#define TESSEL_REFLECTOR_SERVERCOMPONENT_H

#include <typeinfo>

#include "tessel/message/Message.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/IPAddress.h"
#include "tessel/util/PulseNode.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/Socket.h"
#include "tessel/util/String.h"

namespace tessel {

class AbstractReflectSession;
class ReflectServer;

// The readable name of a run-time type: demangled, without its leading
// namespace and without any "(anonymous namespace)::" part, so that a class
// nested in another keeps its outer class ("Outer::Inner"). The mangled name
// when it cannot be demangled.
String GetReadableTypeName(const std::type_info & type);
class ReflectSessionFactory;

typedef Ref<AbstractReflectSession> AbstractReflectSessionRef;
typedef Ref<ReflectSessionFactory> ReflectSessionFactoryRef;

// The common base of what a ReflectServer owns and drives: sessions and
// session factories. It links the object to its server, brackets the
// attachment with two hooks, names the object's type for log lines, reads the
// server's tables, asks the server to change them, and lets components pass
// messages to one another without the network.
//
// User code creates a component and hands it to a server; from then on it
// lives inside that server's event loop and every call here runs on the
// loop's thread. The accessors and forwarders read through the owner link and
// may be called only while the component is attached.
class ServerComponent : public RefCountable, public PulseNode, private NotCopyable, private CountedObject<ServerComponent>
{
public:
   ServerComponent();
   virtual ~ServerComponent();

   // The component's class name without its namespace ("DumbReflectSession").
   // Cached once the component is fully attached; before that (constructors,
   // AttachedToServer(), destructors) it is worked out anew on each call.
   virtual const char * GetTypeName() const;

   // Called by the server right after the owner link is set. An error makes
   // the server refuse the component. Overrides call this first and stop on
   // its error. The base succeeds.
   virtual status_t AttachedToServer();

   // Called by the server while the owner link is still set, before the
   // component leaves the server's tables. Overrides call this last.
   virtual void AboutToDetachFromServer();

   // Another session (or this one) sends (msg); (userData) is the sender's.
   // The base does nothing.
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void * userData);

   // The same, sent by a factory. The base does nothing.
   virtual void MessageReceivedFromFactory(ReflectSessionFactory & from, const MessageRef & msg, void * userData);

   // The server this component is attached to, or null.
   ReflectServer * GetOwner() const {return _owner;}

   // True once AttachedToServer() has succeeded, until detaching begins.
   bool IsFullyAttachedToServer() const {return _fullyAttached;}

   // The server's central-state message, shared by all its components.
   Message & GetCentralState() const;

   // The server's attached sessions, by id string and by id number.
   const Hashtable<String, AbstractReflectSessionRef> & GetSessions() const;
   const Hashtable<uint32, AbstractReflectSessionRef> & GetSessionsByIDNumber() const;

   // The attached session with that id, or a null reference.
   AbstractReflectSessionRef GetSession(uint32 id) const;
   AbstractReflectSessionRef GetSession(const String & idString) const;

   // The server's accept factories by local address and port.
   const Hashtable<IPAddressAndPort, ReflectSessionFactoryRef> & GetFactories() const;

   // The factory listening on (port) on all interfaces, or a null reference.
   ReflectSessionFactoryRef GetFactory(uint16 port) const;

   // Run-time at which the server's loop started.
   uint64 GetServerStartTime() const;

   // The server's own random identifier.
   uint64 GetServerSessionID() const;

   // Memory figures of the process, as the server reports them.
   uint64 GetNumAvailableBytes() const;
   uint64 GetMaxNumBytes() const;
   uint64 GetNumUsedBytes() const;

   // Forwarded unchanged to the server's operations of the same names. The
   // delays are microseconds; TIME_FOREVER means none.
   status_t AddNewSession(const AbstractReflectSessionRef & session, const ConstSocketRef & socket = ConstSocketRef());
   status_t AddNewConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & target, uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);
   status_t AddNewDormantConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & target, uint64 autoReconnectDelay = TIME_FOREVER, uint64 maxAsyncConnectPeriod = TIME_FOREVER);
   status_t PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef & factory, const IPAddress & interfaceAddress = invalidAddress, uint16 * optRetPort = nullptr);
   status_t RemoveAcceptFactory(uint16 port, const IPAddress & interfaceAddress = invalidAddress);

   // Makes the server's loop stop at the start of its next pass.
   void EndServer();

private:
   friend class ReflectServer;
   friend class ProxySessionFactory;

   void SetOwner(ReflectServer * owner) {_owner = owner;}
   void SetFullyAttachedToServer(bool fully) {_fullyAttached = fully;}

   ReflectServer * _owner;
   bool _fullyAttached;
   mutable String _cachedTypeName;
};

} // namespace tessel

#endif
