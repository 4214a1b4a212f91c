#ifndef VEXA_TESTS_DISCOVERYTESTSUPPORT_H
#define VEXA_TESTS_DISCOVERYTESTSUPPORT_H

// Shared pieces of the discovery tests, whose peers run as separate processes.

#include "tessel/util/SocketMultiplexer.h"

namespace vexa_test {

// True when (fd) (the read end of a pipe another process writes to when it
// is done) has something to read; never waits.
inline bool IsSignalled(int fd)
{
   tessel::SocketMultiplexer sm;
   (void) sm.AddReadSocket(fd);
   (void) sm.WaitForEvents(0);
   return sm.IsReadReady(fd);
}

} // namespace vexa_test

#endif
