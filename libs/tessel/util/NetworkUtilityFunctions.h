#ifndef TESSEL_UTIL_NETWORKUTILITYFUNCTIONS_H
#define TESSEL_UTIL_NETWORKUTILITYFUNCTIONS_H

// The library's layer over the system's socket calls: creating, binding,
// connecting, accepting, moving bytes, shutting down and tuning sockets,
// multicast membership and connected socket pairs.
//
// Every network socket made here is an IPv6 socket; IPv4 peers are reached
// through IPv4-mapped addresses while the automatic IPv4 mapping is on (it
// always is). A null handle or a negative descriptor gives B_BAD_ARGUMENT from
// the status functions (unless said otherwise) and -1 from the byte movers; a
// failed system call gives the errno status. Functions that make a socket
// return a null handle on any failure, having closed whatever they opened.
//
// Byte movers return the number of bytes moved; 0 when a non-blocking call
// would block (EAGAIN, ENOBUFS); -1 on error, and -1 when a stream moved 0
// bytes of more than 0 asked (the peer has gone). EINTR is retried inside.
// The broken-pipe signal is never raised by a send: it is suppressed per call.

#include <sys/uio.h>

#include "tessel/util/IPAddress.h"
#include "tessel/util/Socket.h"
#include "tessel/util/String.h"

namespace tessel {

// Event codes of GlobalSocketCallback::SocketCreated().
enum {
   GLOBAL_SOCKET_CALLBACK_EVENT_UDP_SOCKET_CREATED = 0,  // CreateUDPSocket()
   GLOBAL_SOCKET_CALLBACK_EVENT_ACCEPTING_SOCKET_CREATED, // CreateAcceptingSocket()
   GLOBAL_SOCKET_CALLBACK_EVENT_ACCEPTED_SOCKET_CREATED,  // Accept()
   GLOBAL_SOCKET_CALLBACK_EVENT_CONNECTING_SOCKET_CREATED // Connect(), ConnectAsync()
};

// A hook that sees every network socket this layer makes, before it is used.
class GlobalSocketCallback
{
public:
   virtual ~GlobalSocketCallback() {/* empty */}

