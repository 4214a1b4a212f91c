#include "tessel/util/SelectMultiplexerBackEnd.h"

#include <cerrno>

#include "tessel/system/TimeUtilityFunctions.h"

namespace tessel {

void SelectMultiplexerBackEnd::FDState::Reset()
{
   for (uint32 i = 0; i < NUM_MULTIPLEXER_SETS; i++)
   {
      _maxFD[i] = -1;
      FD_ZERO(&_fdSets[i]);
   }
}

void SelectMultiplexerBackEnd::FDState::Add(int fd, uint32 whichSet)
{
   FD_SET(fd, &_fdSets[whichSet]);
   if (fd > _maxFD[whichSet]) _maxFD[whichSet] = fd;
}

bool SelectMultiplexerBackEnd::FDState::IsSet(int fd, uint32 whichSet) const
{
   return (fd <= _maxFD[whichSet]) && (FD_ISSET(fd, &_fdSets[whichSet]));
}

int SelectMultiplexerBackEnd::FDState::WaitForEvents(uint64 timeoutMicros)
{
   int maxFD = -1;
   for (uint32 i = 0; i < NUM_MULTIPLEXER_SETS; i++) if (_maxFD[i] > maxFD) maxFD = _maxFD[i];

   if (maxFD < 0)
   {
      (void) Snooze64(timeoutMicros);
      return 0;
   }

   struct timeval tv;
   struct timeval * ptv = nullptr;
   if (timeoutMicros != TIME_FOREVER)
   {
      tv.tv_sec  = static_cast<time_t>(timeoutMicros / 1000000);
      tv.tv_usec = static_cast<suseconds_t>(timeoutMicros % 1000000);
      ptv = &tv;
   }

   fd_set * sets[NUM_MULTIPLEXER_SETS];
   for (uint32 i = 0; i < NUM_MULTIPLEXER_SETS; i++) sets[i] = (_maxFD[i] >= 0) ? &_fdSets[i] : nullptr;

   const int ret = select(maxFD + 1, sets[MULTIPLEXER_SET_READ], sets[MULTIPLEXER_SET_WRITE], sets[MULTIPLEXER_SET_EXCEPTION], ptv);
   if (ret < 0)
   {
      // The sets are undefined after a failed select(): nothing counts as ready.
      const int savedErrno = errno;
      Reset();
      errno = savedErrno;
      return (savedErrno == EINTR) ? 0 : -1;
   }
   return ret;
}

status_t SelectMultiplexerBackEnd::AddSocket(int fd, uint32 whichSet)
{
   if ((fd >= FD_SETSIZE) || (whichSet >= NUM_MULTIPLEXER_SETS)) return B_BAD_ARGUMENT;
   _fdStates[_curStateIdx].Add(fd, whichSet);
   return B_NO_ERROR;
}

int SelectMultiplexerBackEnd::WaitForEvents(uint64 timeoutMicros)
{
   const int ret = _fdStates[_curStateIdx].WaitForEvents(timeoutMicros);
   _curStateIdx = 1 - _curStateIdx;
   _fdStates[_curStateIdx].Reset();
   return ret;
}

bool SelectMultiplexerBackEnd::IsReady(int fd, uint32 whichSet) const
{
   return (fd < FD_SETSIZE) && (whichSet < NUM_MULTIPLEXER_SETS) && (_fdStates[1 - _curStateIdx].IsSet(fd, whichSet));
}

} // namespace tessel
