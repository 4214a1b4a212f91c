#include "tessel/reflector/ServerComponent.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

#include "tessel/reflector/ReflectServer.h"

namespace tessel {

ServerComponent::ServerComponent() : _owner(nullptr), _fullyAttached(false)
{
   // empty
}

ServerComponent::~ServerComponent()
{
   // empty
}

String GetReadableTypeName(const std::type_info & type)
{
   const char * mangled = type.name();
   int demangleStatus = -1;
   char * demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &demangleStatus);
   String name(((demangleStatus == 0) && (demangled)) ? demangled : mangled);
   free(demangled);

   // A class in an unnamed namespace has no name to add there.
   (void) name.Replace("(anonymous namespace)::", "");

   // Only the leading namespace goes: a nested class keeps its outer class.
   const int32 colons = name.IndexOf("::");
   return (colons >= 0) ? name.Substring(static_cast<uint32>(colons) + 2) : name;
}

const char * ServerComponent::GetTypeName() const
{
   if ((_fullyAttached) && (_cachedTypeName.HasChars())) return _cachedTypeName.Cstr();
   _cachedTypeName = GetReadableTypeName(typeid(*this));
   return _cachedTypeName.Cstr();
}

status_t ServerComponent::AttachedToServer()
{
   return B_NO_ERROR;
}

void ServerComponent::AboutToDetachFromServer()
{
   // empty
}

void ServerComponent::MessageReceivedFromSession(AbstractReflectSession &, const MessageRef &, void *)
{
   // empty
}

void ServerComponent::MessageReceivedFromFactory(ReflectSessionFactory &, const MessageRef &, void *)
{
   // empty
}

Message & ServerComponent::GetCentralState() const {return _owner->GetCentralState();}
const Hashtable<String, AbstractReflectSessionRef> & ServerComponent::GetSessions() const {return _owner->GetSessions();}
const Hashtable<uint32, AbstractReflectSessionRef> & ServerComponent::GetSessionsByIDNumber() const {return _owner->GetSessionsByIDNumber();}
AbstractReflectSessionRef ServerComponent::GetSession(uint32 id) const {return _owner->GetSession(id);}
AbstractReflectSessionRef ServerComponent::GetSession(const String & idString) const {return _owner->GetSession(idString);}
const Hashtable<IPAddressAndPort, ReflectSessionFactoryRef> & ServerComponent::GetFactories() const {return _owner->GetFactories();}
ReflectSessionFactoryRef ServerComponent::GetFactory(uint16 port) const {return _owner->GetFactory(port);}
uint64 ServerComponent::GetServerStartTime() const {return _owner->GetServerStartTime();}
uint64 ServerComponent::GetServerSessionID() const {return _owner->GetServerSessionID();}
uint64 ServerComponent::GetNumAvailableBytes() const {return _owner->GetNumAvailableBytes();}
uint64 ServerComponent::GetMaxNumBytes() const {return _owner->GetMaxNumBytes();}
uint64 ServerComponent::GetNumUsedBytes() const {return _owner->GetNumUsedBytes();}

status_t ServerComponent::AddNewSession(const AbstractReflectSessionRef & session, const ConstSocketRef & socket)
{
   return _owner->AddNewSession(session, socket);
}

status_t ServerComponent::AddNewConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & target, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   return _owner->AddNewConnectSession(session, target, autoReconnectDelay, maxAsyncConnectPeriod);
}

status_t ServerComponent::AddNewDormantConnectSession(const AbstractReflectSessionRef & session, const IPAddressAndPort & target, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   return _owner->AddNewDormantConnectSession(session, target, autoReconnectDelay, maxAsyncConnectPeriod);
}

status_t ServerComponent::PutAcceptFactory(uint16 port, const ReflectSessionFactoryRef & factory, const IPAddress & interfaceAddress, uint16 * optRetPort)
{
   return _owner->PutAcceptFactory(port, factory, interfaceAddress, optRetPort);
}

status_t ServerComponent::RemoveAcceptFactory(uint16 port, const IPAddress & interfaceAddress)
{
   return _owner->RemoveAcceptFactory(port, interfaceAddress);
}

void ServerComponent::EndServer()
{
   _owner->EndServer();
}

} // namespace tessel
