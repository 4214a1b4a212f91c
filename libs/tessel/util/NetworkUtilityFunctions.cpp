#include "tessel/util/NetworkUtilityFunctions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HostNameLookup.h"
#include "tessel/util/SocketAddressConversion.h"
#include "tessel/util/SocketMultiplexer.h"

namespace tessel {

namespace {

// Set during start-up, before other threads use sockets; read without a lock.
bool _automaticIPv4AddressMapping = true;
GlobalSocketCallback * _globalSocketCallback = nullptr;

// The largest count one call moves, so that the int32 result cannot overflow.
constexpr uint32 MAX_BYTES_PER_CALL = 0x7FFFFFFF;

uint32 ClampSize(uint32 size) {return (size > MAX_BYTES_PER_CALL) ? MAX_BYTES_PER_CALL : size;}

// The byte-moving convention: counts pass through, 0 bytes of more than 0 asked
// means the stream has ended (-1) except for datagrams, and a non-blocking call
// that could not move anything now gives 0.
int32 ConvertReturnValue(ssize_t ret, uint32 size, bool blocking, bool isDatagram)
{
   if (ret > 0) return static_cast<int32>(ret);
   if (ret == 0) return ((size > 0) && (!isDatagram)) ? -1 : 0;
   return ((!blocking) && ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == ENOBUFS))) ? 0 : -1;
}

status_t SetIntSocketOption(const ConstSocketRef & sock, int level, int option, int value, bool invalidSocketIsBadArgument = true)
{
   const int fd = GetFileDescriptorOf(sock);
   if ((fd < 0) && (invalidSocketIsBadArgument)) return B_BAD_ARGUMENT;
   return (setsockopt(fd, level, option, &value, sizeof(value)) == 0) ? B_NO_ERROR : B_ERRNO;
}

bool GetIntSocketOption(const ConstSocketRef & sock, int level, int option, int & retValue)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return false;
   int value = 0;
   socklen_t len = sizeof(value);
   if (getsockopt(fd, level, option, &value, &len) != 0) return false;
   retValue = value;
   return true;
}

// Offers a freshly made socket to the global callback; false when it was refused.
bool OfferToGlobalSocketCallback(uint32 eventCode, const ConstSocketRef & sock)
{
   GlobalSocketCallback * cb = _globalSocketCallback;
   return (cb == nullptr) || (cb->SocketCreated(eventCode, sock).IsOK());
}

// Makes an IPv6 socket of (type) that can also reach IPv4-mapped addresses.
// On this platform the broken-pipe signal is suppressed per send
// (MSG_NOSIGNAL) rather than per socket.
ConstSocketRef CreateTesselSocket(int type, uint32 eventCode)
{
   const int fd = socket(AF_INET6, type, 0);
   if (fd < 0) return ConstSocketRef();

   ConstSocketRef ret = GetConstSocketRefFromPool(fd, true, true);
   if (!ret) return ret;

   if (_automaticIPv4AddressMapping)
   {
      const int zero = 0;
      if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof(zero)) != 0) LogTime(TESSEL_LOG_DEBUG, "Could not disable v6-only mode for socket %i [%s]\n", fd, B_ERRNO.GetDescription());
   }

   if (!OfferToGlobalSocketCallback(eventCode, ret)) return ConstSocketRef();
   return ret;
}

status_t GetLocalSocketAddress(int fd, struct sockaddr_storage & ss)
{
   socklen_t len = sizeof(ss);
   memset(&ss, 0, sizeof(ss));
   return (getsockname(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) == 0) ? B_NO_ERROR : B_ERRNO;
}

uint16 GetPortOfSocketAddress(const struct sockaddr_storage & ss)
{
   IPAddress unused;
   uint16 port = 0;
   return ConvertFromSocketAddress(ss, unused, &port) ? port : 0;
}

