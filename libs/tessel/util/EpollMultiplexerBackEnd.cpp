#include "tessel/util/EpollMultiplexerBackEnd.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/epoll.h>
#include <unistd.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/Socket.h"

namespace tessel {

namespace {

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

uint64 TagOf(int fd, uint32 generation) {return (static_cast<uint64>(generation) << 32) | static_cast<uint32>(fd);}

} // namespace

EpollMultiplexerBackEnd::EpollMultiplexerBackEnd()
   : _epollFD(epoll_create1(EPOLL_CLOEXEC))
   , _entries(nullptr)
   , _numEntries(0)
   , _curPass(1)
   , _lastWait(0)
   , _nextGeneration(1)
   , _events(nullptr)
   , _eventsCapacity(0)
{
   if (_epollFD < 0) LogTime(TESSEL_LOG_ERROR, "EpollMultiplexerBackEnd:  epoll_create1() failed [%s]\n", B_ERRNO.GetDescription());
}

EpollMultiplexerBackEnd::~EpollMultiplexerBackEnd()
{
   if (_epollFD >= 0) (void) close(_epollFD);
   delete [] _entries;
   delete [] _events;
}

status_t EpollMultiplexerBackEnd::EnsureEntries(int fd)
{
   const uint32 needed = static_cast<uint32>(fd) + 1;
   if (needed <= _numEntries) return B_NO_ERROR;

   uint32 newCount = (_numEntries < 64) ? 64 : _numEntries;
   while (newCount < needed) newCount = (newCount > 0x7FFFFFFF) ? needed : (newCount * 2);

   Entry * newEntries = new (std::nothrow) Entry[newCount];
   if (newEntries == nullptr) TRETURN_OUT_OF_MEMORY;
   if (_numEntries > 0) memcpy(newEntries, _entries, _numEntries * sizeof(Entry));
   memset(newEntries + _numEntries, 0, (newCount - _numEntries) * sizeof(Entry));
   delete [] _entries;
   _entries = newEntries;
   _numEntries = newCount;
   return B_NO_ERROR;
}

status_t EpollMultiplexerBackEnd::AddSocket(int fd, uint32 whichSet)
{
   if (whichSet >= NUM_MULTIPLEXER_SETS) return B_BAD_ARGUMENT;
   TRETURN_ON_ERROR(EnsureEntries(fd));

   Entry & e = _entries[fd];
   if (e._pendingPass != _curPass)
   {
      if (_pendingFDs.AddTail(fd) == nullptr) TRETURN_OUT_OF_MEMORY;
      e._pendingPass = _curPass;
      e._pendingBits = 0;
   }
   e._pendingBits |= (1u << whichSet);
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

void EpollMultiplexerBackEnd::MarkReady(Entry & e, uint32 bits)
{
   if (e._readyWait == _lastWait) e._readyBits |= bits;
   else
   {
      e._readyWait = _lastWait;
      e._readyBits = bits;
   }
}

status_t EpollMultiplexerBackEnd::AddToKernel(int fd, Entry & e)
{
   struct epoll_event ev;
   ev.events   = EpollEventsOf(e._pendingBits);
   ev.data.u64 = TagOf(fd, _nextGeneration);
   if (epoll_ctl(_epollFD, EPOLL_CTL_ADD, fd, &ev) != 0)
   {
      // Still in the set although we let it go (we skip removing numbers
      // whose close count moved, and a count is shared by several numbers):
      // take the entry over with the new tag.
      if ((errno != EEXIST) || (epoll_ctl(_epollFD, EPOLL_CTL_MOD, fd, &ev) != 0)) return B_ERRNO;
   }

   if (_kernelFDs.AddTail(fd) == nullptr)
   {
      (void) epoll_ctl(_epollFD, EPOLL_CTL_DEL, fd, nullptr);
      TRETURN_OUT_OF_MEMORY;
   }
   e._kernelBits  = e._pendingBits;
   e._generation  = _nextGeneration++;
   e._closeEpoch  = GetDescriptorCloseEpoch(fd);
   e._kernelIndex = _kernelFDs.GetNumItems() - 1;
   return B_NO_ERROR;
}

void EpollMultiplexerBackEnd::RemoveFromKernel(int fd, Entry & e, bool tellKernel)
{
   // A closed descriptor left the set by itself; a reused number names a file
   // the set never held. Either way the call fails harmlessly.
   if (tellKernel) (void) epoll_ctl(_epollFD, EPOLL_CTL_DEL, fd, nullptr);

   const uint32 idx  = e._kernelIndex;
   const uint32 last = _kernelFDs.GetNumItems() - 1;
   if (idx != last)
   {
      const int movedFD = _kernelFDs[last];
      _kernelFDs[idx] = movedFD;
      _entries[movedFD]._kernelIndex = idx;
   }
   (void) _kernelFDs.RemoveTail();
   e._kernelBits = 0;
}

// Brings the kernel's entry for (fd) in line with its registration for this wait.
status_t EpollMultiplexerBackEnd::SyncWithKernel(int fd, Entry & e, uint32 & numImmediate)
{
   // Closed through its Socket since we added it: the number may name another
   // file now, which must not be touched; the kernel dropped the old entry
   // with its file (or a leftover event will make us rebuild the set).
   if ((e._kernelBits != 0) && (e._closeEpoch != GetDescriptorCloseEpoch(fd))) RemoveFromKernel(fd, e, false);

   if (e._kernelBits == e._pendingBits) return B_NO_ERROR;

   int err = 0;
   if (e._kernelBits != 0)
   {
      struct epoll_event ev;
      ev.events   = EpollEventsOf(e._pendingBits);
      ev.data.u64 = TagOf(fd, e._generation);
      if (epoll_ctl(_epollFD, EPOLL_CTL_MOD, fd, &ev) == 0)
      {
         e._kernelBits = e._pendingBits;
         return B_NO_ERROR;
      }
      err = errno;
      RemoveFromKernel(fd, e, err != ENOENT);   // ENOENT: closed and reused behind our back
      if ((err == ENOENT) && (AddToKernel(fd, e).IsOK())) return B_NO_ERROR;
      if (err == ENOENT) err = errno;
   }
   else if (AddToKernel(fd, e).IsOK()) return B_NO_ERROR;
   else err = errno;

   if ((err == EBADF) || (err == EPERM))
   {
      // Not open, or a kind of file epoll cannot watch (a regular file, for
      // which select() reports ready at once): ready for what it was registered for.
      MarkReady(e, e._pendingBits);
      numImmediate++;
      return B_NO_ERROR;
   }
   errno = err;
   return B_ERRNO;
}

status_t EpollMultiplexerBackEnd::RebuildKernelSet()
{
   const int newFD = epoll_create1(EPOLL_CLOEXEC);
   if (newFD < 0) return B_ERRNO;
   (void) close(_epollFD);
   _epollFD = newFD;
   for (uint32 i = 0; i < _kernelFDs.GetNumItems(); i++) _entries[_kernelFDs[i]]._kernelBits = 0;
   _kernelFDs.Clear();
   return B_NO_ERROR;
}

int EpollMultiplexerBackEnd::WaitForEvents(uint64 timeoutMicros)
{
   const uint32 thisPass = _curPass;
   _curPass = (_curPass == 0xFFFFFFFF) ? 1 : (_curPass + 1);   // later registrations are for the next wait
   _lastWait = thisPass;

   Queue<int> pending;
   pending.SwapContents(_pendingFDs);

   int ret = 0;
   uint32 numImmediate = 0;
   if (_epollFD < 0) ret = -1;
   else
   {
      // Unregistered since the last wait: out of the kernel's set.
      for (uint32 i = _kernelFDs.GetNumItems(); i > 0; i--)
      {
         const int fd = _kernelFDs[i - 1];
         Entry & e = _entries[fd];
         if (e._pendingPass != thisPass) RemoveFromKernel(fd, e, e._closeEpoch == GetDescriptorCloseEpoch(fd));
      }
      for (uint32 i = 0; i < pending.GetNumItems(); i++)
      {
         const int fd = pending[i];
         if (SyncWithKernel(fd, _entries[fd], numImmediate).IsError()) {ret = -1; break;}
      }
      if ((ret == 0) && (EnsureEventCapacity((_kernelFDs.GetNumItems() > 0) ? _kernelFDs.GetNumItems() : 1).IsError())) ret = -1;
   }

   if ((ret == 0) && (_kernelFDs.IsEmpty()) && (numImmediate == 0)) (void) Snooze64(timeoutMicros);
   else if ((ret == 0) && (_kernelFDs.HasItems()))
   {
      // Descriptors already known to be ready must not wait for the others.
      struct timespec ts;
      const struct timespec * pts = nullptr;
      if ((timeoutMicros != TIME_FOREVER) || (numImmediate > 0))
      {
         const uint64 t = (numImmediate > 0) ? 0 : timeoutMicros;
         ts.tv_sec  = static_cast<time_t>(t / 1000000);
         ts.tv_nsec = static_cast<long>((t % 1000000) * 1000);
         pts = &ts;
      }

      const int numEvents = epoll_pwait2(_epollFD, _events, static_cast<int>(_eventsCapacity), pts, nullptr);
      if (numEvents < 0) ret = (errno == EINTR) ? 0 : -1;

      bool sawLeftover = false;
      for (int i = 0; i < numEvents; i++)
      {
         const int fd = static_cast<int>(static_cast<uint32>(_events[i].data.u64));
         const uint32 generation = static_cast<uint32>(_events[i].data.u64 >> 32);
         Entry * e = ((fd >= 0) && (static_cast<uint32>(fd) < _numEntries)) ? &_entries[fd] : nullptr;
         if ((e == nullptr) || (e->_kernelBits == 0) || (e->_generation != generation)) {sawLeftover = true; continue;}

         const uint32 ready = ReadySetBitsOf(_events[i].events, e->_kernelBits);
         if (ready != 0) MarkReady(*e, ready);
      }

      // An entry of a file whose number is no longer ours would fire at every
      // wait; a fresh set drops it, and the next wait adds the live ones again.
      if ((sawLeftover) && (RebuildKernelSet().IsError())) ret = -1;
   }

   if (ret < 0)
   {
      // Queue::Clear() touches no system call, so errno still tells the caller why.
      _lastWait = 0;   // nothing reads as ready
      pending.Clear();
      _pendingFDs.SwapContents(pending);
      return -1;
   }

   int numReady = 0;
   for (uint32 i = 0; i < pending.GetNumItems(); i++)
   {
      const Entry & e = _entries[pending[i]];
      if ((e._readyWait == thisPass) && (e._readyBits != 0)) numReady++;
   }

   // The emptied queue keeps its storage for the next pass's registrations.
   pending.Clear();
   _pendingFDs.SwapContents(pending);
   return numReady;
}

bool EpollMultiplexerBackEnd::IsReady(int fd, uint32 whichSet) const
{
   if ((whichSet >= NUM_MULTIPLEXER_SETS) || (static_cast<uint32>(fd) >= _numEntries) || (_lastWait == 0)) return false;
   const Entry & e = _entries[fd];
   return (e._readyWait == _lastWait) && ((e._readyBits & (1u << whichSet)) != 0);
}

} // namespace tessel
