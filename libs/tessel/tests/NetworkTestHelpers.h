#ifndef TESSEL_TESTS_NETWORKTESTHELPERS_H
#define TESSEL_TESTS_NETWORKTESTHELPERS_H

// Helpers shared by the socket and address tests: readable failure messages
// for addresses and a loopback TCP connection made on a port the system picks.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "tessel/util/IPAddress.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/String.h"

namespace tessel {

inline void PrintTo(const IPAddress & ip, std::ostream * os) {*os << Inet_NtoA(ip, false).Cstr();}
inline void PrintTo(const IPAddressAndPort & iap, std::ostream * os) {*os << iap.ToString(true, false).Cstr();}

// Both ends of one loopback TCP connection plus its listening socket.
struct LoopbackTCPConnection
{
   ConstSocketRef _listener;
   ConstSocketRef _client;
   ConstSocketRef _server;
   uint16 _port = 0;

   // Listens on (ip) port 0, connects to it (without a time limit) and accepts.
   ::testing::AssertionResult Open(const IPAddress & ip = loopbackAddressIPv4)
   {
      _listener = CreateAcceptingSocket(0, 20, &_port, ip);
      if ((!_listener) || (_port == 0)) return ::testing::AssertionFailure() << "no listening socket";
      _client = Connect(IPAddressAndPort(ip, _port));
      if (!_client) return ::testing::AssertionFailure() << "connect failed";
      _server = Accept(_listener);
      if (!_server) return ::testing::AssertionFailure() << "accept failed";
      return ::testing::AssertionSuccess();
   }
};

// Keeps descriptors open so that every socket made meanwhile gets a number
// of at least (lowest): past what select() can hold.
class DescriptorFiller
{
public:
   ~DescriptorFiller() {for (int fd : _fds) (void) close(fd);}

   ::testing::AssertionResult Fill(int lowest)
   {
      struct rlimit lim;
      if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return ::testing::AssertionFailure() << "getrlimit failed";
      const rlim_t wanted = static_cast<rlim_t>(lowest) + 512;
      if ((lim.rlim_cur < wanted) && (lim.rlim_max >= wanted))
      {
         lim.rlim_cur = wanted;
         (void) setrlimit(RLIMIT_NOFILE, &lim);
      }
      while (true)
      {
         // open() hands out the lowest free number, so once it returns
         // (lowest - 1) every number below (lowest) is taken.
         const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
         if (fd < 0) return ::testing::AssertionFailure() << "descriptor limit reached before " << lowest;
         _fds.push_back(fd);
         if (fd >= lowest - 1) return ::testing::AssertionSuccess();
      }
   }

private:
   std::vector<int> _fds;
};

} // namespace tessel

#endif