   // Called right after (sock) was made, with one of the event codes above.
   // An error closes the socket and makes the creating call fail.
   virtual status_t SocketCreated(uint32 eventCode, const ConstSocketRef & sock) = 0;
};

// Installs (cb) (null removes it); set during start-up, before other threads
// use sockets. The system itself installs none.
void SetGlobalSocketCallback(GlobalSocketCallback * cb);
GlobalSocketCallback * GetGlobalSocketCallback();

// The automatic IPv4 mapping switch (on by default; nothing changes it).
void SetAutomaticIPv4AddressMappingEnabled(bool enabled);
bool GetAutomaticIPv4AddressMappingEnabled();

// A new unbound UDP socket.
ConstSocketRef CreateUDPSocket();

// A TCP socket listening on (port) of (optInterface) (the invalid address: every
// interface) with address reuse on; port 0 lets the system choose, and
// (optRetPort) receives the bound port (0 when it cannot be read back).
ConstSocketRef CreateAcceptingSocket(uint16 port, int maxBacklog = 511, uint16 * optRetPort = nullptr, const IPAddress & optInterface = invalidAddress);

// The next connection waiting on (listeningSock). (optRetLocalInfo) receives
// the address the peer connected to (the invalid address when unreadable).
ConstSocketRef Accept(const ConstSocketRef & listeningSock, IPAddress * optRetLocalInfo = nullptr);

// Resolves (hostName) with GetHostByName() (IPv6 preferred) and connects as below.
ConstSocketRef Connect(const char * hostName, uint16 port, const char * debugTitle = nullptr, bool errorsOnly = true, uint64 maxConnectTimeMicros = 0xFFFFFFFFFFFFFFFFULL, bool expandLocalhost = false);

// A TCP connection to (target), returned in blocking mode. With a time limit
// other than TIME_FOREVER the connect runs non-blocking and fails when the
// limit passes. With (debugTitle) the attempt is logged at the info level:
// every step, or only failures when (errorsOnly) is set; (optDebugHostName)
// replaces the address text in those lines.
ConstSocketRef Connect(const IPAddressAndPort & target, const char * optDebugHostName = nullptr, const char * debugTitle = nullptr, bool errorsOnly = true, uint64 maxConnectTimeMicros = 0xFFFFFFFFFFFFFFFFULL);

// A non-blocking TCP socket whose connection to (target) is under way;
// (retIsReady) says whether it completed at once. When it has not, the caller
// waits for the socket to become writable and then calls FinalizeAsyncConnect().
ConstSocketRef ConnectAsync(const IPAddressAndPort & target, bool & retIsReady);

// B_NO_ERROR when the socket has a connected peer, else the errno status
// (the reason the connection failed when the system kept one).
status_t FinalizeAsyncConnect(const ConstSocketRef & sock);

// A connected pair of local stream sockets, both closing on release and both in
// the given blocking mode. On failure both handles are reset and the error returned.
status_t CreateConnectedSocketPair(ConstSocketRef & retSocket1, ConstSocketRef & retSocket2, bool blocking = false);

// Binds the UDP socket to (port) (0: the system chooses) on (optFrom) (the
// invalid address: every interface); (allowShared) switches address and port
// reuse on first. (optRetPort) receives the bound port; failing to read it
// back is an error.
status_t BindUDPSocket(const ConstSocketRef & sock, uint16 port, uint16 * optRetPort = nullptr, const IPAddress & optFrom = invalidAddress, bool allowShared = false);

// Connects the UDP socket to a destination, so that sends without one go there.
status_t SetUDPSocketTarget(const ConstSocketRef & sock, const IPAddress & remoteIP, uint16 remotePort);

// As above after resolving (hostName); "GetHostByName() failed" when it does not resolve.
status_t SetUDPSocketTarget(const ConstSocketRef & sock, const char * hostName, uint16 remotePort, bool expandLocalhost = false);

// One recv(), read(), send() or write() (the read/write pair is for
// descriptors that are not sockets). Results as described at the top.
int32 ReceiveData(const ConstSocketRef & sock, void * buffer, uint32 size, bool blocking);
int32 ReadData(const ConstSocketRef & sock, void * buffer, uint32 size, bool blocking);
int32 SendData(const ConstSocketRef & sock, const void * buffer, uint32 size, bool blocking);

// Sends the (count) pieces at (pieces) in order with one call, as SendData()
// would send them joined (the list is cut short where it would pass the
// per-call byte limit).
int32 SendDataGathered(const ConstSocketRef & sock, const struct iovec * pieces, uint32 count, bool blocking);
int32 WriteData(const ConstSocketRef & sock, const void * buffer, uint32 size, bool blocking);

// Receives one datagram (a zero-length one gives 0) and reports its sender,
// IPv4-mapped senders in the plain IPv4 form. The outputs are untouched on failure.
int32 ReceiveDataUDP(const ConstSocketRef & sock, void * buffer, uint32 size, bool blocking, IPAddress * optFromIP = nullptr, uint16 * optFromPort = nullptr);

// Sends one datagram (a zero-length one gives 0). With the invalid address
// (and no interface index) and port 0 it goes to the connected peer; an
// invalid address or port 0 alone is filled in from the connected peer (-1
// when there is none). A multicast destination with an interface index is
// sent on that interface; the socket's own multicast interface is restored
// afterwards.
int32 SendDataUDP(const ConstSocketRef & sock, const void * buffer, uint32 size, bool blocking, const IPAddress & optToAddress = invalidAddress, uint16 optToPort = 0);

// Shuts down reading, writing, both, or (both flags false) nothing.
status_t ShutdownSocket(const ConstSocketRef & sock, bool disableReception = true, bool disableTransmission = true);

// Clears or sets the descriptor's non-blocking flag, keeping its other flags.
status_t SetSocketBlockingEnabled(const ConstSocketRef & sock, bool enabled);

// True when the non-blocking flag is clear; false for an invalid socket or
// unreadable flags.
bool GetSocketBlockingEnabled(const ConstSocketRef & sock);

// Socket options. Getters return the value, or the failure value given.
status_t SetUDPSocketBroadcastEnabled(const ConstSocketRef & sock, bool broadcast);
bool GetUDPSocketBroadcastEnabled(const ConstSocketRef & sock);                 // false on failure

// Nagle's algorithm is on when TCP_NODELAY is off.
status_t SetSocketNaglesAlgorithmEnabled(const ConstSocketRef & sock, bool enabled);
bool GetSocketNaglesAlgorithmEnabled(const ConstSocketRef & sock);              // false on failure

// Holding back partial frames (TCP_CORK on this platform).
status_t SetSocketCorkAlgorithmEnabled(const ConstSocketRef & sock, bool enabled);
bool GetSocketCorkAlgorithmEnabled(const ConstSocketRef & sock);                // false on failure

status_t SetSocketSendBufferSize(const ConstSocketRef & sock, uint32 sendBufferSizeBytes);
uint32 GetSocketSendBufferSize(const ConstSocketRef & sock);                     // 0xFFFFFFFF on failure
status_t SetSocketReceiveBufferSize(const ConstSocketRef & sock, uint32 receiveBufferSizeBytes);
uint32 GetSocketReceiveBufferSize(const ConstSocketRef & sock);                  // 0xFFFFFFFF on failure

// Keep-alive tuning is not offered on this platform: both return
// B_UNIMPLEMENTED and change nothing.
status_t SetSocketKeepAliveBehavior(const ConstSocketRef & sock, uint32 maxProbeCount, uint64 idleTime, uint64 retransmitTime);
status_t GetSocketKeepAliveBehavior(const ConstSocketRef & sock, uint32 * retMaxProbeCount, uint64 * retIdleTime, uint64 * retRetransmitTime);

// The two multicast setters below pass an invalid socket to the system and so
// report its errno status rather than B_BAD_ARGUMENT.
status_t SetSocketMulticastToSelf(const ConstSocketRef & sock, bool multicastToSelf);
bool GetSocketMulticastToSelf(const ConstSocketRef & sock);                     // false on failure
status_t SetSocketMulticastTimeToLive(const ConstSocketRef & sock, uint8 ttl);
uint8 GetSocketMulticastTimeToLive(const ConstSocketRef & sock);                // 0 on failure

// The interface multicast datagrams leave by; 0xFFFFFFFF sets 0 (any interface).
status_t SetSocketMulticastSendInterfaceIndex(const ConstSocketRef & sock, uint32 interfaceIndex);
uint32 GetSocketMulticastSendInterfaceIndex(const ConstSocketRef & sock);       // 0xFFFFFFFF on failure

// Joins or leaves the IPv6 group given by (groupAddress)'s 16 bytes on the
// interface given by its interface index (none: any interface).
status_t AddSocketToMulticastGroup(const ConstSocketRef & sock, const IPAddress & groupAddress);
status_t RemoveSocketFromMulticastGroup(const ConstSocketRef & sock, const IPAddress & groupAddress);

// The host name the system reports, or the empty string.
String GetLocalHostName();

} // namespace tessel

#endif