// Connects a blocking socket. An interrupted connect() goes on in the
// background (calling it again would only report EALREADY), so after EINTR
// we wait for its outcome instead.
status_t BlockingConnect(int fd, const struct sockaddr_in6 & sa)
{
   if (connect(fd, reinterpret_cast<const struct sockaddr *>(&sa), sizeof(sa)) == 0) return B_NO_ERROR;
   if (errno != EINTR) return B_ERRNO;

   while (true)
   {
      struct pollfd p;
      p.fd      = fd;
      p.events  = POLLOUT;
      p.revents = 0;
      const int r = poll(&p, 1, -1);
      if (r > 0) break;
      if ((r < 0) && (errno != EINTR)) return B_ERRNO;
   }
   int err = 0;
   socklen_t len = sizeof(err);
   if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return B_ERRNO;
   if (err != 0) {errno = err; return B_ERRNO;}
   return B_NO_ERROR;
}

// As ConnectAsync(); (retSocketMade) tells a failure to make the socket from
// a failure to start the connection.
ConstSocketRef ConnectAsyncAux(const IPAddressAndPort & target, bool & retIsReady, bool & retSocketMade)
{
   retSocketMade = false;
   ConstSocketRef sock = CreateTesselSocket(SOCK_STREAM, GLOBAL_SOCKET_CALLBACK_EVENT_CONNECTING_SOCKET_CREATED);
   if (!sock) return sock;
   retSocketMade = true;

   if (SetSocketBlockingEnabled(sock, false).IsError()) return ConstSocketRef();

   struct sockaddr_in6 sa;
   ConvertToSocketAddress(target.GetIPAddress(), target.GetPort(), sa);
   if (connect(GetFileDescriptorOf(sock), reinterpret_cast<const struct sockaddr *>(&sa), sizeof(sa)) == 0)
   {
      retIsReady = true;
      return sock;
   }
   if ((errno == EINPROGRESS) || (errno == EINTR))
   {
      retIsReady = false;
      return sock;
   }
   return ConstSocketRef();
}

// The time-limited half of Connect(): starts the connection without blocking
// and waits for it until the deadline. The socket is in blocking mode on success.
ConstSocketRef ConnectWithTimeLimit(const IPAddressAndPort & target, uint64 maxConnectTimeMicros, bool & retSocketMade)
{
   bool isReady = false;
   ConstSocketRef sock = ConnectAsyncAux(target, isReady, retSocketMade);
   if (!sock) return sock;
   if (isReady) return SetSocketBlockingEnabled(sock, true).IsOK() ? sock : ConstSocketRef();

   const uint64 now = GetRunTime64();
   const uint64 deadline = (maxConnectTimeMicros >= (TIME_FOREVER - now)) ? (TIME_FOREVER - 1) : (now + maxConnectTimeMicros);
   const int fd = GetFileDescriptorOf(sock);

   // poll() has no descriptor-number limit, so a socket numbered above 1023
   // is watched like any other instead of waiting out the deadline.
   SocketMultiplexer multiplexer(SOCKET_MULTIPLEXER_BACKEND_POLL);
   while (GetRunTime64() < deadline)
   {
      (void) multiplexer.AddWriteSocket(fd);
      if (multiplexer.WaitForEvents(deadline) < 0) return ConstSocketRef();
      if (multiplexer.IsWriteReady(fd))
      {
         if ((FinalizeAsyncConnect(sock).IsOK()) && (SetSocketBlockingEnabled(sock, true).IsOK())) return sock;
         return ConstSocketRef();
      }
   }
   return ConstSocketRef();
}

status_t ChangeMulticastMembership(const ConstSocketRef & sock, const IPAddress & groupAddress, int option)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return B_BAD_ARGUMENT;

   struct ipv6_mreq req;
   memset(&req, 0, sizeof(req));
   const uint64 high = groupAddress.GetHighBits();
   const uint64 low  = groupAddress.GetLowBits();
   for (uint32 i = 0; i < 8; i++)
   {
      req.ipv6mr_multiaddr.s6_addr[i]     = static_cast<uint8>(high >> (56 - (8 * i)));
      req.ipv6mr_multiaddr.s6_addr[i + 8] = static_cast<uint8>(low  >> (56 - (8 * i)));
   }
   req.ipv6mr_interface = groupAddress.IsInterfaceIndexValid() ? groupAddress.GetInterfaceIndex() : 0;
   return (setsockopt(fd, IPPROTO_IPV6, option, &req, sizeof(req)) == 0) ? B_NO_ERROR : B_ERRNO;
}

} // namespace

