#include "tessel/util/EpollMultiplexerBackEnd.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <sys/epoll.h>
#include <unistd.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"

namespace tessel {

namespace {

// Marks a pending entry whose descriptor is in the kernel's set during a wait.
constexpr uint32 ADDED_TO_KERNEL_BIT = 0x80000000;

uint32 EpollEventsOf(uint32 setBits)
{
   uint32 events = 0;
   if (setBits & (1u << MULTIPLEXER_SET_READ))      events |= EPOLLIN;
   if (setBits & (1u << MULTIPLEXER_SET_WRITE))     events |= EPOLLOUT;
   if (setBits & (1u << MULTIPLEXER_SET_EXCEPTION)) events |= EPOLLPRI;
   return events;
}

// As select() does, a hang-up or an error makes a socket readable and
// writable, so its owner finds out by trying.
uint32 ReadySetBitsOf(uint32 events, uint32 registeredBits)
{
   uint32 ready = 0;
   if (events & (EPOLLIN | EPOLLHUP | EPOLLERR))  ready |= (1u << MULTIPLEXER_SET_READ);
   if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) ready |= (1u << MULTIPLEXER_SET_WRITE);
   if (events & EPOLLPRI)                         ready |= (1u << MULTIPLEXER_SET_EXCEPTION);
   return ready & registeredBits;
}

} // namespace

EpollMultiplexerBackEnd::EpollMultiplexerBackEnd()
   : _epollFD(epoll_create1(EPOLL_CLOEXEC))
   , _events(nullptr)
   , _eventsCapacity(0)
{
   if (_epollFD < 0) LogTime(TESSEL_LOG_ERROR, "EpollMultiplexerBackEnd:  epoll_create1() failed [%s]\n", B_ERRNO.GetDescription());
}

EpollMultiplexerBackEnd::~EpollMultiplexerBackEnd()
{
   if (_epollFD >= 0) (void) close(_epollFD);
   delete [] _events;
}

status_t EpollMultiplexerBackEnd::AddSocket(int fd, uint32 whichSet)
{
   if (whichSet >= NUM_MULTIPLEXER_SETS) return B_BAD_ARGUMENT;
   uint32 * bits = _pending.GetOrPut(fd, 0);
   if (bits == nullptr) return B_OUT_OF_MEMORY;
   *bits |= (1u << whichSet);
   return B_NO_ERROR;
}

status_t EpollMultiplexerBackEnd::EnsureEventCapacity(uint32 numEvents)
{
   if (numEvents <= _eventsCapacity) return B_NO_ERROR;
   struct epoll_event * newEvents = new (std::nothrow) struct epoll_event[numEvents];
   if (newEvents == nullptr) TRETURN_OUT_OF_MEMORY;
   delete [] _events;
   _events = newEvents;
   _eventsCapacity = numEvents;
   return B_NO_ERROR;
}

int EpollMultiplexerBackEnd::WaitForEvents(uint64 timeoutMicros)
{
   _results.Clear();

   if (_pending.IsEmpty())
   {
      (void) Snooze64(timeoutMicros);
      return 0;
   }
   if ((_epollFD < 0) || (EnsureEventCapacity(_pending.GetNumItems()).IsError()))
   {
      _pending.Clear();
      return -1;
   }

   int ret = 0;
   uint32 numAdded = 0;
   for (HashtableIterator<int, uint32, DefaultHashFunctor<int> > iter(_pending); iter.HasData(); iter++)
   {
      struct epoll_event ev;
      ev.events  = EpollEventsOf(iter.GetValue());
      ev.data.u64 = 0;
      ev.data.fd = iter.GetKey();
      if (epoll_ctl(_epollFD, EPOLL_CTL_ADD, iter.GetKey(), &ev) == 0)
      {
         iter.GetValue() |= ADDED_TO_KERNEL_BIT;
         numAdded++;
      }
      else if ((errno == EBADF) || (errno == EPERM))
      {
         // Not open, or a kind of file epoll cannot watch (a regular file, for
         // which select() reports ready at once): ready for what it was registered for.
         if (_results.Put(iter.GetKey(), iter.GetValue()).IsError()) {ret = -1; break;}
      }
      else {ret = -1; break;}
   }

   if ((ret == 0) && (numAdded > 0))
   {
      // Descriptors already known to be ready must not wait for the others.
      struct timespec ts;
      const struct timespec * pts = nullptr;
      if ((timeoutMicros != TIME_FOREVER) || (_results.HasItems()))
      {
         const uint64 t = _results.HasItems() ? 0 : timeoutMicros;
         ts.tv_sec  = static_cast<time_t>(t / 1000000);
         ts.tv_nsec = static_cast<long>((t % 1000000) * 1000);
         pts = &ts;
      }

      const int numEvents = epoll_pwait2(_epollFD, _events, static_cast<int>(numAdded), pts, nullptr);
      if (numEvents < 0) ret = (errno == EINTR) ? 0 : -1;
      for (int i = 0; i < numEvents; i++)
      {
         const uint32 * registered = _pending.Get(_events[i].data.fd);
         const uint32 ready = registered ? ReadySetBitsOf(_events[i].events, *registered) : 0;
         if ((ready != 0) && (_results.Put(_events[i].data.fd, ready).IsError())) ret = -1;
      }
   }

   const int savedErrno = errno;
   for (HashtableIterator<int, uint32, DefaultHashFunctor<int> > iter(_pending); iter.HasData(); iter++)
   {
      if (iter.GetValue() & ADDED_TO_KERNEL_BIT) (void) epoll_ctl(_epollFD, EPOLL_CTL_DEL, iter.GetKey(), nullptr);
   }
   _pending.Clear();
   errno = savedErrno;

   if (ret < 0) {_results.Clear(); return -1;}
   if ((ret == 0) && (_results.IsEmpty())) return 0;
   return static_cast<int>(_results.GetNumItems());
}

bool EpollMultiplexerBackEnd::IsReady(int fd, uint32 whichSet) const
{
   if (whichSet >= NUM_MULTIPLEXER_SETS) return false;
   const uint32 * ready = _results.Get(fd);
   return (ready != nullptr) && ((*ready & (1u << whichSet)) != 0);
}

} // namespace tessel
