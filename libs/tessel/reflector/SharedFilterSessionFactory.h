#ifndef TESSEL_REFLECTOR_SHAREDFILTERSESSIONFACTORY_H
#define TESSEL_REFLECTOR_SHAREDFILTERSESSIONFACTORY_H

#include "tessel/reflector/ReflectSessionFactory.h"
#include "tessel/system/SharedMemory.h"

namespace tessel {

// Guards a listening port with an address list kept in a named shared-memory
// area, so that one writer changes the admission rules of every daemon of
// the computer at once. The area is a packed array of 24-byte records
// (native byte order): low 64 address bits, high 64 bits, interface index
// (ignored), padding; trailing bytes are ignored and an all-zero area holds
// no list. A loopback record (127.0.0.1 or ::1) stands for every address of
// this computer. As a grant list, listed addresses are admitted and all
// others refused; as a deny list the reverse.
//
// The default pass decides only while no area of that name exists (or it
// holds no list). Once the area exists, a list that cannot be read (not
// attachable, another user's area, lock failure) refuses the connection.
// The list is re-read under the shared lock for every connection.
// Runs on the server's loop thread.
class SharedFilterSessionFactory : public ProxySessionFactory, private CountedObject<SharedFilterSessionFactory>
{
public:
   SharedFilterSessionFactory(const ReflectSessionFactoryRef & slave, const String & sharedMemName, bool isGrantList, bool defaultPass);
   virtual ~SharedFilterSessionFactory();

   // The slave's session when the peer passes, else a null reference. A
   // connection accepted on a loopback address is checked as ::1.
   virtual AbstractReflectSessionRef CreateSession(const String & clientAddress, const IPAddressAndPort & factoryInfo);

   // Whether (ip) may connect, by the rules above.
   bool IsAccessAllowedForIP(const IPAddress & ip) const;

private:
   String _sharedMemName;
   bool _isGrantList;
   bool _defaultPass;
   mutable SharedMemory _sharedMemory;
};

} // namespace tessel

#endif
