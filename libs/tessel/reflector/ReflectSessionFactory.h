#ifndef TESSEL_REFLECTOR_REFLECTSESSIONFACTORY_H
#define TESSEL_REFLECTOR_REFLECTSESSIONFACTORY_H

#include "tessel/reflector/AbstractReflectSession.h"

namespace tessel {

// Stands behind a listening port of a ReflectServer: for each connection that
// arrives on the port, the server asks the factory for a new session object
// and attaches it itself. The factory only constructs and configures it.
class ReflectSessionFactory : public ServerComponent, private CountedObject<ReflectSessionFactory>
{
public:
   // Takes the next process-wide factory id (the first factory has id 0;
   // session ids are counted separately).
   ReflectSessionFactory();
   virtual ~ReflectSessionFactory();

   // A new session for the connection from (clientAddress) (the peer's
   // address as text) that arrived on (factoryInfo) (the local address and
   // port). A null result refuses the connection.
   virtual AbstractReflectSessionRef CreateSession(const String & clientAddress, const IPAddressAndPort & factoryInfo) = 0;

   // While false the server neither watches this factory's listening socket
   // nor accepts on it. The base: true.
   virtual bool IsReadyToAcceptSessions() const;

   // Calls MessageReceivedFromFactory(*this, msg, userData) on every session
   // of the server, in table order.
   void BroadcastToAllSessions(const MessageRef & msg, void * userData = nullptr);

   // The same on every factory, this one only when (includeSelf).
   void BroadcastToAllFactories(const MessageRef & msg, void * userData = nullptr, bool includeSelf = true);

   uint32 GetFactoryID() const {return _factoryID;}

private:
   const uint32 _factoryID;
};

// A factory that delegates to another (its slave). The slave is never filed
// in the server's factory table: it lives inside the proxy, shares its owner
// and follows its attachment. Subclasses decide in CreateSession() when to
// ask the slave.
class ProxySessionFactory : public ReflectSessionFactory
{
public:
   // (slave) may be null.
   explicit ProxySessionFactory(const ReflectSessionFactoryRef & slave);
   virtual ~ProxySessionFactory();

   // Attaches the slave to the proxy's owner; a slave that refuses fails the
   // proxy's attachment with its error.
   virtual status_t AttachedToServer();

   // Detaches the slave, then the proxy.
   virtual void AboutToDetachFromServer();

   // The slave's answer, or true without a slave.
   virtual bool IsReadyToAcceptSessions() const;

protected:
   const ReflectSessionFactoryRef & GetSlaveFactory() const {return _slaveRef;}

private:
   ReflectSessionFactoryRef _slaveRef;
};

} // namespace tessel

#endif
