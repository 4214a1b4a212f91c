#include "tessel/util/PollMultiplexerBackEnd.h"

#include <cerrno>
#include <ctime>
#include <new>

#include "tessel/system/TimeUtilityFunctions.h"

namespace tessel {

namespace {

const short POLL_EVENTS_OF_SET[NUM_MULTIPLEXER_SETS] = {POLLIN, POLLOUT, POLLPRI};

// What counts as ready for each kind. As select() does, a hang-up or an error
// makes a socket readable and writable, so its owner finds out by trying;
// POLLNVAL (a descriptor that is not open) is ready for everything registered.
const short POLL_READY_EVENTS_OF_SET[NUM_MULTIPLEXER_SETS] = {
   POLLIN  | POLLHUP | POLLERR | POLLNVAL,
   POLLOUT | POLLHUP | POLLERR | POLLNVAL,
   POLLPRI | POLLNVAL
};

bool IsEntryReady(const struct pollfd & p, uint32 whichSet)
{
   return ((p.events & POLL_EVENTS_OF_SET[whichSet]) != 0) && ((p.revents & POLL_READY_EVENTS_OF_SET[whichSet]) != 0);
}

} // namespace

status_t PollMultiplexerBackEnd::Record::Add(int fd, short events)
{
   const uint32 * idx = _indexOf.Get(fd);
   if (idx) {_entries[*idx].events |= events; return B_NO_ERROR;}

   if (_numEntries == _capacity)
   {
      const uint32 newCapacity = (_capacity > 0) ? (_capacity * 2) : 16;
      struct pollfd * newEntries = new (std::nothrow) struct pollfd[newCapacity];
      if (newEntries == nullptr) TRETURN_OUT_OF_MEMORY;
      for (uint32 i = 0; i < _numEntries; i++) newEntries[i] = _entries[i];
      delete [] _entries;
      _entries  = newEntries;
      _capacity = newCapacity;
   }
   TRETURN_ON_ERROR(_indexOf.Put(fd, _numEntries));

   struct pollfd & p = _entries[_numEntries++];
   p.fd      = fd;
   p.events  = events;
   p.revents = 0;
   return B_NO_ERROR;
}

const struct pollfd * PollMultiplexerBackEnd::Record::Find(int fd) const
{
   const uint32 * idx = _indexOf.Get(fd);
   return idx ? &_entries[*idx] : nullptr;
}

int PollMultiplexerBackEnd::Record::WaitForEvents(uint64 timeoutMicros)
{
   if (_numEntries == 0)
   {
      (void) Snooze64(timeoutMicros);
      return 0;
   }

   struct timespec ts;
   struct timespec * pts = nullptr;
   if (timeoutMicros != TIME_FOREVER)
   {
      ts.tv_sec  = static_cast<time_t>(timeoutMicros / 1000000);
      ts.tv_nsec = static_cast<long>((timeoutMicros % 1000000) * 1000);
      pts = &ts;
   }

   const int ret = ppoll(_entries, _numEntries, pts, nullptr);
   if (ret < 0)
   {
      const int savedErrno = errno;
      for (uint32 i = 0; i < _numEntries; i++) _entries[i].revents = 0;
      errno = savedErrno;
      return (savedErrno == EINTR) ? 0 : -1;
   }

   int numReady = 0;
   for (uint32 i = 0; i < _numEntries; i++)
   {
      const struct pollfd & p = _entries[i];
      if ((IsEntryReady(p, MULTIPLEXER_SET_READ)) || (IsEntryReady(p, MULTIPLEXER_SET_WRITE)) || (IsEntryReady(p, MULTIPLEXER_SET_EXCEPTION))) numReady++;
   }
   return numReady;
}

status_t PollMultiplexerBackEnd::AddSocket(int fd, uint32 whichSet)
{
   if (whichSet >= NUM_MULTIPLEXER_SETS) return B_BAD_ARGUMENT;
   return _records[_curRecordIdx].Add(fd, POLL_EVENTS_OF_SET[whichSet]);
}

int PollMultiplexerBackEnd::WaitForEvents(uint64 timeoutMicros)
{
   const int ret = _records[_curRecordIdx].WaitForEvents(timeoutMicros);
   _curRecordIdx = 1 - _curRecordIdx;
   _records[_curRecordIdx].Reset();
   return ret;
}

bool PollMultiplexerBackEnd::IsReady(int fd, uint32 whichSet) const
{
   if (whichSet >= NUM_MULTIPLEXER_SETS) return false;
   const struct pollfd * p = _records[1 - _curRecordIdx].Find(fd);
   return (p != nullptr) && (IsEntryReady(*p, whichSet));
}

} // namespace tessel