void ConvertToSocketAddress(const IPAddress & ip, uint16 port, struct sockaddr_in6 & out)
{
   memset(&out, 0, sizeof(out));
   out.sin6_family = AF_INET6;

   uint64 high = ip.GetHighBits();
   uint64 low  = ip.GetLowBits();
   if ((_automaticIPv4AddressMapping) && (ip.IsIPv4()))
   {
      high = 0;
      low  = 0x0000FFFF00000000ULL | (low & 0xFFFFFFFFULL);
   }
   for (uint32 i = 0; i < 8; i++)
   {
      out.sin6_addr.s6_addr[i]     = static_cast<uint8>(high >> (56 - (8 * i)));
      out.sin6_addr.s6_addr[i + 8] = static_cast<uint8>(low  >> (56 - (8 * i)));
   }
   out.sin6_scope_id = ip.IsInterfaceIndexValid() ? ip.GetInterfaceIndex() : 0;
   if (port != 0) out.sin6_port = htons(port);
}

bool ConvertFromSocketAddress(const struct sockaddr_storage & in, IPAddress & retIP, uint16 * optRetPort)
{
   if (in.ss_family == AF_INET)
   {
      const struct sockaddr_in & sin = reinterpret_cast<const struct sockaddr_in &>(in);
      retIP = IPAddress(ntohl(sin.sin_addr.s_addr));
      if (optRetPort) *optRetPort = ntohs(sin.sin_port);
      return true;
   }
   if (in.ss_family == AF_INET6)
   {
      const struct sockaddr_in6 & sin6 = reinterpret_cast<const struct sockaddr_in6 &>(in);
      uint64 high = 0, low = 0;
      for (uint32 i = 0; i < 8; i++) high = (high << 8) | sin6.sin6_addr.s6_addr[i];
      for (uint32 i = 8; i < 16; i++) low = (low << 8) | sin6.sin6_addr.s6_addr[i];
      IPAddress ip(low, high, (sin6.sin6_scope_id != 0) ? static_cast<uint32>(sin6.sin6_scope_id) : IPAddress::NO_INTERFACE_INDEX);
      if ((_automaticIPv4AddressMapping) && (ip.IsIPv4())) ip.SetBits(low & 0xFFFFFFFFULL, 0);
      retIP = ip;
      if (optRetPort) *optRetPort = ntohs(sin6.sin6_port);
      return true;
   }
   return false;
}

void SetGlobalSocketCallback(GlobalSocketCallback * cb) {_globalSocketCallback = cb;}
GlobalSocketCallback * GetGlobalSocketCallback() {return _globalSocketCallback;}

void SetAutomaticIPv4AddressMappingEnabled(bool enabled) {_automaticIPv4AddressMapping = enabled;}
bool GetAutomaticIPv4AddressMappingEnabled() {return _automaticIPv4AddressMapping;}

ConstSocketRef CreateUDPSocket()
{
   return CreateTesselSocket(SOCK_DGRAM, GLOBAL_SOCKET_CALLBACK_EVENT_UDP_SOCKET_CREATED);
}

