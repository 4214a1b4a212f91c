#ifndef VEXA_SUPPORT_TEXTCOMMANDSESSIONS_H
#define VEXA_SUPPORT_TEXTCOMMANDSESSIONS_H

// Operator text commands over the network, for tools and scripts on the
// module itself: one command session per TCP connection, and one session
// that takes each UDP datagram as command lines. Both feed the same receiver
// as the standard-input session and follow its rules; a command that runs
// programs is obeyed only when its sender is on this computer's loopback
// interfaces, whatever address the socket listens on. Listen on loopback
// unless the commands are meant to come from elsewhere.

#include "tessel/reflector/ReflectSessionFactory.h"
#include "tessel/util/IPAddress.h"
#include "vexa/support/StdinSession.h"

namespace vexa {

// The longest command line a TCP command session takes. A longer line ends
// the session (logged with the peer), so a peer that never sends a line
// break cannot make the process buffer without end.
constexpr tessel::uint32 MAX_TEXT_COMMAND_LINE_LENGTH = 16384;

// The session of one accepted TCP connection. "quit" or "exit" closes it.
class TCPTextCommandSession : public StdinSession
{
public:
   explicit TCPTextCommandSession(ITextCommandReceiver & receiver) : StdinSession(receiver, false) {/* empty */}

   virtual const char * GetTypeName() const override {return "TextCommand";}

   // The accepted connection itself.
   virtual tessel::ConstSocketRef CreateDefaultSocket() override {return tessel::ConstSocketRef();}
   virtual tessel::DataIORef CreateDataIO(const tessel::ConstSocketRef & socket) override;

   // A text gateway that refuses lines above MAX_TEXT_COMMAND_LINE_LENGTH.
   virtual tessel::AbstractMessageIOGatewayRef CreateGateway() override;

   // Called by the event loop when the connection is readable; a line above
   // the limit ends the session.
   virtual tessel::int32 DoInput(tessel::AbstractGatewayMessageReceiver & receiver, tessel::uint32 maxBytes) override;

protected:
   // Trusted when the connection's peer is a loopback address.
   virtual bool IsTrustedOrigin(const tessel::Message & msg) const override;

private:
   tessel::IPAddress _peer;
};

// Makes a TCPTextCommandSession for every accepted connection.
class TCPTextCommandSessionFactory : public tessel::ReflectSessionFactory
{
public:
   explicit TCPTextCommandSessionFactory(ITextCommandReceiver & receiver) : _receiver(receiver) {/* empty */}

   virtual tessel::AbstractReflectSessionRef CreateSession(const tessel::String & clientAddress, const tessel::IPAddressAndPort & factoryInfo) override;

private:
   ITextCommandReceiver & _receiver;
};

// One UDP socket; every datagram is a batch of command lines, trusted per
// datagram by its sender's address. "quit" and "exit" are ignored: one
// sender must not close the socket for the others.
class UDPTextCommandSession : public StdinSession
{
public:
   // Binds (port) (0: any free port) on (localAddress) (invalid: all interfaces).
   UDPTextCommandSession(ITextCommandReceiver & receiver, const tessel::IPAddress & localAddress, tessel::uint16 port);

   virtual const char * GetTypeName() const override {return "UDPTextCommand";}

   virtual tessel::ConstSocketRef CreateDefaultSocket() override;
   virtual tessel::DataIORef CreateDataIO(const tessel::ConstSocketRef & socket) override;

   // The port bound, once the session is attached.
   tessel::uint16 GetBoundPort() const {return _boundPort;}

protected:
   virtual bool IsTrustedOrigin(const tessel::Message & msg) const override;
   virtual void CloseRequested() override {/* ignored, see the class comment */}

private:
   const tessel::IPAddress _localAddress;
   const tessel::uint16 _requestedPort;
   tessel::uint16 _boundPort;
};

} // namespace vexa

#endif
