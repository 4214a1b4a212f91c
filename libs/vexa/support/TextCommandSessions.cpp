#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/iogateway/PlainTextMessageIOGateway.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/support/ITextCommandReceiver.h"
#include "vexa/support/TextCommandSessions.h"

namespace vexa {

using namespace tessel;

DataIORef TCPTextCommandSession :: CreateDataIO(const ConstSocketRef & socket)
{
   _peer = GetPeerIPAddress(socket);
   TCPSocketDataIO * dio = new (std::nothrow) TCPSocketDataIO(socket, false);
   if (dio == nullptr) TWARN_OUT_OF_MEMORY;
   return DataIORef(dio);
}

namespace {

// Counts the bytes of the line being received; once it passes the limit the
// rest of the input is dropped and the gateway reports the line as too long.
class LineLimitedTextGateway : public PlainTextMessageIOGateway
{
public:
   explicit LineLimitedTextGateway(uint32 maxLineLength) : _maxLineLength(maxLineLength), _lineLength(0), _tooLong(false) {/* empty */}

   bool IsLineTooLong() const {return _tooLong;}

protected:
   virtual void FilterInputBuffer(char * buf, uint32 & bufLen, uint32 /*bufSize*/) override
   {
      if (_tooLong) {bufLen = 0; return;}
      uint32 lineStart = 0;
      for (uint32 i=0; i<bufLen; i++)
      {
         if ((buf[i] == '\r')||(buf[i] == '\n')) {_lineLength = 0; lineStart = i+1;}
         else if (++_lineLength > _maxLineLength)
         {
            // Only the complete lines before the overlong one are handed on
            _tooLong = true;
            bufLen = lineStart;
            return;
         }
      }
   }

private:
   const uint32 _maxLineLength;
   uint32 _lineLength;
   bool _tooLong;
};

} // anonymous namespace

AbstractMessageIOGatewayRef TCPTextCommandSession :: CreateGateway()
{
   LineLimitedTextGateway * gw = new (std::nothrow) LineLimitedTextGateway(MAX_TEXT_COMMAND_LINE_LENGTH);
   if (gw == nullptr) TWARN_OUT_OF_MEMORY;
   return AbstractMessageIOGatewayRef(gw);
}

int32 TCPTextCommandSession :: DoInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes)
{
   const int32 ret = StdinSession::DoInput(receiver, maxBytes);
   const LineLimitedTextGateway * gw = dynamic_cast<const LineLimitedTextGateway *>(GetGateway().GetObjectPointer());
   if ((gw == nullptr)||(!gw->IsLineTooLong())) return ret;

   LogTime(TESSEL_LOG_WARNING, "Text command session from [%s]:  a line longer than %u bytes, closing the session.\n", Inet_NtoA(_peer).Cstr(), MAX_TEXT_COMMAND_LINE_LENGTH);
   GetGateway()->Reset();   // the overlong line's start must not run as a command
   return -1;
}

bool TCPTextCommandSession :: IsTrustedOrigin(const Message & /*msg*/) const {return ITextCommandReceiver::IsTrustedTextCommandPeer(_peer);}

AbstractReflectSessionRef TCPTextCommandSessionFactory :: CreateSession(const String & /*clientAddress*/, const IPAddressAndPort & /*factoryInfo*/)
{
   TCPTextCommandSession * s = new (std::nothrow) TCPTextCommandSession(_receiver);
   if (s == nullptr) TWARN_OUT_OF_MEMORY;
   return AbstractReflectSessionRef(s);
}

UDPTextCommandSession :: UDPTextCommandSession(ITextCommandReceiver & receiver, const IPAddress & localAddress, uint16 port)
   : StdinSession(receiver, false)
   , _localAddress(localAddress)
   , _requestedPort(port)
   , _boundPort(0)
{
   // empty
}

ConstSocketRef UDPTextCommandSession :: CreateDefaultSocket()
{
   ConstSocketRef s = CreateUDPSocket();
   if ((!s)||(BindUDPSocket(s, _requestedPort, &_boundPort, _localAddress).IsError())) return ConstSocketRef();
   return s;
}

DataIORef UDPTextCommandSession :: CreateDataIO(const ConstSocketRef & socket)
{
   UDPSocketDataIO * dio = new (std::nothrow) UDPSocketDataIO(socket, false);
   if (dio == nullptr) TWARN_OUT_OF_MEMORY;
   return DataIORef(dio);
}

bool UDPTextCommandSession :: IsTrustedOrigin(const Message & msg) const
{
   IPAddressAndPort from;
   return (GetPacketRemoteLocation(msg, from).IsOK())&&(ITextCommandReceiver::IsTrustedTextCommandPeer(from.GetIPAddress()));
}

} // namespace vexa