ConstSocketRef CreateAcceptingSocket(uint16 port, int maxBacklog, uint16 * optRetPort, const IPAddress & optInterface)
{
   ConstSocketRef sock = CreateTesselSocket(SOCK_STREAM, GLOBAL_SOCKET_CALLBACK_EVENT_ACCEPTING_SOCKET_CREATED);
   if (!sock) return sock;

   const int fd = GetFileDescriptorOf(sock);
   const int on = 1;
   (void) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));

   struct sockaddr_in6 sa;
   ConvertToSocketAddress(optInterface, port, sa);
   if ((bind(fd, reinterpret_cast<const struct sockaddr *>(&sa), sizeof(sa)) != 0) || (listen(fd, maxBacklog) != 0)) return ConstSocketRef();

   if (optRetPort)
   {
      struct sockaddr_storage ss;
      *optRetPort = GetLocalSocketAddress(fd, ss).IsOK() ? GetPortOfSocketAddress(ss) : 0;
   }
   return sock;
}

ConstSocketRef Accept(const ConstSocketRef & listeningSock, IPAddress * optRetLocalInfo)
{
   const int listenFD = GetFileDescriptorOf(listeningSock);
   if (listenFD < 0) return ConstSocketRef();

   int fd;
   do {fd = accept(listenFD, nullptr, nullptr);} while ((fd < 0) && (errno == EINTR));
   if (fd < 0) return ConstSocketRef();

   ConstSocketRef ret = GetConstSocketRefFromPool(fd, true, true);
   if (!ret) return ret;

   if (optRetLocalInfo)
   {
      struct sockaddr_storage ss;
      IPAddress local;
      if ((GetLocalSocketAddress(fd, ss).IsError()) || (!ConvertFromSocketAddress(ss, local, nullptr))) local = invalidAddress;
      *optRetLocalInfo = local;
   }

   if (!OfferToGlobalSocketCallback(GLOBAL_SOCKET_CALLBACK_EVENT_ACCEPTED_SOCKET_CREATED, ret)) return ConstSocketRef();
   return ret;
}

ConstSocketRef Connect(const char * hostName, uint16 port, const char * debugTitle, bool errorsOnly, uint64 maxConnectTimeMicros, bool expandLocalhost)
{
   const IPAddress ip = GetHostByName(hostName, expandLocalhost, true);
   if (!ip.IsValid())
   {
      if (debugTitle) LogTime(TESSEL_LOG_INFO, "%s: hostname lookup for [%s] failed!\n", debugTitle, hostName ? hostName : "");
      return ConstSocketRef();
   }
   return Connect(IPAddressAndPort(ip, port), hostName, debugTitle, errorsOnly, maxConnectTimeMicros);
}

ConstSocketRef Connect(const IPAddressAndPort & target, const char * optDebugHostName, const char * debugTitle, bool errorsOnly, uint64 maxConnectTimeMicros)
{
   String connectString;
   if (debugTitle) connectString = GetConnectString(optDebugHostName ? String(optDebugHostName) : Inet_NtoA(target.GetIPAddress(), false), target.GetPort());

   const bool verbose = ((debugTitle != nullptr) && (!errorsOnly));
   if (verbose)
   {
      LogTime(TESSEL_LOG_INFO, "%s: Connecting to %s: ", debugTitle, connectString.Cstr());
      (void) LogFlush();
   }

   bool socketMade = false;
   ConstSocketRef sock;
   if (maxConnectTimeMicros == TIME_FOREVER)
   {
      sock = CreateTesselSocket(SOCK_STREAM, GLOBAL_SOCKET_CALLBACK_EVENT_CONNECTING_SOCKET_CREATED);
      if (sock)
      {
         socketMade = true;
         struct sockaddr_in6 sa;
         ConvertToSocketAddress(target.GetIPAddress(), target.GetPort(), sa);
         if (BlockingConnect(GetFileDescriptorOf(sock), sa).IsError()) sock.Reset();
      }
   }
   else sock = ConnectWithTimeLimit(target, maxConnectTimeMicros, socketMade);

   if (sock)
   {
      if (verbose) Log(TESSEL_LOG_INFO, "Connected!\n");
      return sock;
   }

   if (debugTitle)
   {
      if (socketMade)
      {
         if (errorsOnly) LogTime(TESSEL_LOG_INFO, "%s: connect() to %s failed!\n", debugTitle, connectString.Cstr());
                    else Log(TESSEL_LOG_INFO, "Connection failed!\n");
      }
      else
      {
         if (errorsOnly) LogTime(TESSEL_LOG_INFO, "%s: socket() failed!\n", debugTitle);
                    else Log(TESSEL_LOG_INFO, "socket() failed!\n");
      }
   }
   return ConstSocketRef();
}

