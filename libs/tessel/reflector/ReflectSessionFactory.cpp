#include "tessel/reflector/ReflectSessionFactory.h"

#include <atomic>

#include "tessel/reflector/ReflectServer.h"

namespace tessel {

namespace {

// Process-wide, separate from the session counter.
std::atomic<uint32> _factoryIDCounter(0);

} // namespace

ReflectSessionFactory::ReflectSessionFactory() : _factoryID(_factoryIDCounter.fetch_add(1))
{
   // empty
}

ReflectSessionFactory::~ReflectSessionFactory()
{
   // empty
}

bool ReflectSessionFactory::IsReadyToAcceptSessions() const
{
   return true;
}

void ReflectSessionFactory::BroadcastToAllSessions(const MessageRef & msg, void * userData)
{
   for (HashtableIterator<String, AbstractReflectSessionRef> iter(GetSessions()); iter.HasData(); iter++)
   {
      AbstractReflectSession * session = iter.GetValue().GetObjectPointer();
      if (session) session->MessageReceivedFromFactory(*this, msg, userData);
   }
}

void ReflectSessionFactory::BroadcastToAllFactories(const MessageRef & msg, void * userData, bool includeSelf)
{
   for (HashtableIterator<IPAddressAndPort, ReflectSessionFactoryRef> iter(GetFactories()); iter.HasData(); iter++)
   {
      ReflectSessionFactory * factory = iter.GetValue().GetObjectPointer();
      if ((factory) && ((includeSelf) || (factory != this))) factory->MessageReceivedFromFactory(*this, msg, userData);
   }
}

ProxySessionFactory::ProxySessionFactory(const ReflectSessionFactoryRef & slave) : _slaveRef(slave)
{
   // empty
}

ProxySessionFactory::~ProxySessionFactory()
{
   // empty
}

status_t ProxySessionFactory::AttachedToServer()
{
   TRETURN_ON_ERROR(ReflectSessionFactory::AttachedToServer());

   ReflectSessionFactory * slave = _slaveRef.GetObjectPointer();
   if (slave)
   {
      slave->SetOwner(GetOwner());
      const status_t ret = slave->AttachedToServer();
      if (ret.IsError())
      {
         slave->SetOwner(nullptr);
         return ret;
      }
      slave->SetFullyAttachedToServer(true);
   }
   return B_NO_ERROR;
}

void ProxySessionFactory::AboutToDetachFromServer()
{
   ReflectSessionFactory * slave = _slaveRef.GetObjectPointer();
   if (slave)
   {
      slave->SetFullyAttachedToServer(false);
      slave->AboutToDetachFromServer();
      slave->SetOwner(nullptr);
   }
   ReflectSessionFactory::AboutToDetachFromServer();
}

bool ProxySessionFactory::IsReadyToAcceptSessions() const
{
   return _slaveRef ? _slaveRef->IsReadyToAcceptSessions() : true;
}

} // namespace tessel
