#ifndef TESSEL_REFLECTOR_DUMBREFLECTSESSION_H
#define TESSEL_REFLECTOR_DUMBREFLECTSESSION_H

#include "tessel/reflector/ReflectSessionFactory.h"

namespace tessel {

// Bits of a DumbReflectSession's forwarding flags.
enum {
   DUMB_REFLECT_FLAG_REFLECT_TO_SELF       = 1,  // what the session forwards also comes back to it
   DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS  = 2,  // messages from our client go to the other sessions
   DUMB_REFLECT_FLAG_NEIGHBORS_TO_GATEWAY  = 4,  // messages other sessions forward go to our client
   DUMB_REFLECT_DEFAULT_FLAGS = DUMB_REFLECT_FLAG_GATEWAY_TO_NEIGHBORS | DUMB_REFLECT_FLAG_NEIGHBORS_TO_GATEWAY
};

// The simplest session: forwards every message its client sends to the other
// sessions of the server, and sends its client every message other sessions
// forward to it. Also the base of the node-database session, which switches
// the three forwarding bits at its clients' request.
class DumbReflectSession : public AbstractReflectSession, private CountedObject<DumbReflectSession>
{
public:
   DumbReflectSession() : _forwardingFlags(DUMB_REFLECT_DEFAULT_FLAGS) {/* empty */}
   virtual ~DumbReflectSession() {/* empty */}

   // Passes (msg) to our client when it comes from this session itself or the
   // neighbours-to-gateway bit is set.
   virtual void MessageReceivedFromSession(AbstractReflectSession & from, const MessageRef & msg, void * userData);

   // Forwards a message from our client to the other sessions (and to this one
   // with reflect-to-self) when the gateway-to-neighbours bit is set. The
   // gateway's (userData) is not passed on: receivers see null.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData);

   uint32 GetForwardingFlags() const {return _forwardingFlags;}
   void SetForwardingFlags(uint32 flags) {_forwardingFlags = flags;}
   bool IsForwardingFlagSet(uint32 bit) const {return (_forwardingFlags & bit) != 0;}
   void SetForwardingFlag(uint32 bit, bool set) {_forwardingFlags = set ? (_forwardingFlags | bit) : (_forwardingFlags & ~bit);}

private:
   uint32 _forwardingFlags;
};

// Makes a DumbReflectSession for every accepted connection.
class DumbReflectSessionFactory : public ReflectSessionFactory
{
public:
   DumbReflectSessionFactory() {/* empty */}

   // A new DumbReflectSession; null only when memory runs out.
   virtual AbstractReflectSessionRef CreateSession(const String & clientAddress, const IPAddressAndPort & factoryInfo);
};

} // namespace tessel

#endif