ConstSocketRef ConnectAsync(const IPAddressAndPort & target, bool & retIsReady)
{
   bool socketMade;
   return ConnectAsyncAux(target, retIsReady, socketMade);
}

status_t FinalizeAsyncConnect(const ConstSocketRef & sock)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return B_BAD_ARGUMENT;

   struct sockaddr_storage ss;
   socklen_t len = sizeof(ss);
   if (getpeername(fd, reinterpret_cast<struct sockaddr *>(&ss), &len) == 0) return B_NO_ERROR;

   // getpeername() only says "not connected"; the pending socket error says why.
   const int peerErrno = errno;
   int err = 0;
   socklen_t errLen = sizeof(err);
   errno = ((getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0) && (err != 0)) ? err : peerErrno;
   return B_ERRNO;
}

status_t CreateConnectedSocketPair(ConstSocketRef & retSocket1, ConstSocketRef & retSocket2, bool blocking)
{
   int fds[2];
   if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return B_ERRNO;

   retSocket1 = GetConstSocketRefFromPool(fds[0], true, true);
   retSocket2 = GetConstSocketRefFromPool(fds[1], true, true);

   status_t ret = SetSocketBlockingEnabled(retSocket1, blocking);
   if (ret.IsOK()) ret = SetSocketBlockingEnabled(retSocket2, blocking);
   if (ret.IsError())
   {
      retSocket1.Reset();
      retSocket2.Reset();
   }
   return ret;
}

status_t BindUDPSocket(const ConstSocketRef & sock, uint16 port, uint16 * optRetPort, const IPAddress & optFrom, bool allowShared)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return B_BAD_ARGUMENT;

   if (allowShared)
   {
      const int on = 1;
      (void) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
      (void) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
   }

   struct sockaddr_in6 sa;
   ConvertToSocketAddress(optFrom, port, sa);
   if (bind(fd, reinterpret_cast<const struct sockaddr *>(&sa), sizeof(sa)) != 0) return B_ERRNO;

   if (optRetPort)
   {
      struct sockaddr_storage ss;
      TRETURN_ON_ERROR(GetLocalSocketAddress(fd, ss));
      *optRetPort = GetPortOfSocketAddress(ss);
   }
   return B_NO_ERROR;
}

status_t SetUDPSocketTarget(const ConstSocketRef & sock, const IPAddress & remoteIP, uint16 remotePort)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return B_BAD_ARGUMENT;

   struct sockaddr_in6 sa;
   ConvertToSocketAddress(remoteIP, remotePort, sa);
   return (connect(fd, reinterpret_cast<const struct sockaddr *>(&sa), sizeof(sa)) == 0) ? B_NO_ERROR : B_ERRNO;
}

status_t SetUDPSocketTarget(const ConstSocketRef & sock, const char * hostName, uint16 remotePort, bool expandLocalhost)
{
   const IPAddress ip = GetHostByName(hostName, expandLocalhost, true);
   if (!ip.IsValid()) return status_t("GetHostByName() failed");
   return SetUDPSocketTarget(sock, ip, remotePort);
}

int32 ReceiveData(const ConstSocketRef & sock, void * buffer, uint32 size, bool blocking)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return -1;
   size = ClampSize(size);
   ssize_t r;
   do {r = recv(fd, buffer, size, 0);} while ((r < 0) && (errno == EINTR));
   return ConvertReturnValue(r, size, blocking, false);
}

int32 ReadData(const ConstSocketRef & sock, void * buffer, uint32 size, bool blocking)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return -1;
   size = ClampSize(size);
   ssize_t r;
   do {r = read(fd, buffer, size);} while ((r < 0) && (errno == EINTR));
   return ConvertReturnValue(r, size, blocking, false);
}

int32 SendData(const ConstSocketRef & sock, const void * buffer, uint32 size, bool blocking)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return -1;
   size = ClampSize(size);
   ssize_t r;
   do {r = send(fd, buffer, size, MSG_NOSIGNAL);} while ((r < 0) && (errno == EINTR));
   return ConvertReturnValue(r, size, blocking, false);
}

int32 SendDataGathered(const ConstSocketRef & sock, const struct iovec * pieces, uint32 count, bool blocking)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return -1;

   // Never ask for more than one call may report: trim the list where the
   // running total would pass the per-call limit.
   uint32 total = 0;
   uint32 used  = 0;
   while ((used < count) && (used < static_cast<uint32>(IOV_MAX)) && (total < MAX_BYTES_PER_CALL))
   {
      const size_t len = pieces[used].iov_len;
      if (len > MAX_BYTES_PER_CALL - total) break;
      total += static_cast<uint32>(len);
      used++;
   }
   if (used == 0) return (count > 0) ? SendData(sock, pieces[0].iov_base, static_cast<uint32>(pieces[0].iov_len), blocking) : 0;

   struct msghdr mh;
   memset(&mh, 0, sizeof(mh));
   mh.msg_iov    = const_cast<struct iovec *>(pieces);
   mh.msg_iovlen = used;
   ssize_t r;
   do {r = sendmsg(fd, &mh, MSG_NOSIGNAL);} while ((r < 0) && (errno == EINTR));
   return ConvertReturnValue(r, total, blocking, false);
}

int32 WriteData(const ConstSocketRef & sock, const void * buffer, uint32 size, bool blocking)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return -1;
   size = ClampSize(size);
   ssize_t r;
   do {r = write(fd, buffer, size);} while ((r < 0) && (errno == EINTR));
   return ConvertReturnValue(r, size, blocking, false);
}

int32 ReceiveDataUDP(const ConstSocketRef & sock, void * buffer, uint32 size, bool blocking, IPAddress * optFromIP, uint16 * optFromPort)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return -1;
   size = ClampSize(size);

   ssize_t r;
   if ((optFromIP == nullptr) && (optFromPort == nullptr))
   {
      do {r = recv(fd, buffer, size, 0);} while ((r < 0) && (errno == EINTR));
   }
   else
   {
      struct sockaddr_storage from;
      socklen_t fromLen;
      do
      {
         fromLen = sizeof(from);
         memset(&from, 0, sizeof(from));
         r = recvfrom(fd, buffer, size, 0, reinterpret_cast<struct sockaddr *>(&from), &fromLen);
      }
      while ((r < 0) && (errno == EINTR));

      if (r >= 0)
      {
         IPAddress fromIP;
         uint16 fromPort = 0;
         if (ConvertFromSocketAddress(from, fromIP, &fromPort))
         {
            if (optFromIP) *optFromIP = fromIP;
         }
         if (optFromPort) *optFromPort = fromPort;
      }
   }
   return ConvertReturnValue(r, size, blocking, true);
}

int32 SendDataUDP(const ConstSocketRef & sock, const void * buffer, uint32 size, bool blocking, const IPAddress & optToAddress, uint16 optToPort)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return -1;
   size = ClampSize(size);

   ssize_t r;
   if ((optToAddress == invalidAddress) && (optToPort == 0))
   {
      do {r = send(fd, buffer, size, MSG_NOSIGNAL);} while ((r < 0) && (errno == EINTR));
      return ConvertReturnValue(r, size, blocking, true);
   }

   struct sockaddr_in6 to;
   if ((!optToAddress.IsValid()) || (optToPort == 0))
   {
      struct sockaddr_storage peer;
      socklen_t peerLen = sizeof(peer);
      if ((getpeername(fd, reinterpret_cast<struct sockaddr *>(&peer), &peerLen) != 0) || (peer.ss_family != AF_INET6)) return -1;
      memcpy(&to, &peer, sizeof(to));
   }
   else
   {
      memset(&to, 0, sizeof(to));
      to.sin6_family = AF_INET6;
   }

   if (optToAddress.IsValid())
   {
      struct sockaddr_in6 given;
      ConvertToSocketAddress(optToAddress, 0, given);
      to.sin6_addr     = given.sin6_addr;
      to.sin6_scope_id = given.sin6_scope_id;
   }
   if (optToPort != 0) to.sin6_port = htons(optToPort);

   // A multicast datagram meant for one interface leaves by that interface,
   // whatever the socket's own setting; the setting is put back afterwards.
   uint32 oldInterfaceIndex = IPAddress::NO_INTERFACE_INDEX;
   bool changedInterface = false;
   if ((optToAddress.IsInterfaceIndexValid()) && (optToAddress.IsMulticast()))
   {
      oldInterfaceIndex = GetSocketMulticastSendInterfaceIndex(sock);
      if (oldInterfaceIndex != optToAddress.GetInterfaceIndex())
      {
         if (SetSocketMulticastSendInterfaceIndex(sock, optToAddress.GetInterfaceIndex()).IsError()) return -1;
         changedInterface = true;
      }
   }

   do {r = sendto(fd, buffer, size, MSG_NOSIGNAL, reinterpret_cast<const struct sockaddr *>(&to), sizeof(to));} while ((r < 0) && (errno == EINTR));
   const int32 ret = ConvertReturnValue(r, size, blocking, true);

   if ((changedInterface) && (oldInterfaceIndex != IPAddress::NO_INTERFACE_INDEX))
   {
      const int savedErrno = errno;
      (void) SetSocketMulticastSendInterfaceIndex(sock, oldInterfaceIndex);
      errno = savedErrno;
   }
   return ret;
}

status_t ShutdownSocket(const ConstSocketRef & sock, bool disableReception, bool disableTransmission)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return B_BAD_ARGUMENT;

   int how;
   if (disableReception) how = disableTransmission ? SHUT_RDWR : SHUT_RD;
   else if (disableTransmission) how = SHUT_WR;
   else return B_NO_ERROR;
   return (shutdown(fd, how) == 0) ? B_NO_ERROR : B_ERRNO;
}

status_t SetSocketBlockingEnabled(const ConstSocketRef & sock, bool enabled)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return B_BAD_ARGUMENT;

   const int flags = fcntl(fd, F_GETFL, 0);
   if (flags < 0) return B_ERRNO;
   const int newFlags = enabled ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
   return (fcntl(fd, F_SETFL, newFlags) == 0) ? B_NO_ERROR : B_ERRNO;
}

bool GetSocketBlockingEnabled(const ConstSocketRef & sock)
{
   const int fd = GetFileDescriptorOf(sock);
   if (fd < 0) return false;
   const int flags = fcntl(fd, F_GETFL, 0);
   return (flags >= 0) && ((flags & O_NONBLOCK) == 0);
}

status_t SetUDPSocketBroadcastEnabled(const ConstSocketRef & sock, bool broadcast) {return SetIntSocketOption(sock, SOL_SOCKET, SO_BROADCAST, broadcast ? 1 : 0);}
bool GetUDPSocketBroadcastEnabled(const ConstSocketRef & sock)
{
   int v;
   return (GetIntSocketOption(sock, SOL_SOCKET, SO_BROADCAST, v)) && (v != 0);
}

status_t SetSocketNaglesAlgorithmEnabled(const ConstSocketRef & sock, bool enabled) {return SetIntSocketOption(sock, IPPROTO_TCP, TCP_NODELAY, enabled ? 0 : 1);}
bool GetSocketNaglesAlgorithmEnabled(const ConstSocketRef & sock)
{
   int v;
   return (GetIntSocketOption(sock, IPPROTO_TCP, TCP_NODELAY, v)) && (v == 0);
}

status_t SetSocketCorkAlgorithmEnabled(const ConstSocketRef & sock, bool enabled) {return SetIntSocketOption(sock, IPPROTO_TCP, TCP_CORK, enabled ? 1 : 0);}
bool GetSocketCorkAlgorithmEnabled(const ConstSocketRef & sock)
{
   int v;
   return (GetIntSocketOption(sock, IPPROTO_TCP, TCP_CORK, v)) && (v != 0);
}

status_t SetSocketSendBufferSize(const ConstSocketRef & sock, uint32 sendBufferSizeBytes) {return SetIntSocketOption(sock, SOL_SOCKET, SO_SNDBUF, static_cast<int>(sendBufferSizeBytes));}
uint32 GetSocketSendBufferSize(const ConstSocketRef & sock)
{
   int v;
   return GetIntSocketOption(sock, SOL_SOCKET, SO_SNDBUF, v) ? static_cast<uint32>(v) : 0xFFFFFFFF;
}

status_t SetSocketReceiveBufferSize(const ConstSocketRef & sock, uint32 receiveBufferSizeBytes) {return SetIntSocketOption(sock, SOL_SOCKET, SO_RCVBUF, static_cast<int>(receiveBufferSizeBytes));}
uint32 GetSocketReceiveBufferSize(const ConstSocketRef & sock)
{
   int v;
   return GetIntSocketOption(sock, SOL_SOCKET, SO_RCVBUF, v) ? static_cast<uint32>(v) : 0xFFFFFFFF;
}

status_t SetSocketKeepAliveBehavior(const ConstSocketRef & /*sock*/, uint32 /*maxProbeCount*/, uint64 /*idleTime*/, uint64 /*retransmitTime*/)
{
   return B_UNIMPLEMENTED;
}

status_t GetSocketKeepAliveBehavior(const ConstSocketRef & /*sock*/, uint32 * /*retMaxProbeCount*/, uint64 * /*retIdleTime*/, uint64 * /*retRetransmitTime*/)
{
   return B_UNIMPLEMENTED;
}

status_t SetSocketMulticastToSelf(const ConstSocketRef & sock, bool multicastToSelf) {return SetIntSocketOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, multicastToSelf ? 1 : 0, false);}
bool GetSocketMulticastToSelf(const ConstSocketRef & sock)
{
   int v;
   return (GetIntSocketOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, v)) && (v != 0);
}

status_t SetSocketMulticastTimeToLive(const ConstSocketRef & sock, uint8 ttl) {return SetIntSocketOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl, false);}
uint8 GetSocketMulticastTimeToLive(const ConstSocketRef & sock)
{
   int v;
   return GetIntSocketOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, v) ? static_cast<uint8>(v) : 0;
}

status_t SetSocketMulticastSendInterfaceIndex(const ConstSocketRef & sock, uint32 interfaceIndex)
{
   return SetIntSocketOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_IF, (interfaceIndex == IPAddress::NO_INTERFACE_INDEX) ? 0 : static_cast<int>(interfaceIndex));
}

uint32 GetSocketMulticastSendInterfaceIndex(const ConstSocketRef & sock)
{
   int v;
   return GetIntSocketOption(sock, IPPROTO_IPV6, IPV6_MULTICAST_IF, v) ? static_cast<uint32>(v) : IPAddress::NO_INTERFACE_INDEX;
}

status_t AddSocketToMulticastGroup(const ConstSocketRef & sock, const IPAddress & groupAddress)
{
   return ChangeMulticastMembership(sock, groupAddress, IPV6_ADD_MEMBERSHIP);
}

status_t RemoveSocketFromMulticastGroup(const ConstSocketRef & sock, const IPAddress & groupAddress)
{
   return ChangeMulticastMembership(sock, groupAddress, IPV6_DROP_MEMBERSHIP);
}

String GetLocalHostName()
{
   char buf[512];
   if (gethostname(buf, sizeof(buf)) != 0) return String();
   buf[sizeof(buf) - 1] = '\0';
   return String(buf);
}

} // namespace tessel
