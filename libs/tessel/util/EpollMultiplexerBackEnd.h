#ifndef TESSEL_UTIL_EPOLLMULTIPLEXERBACKEND_H
#define TESSEL_UTIL_EPOLLMULTIPLEXERBACKEND_H

#include "tessel/util/IMultiplexerBackEnd.h"
#include "tessel/util/Queue.h"

struct epoll_event;

namespace tessel {

// Waits with epoll, which has no descriptor-number limit. The kernel's
// interest set is kept between waits: a wait compares what was registered
// for it with what the kernel already holds and calls epoll_ctl() only for
// the descriptors whose interest changed (added, changed kinds, or no longer
// registered), so an unchanged pass costs one epoll_wait().
//
// Owners close descriptors without telling us. Three guards keep that safe:
// - a descriptor closed through a Socket changes its close count
//   (GetDescriptorCloseEpoch()), so a number reused by another file is
//   registered afresh instead of being taken for the old one, and a number
//   whose count moved is never handed to epoll_ctl() on the old file's
//   behalf (it may belong to someone else by now);
// - every kernel entry carries the generation it was added with, and an
//   event whose generation is not the current one for its number (a file that
//   stays open elsewhere after its number was closed or reused) is never
//   reported; the kernel set is then rebuilt, which drops such leftovers;
// - a number the kernel no longer knows (closed without a Socket and reused)
//   is added again when its registration changes.
class EpollMultiplexerBackEnd : public IMultiplexerBackEnd
{
public:
   EpollMultiplexerBackEnd();
   virtual ~EpollMultiplexerBackEnd();

   EpollMultiplexerBackEnd(const EpollMultiplexerBackEnd &) = delete;
   EpollMultiplexerBackEnd & operator=(const EpollMultiplexerBackEnd &) = delete;

   virtual status_t AddSocket(int fd, uint32 whichSet) override;
   virtual int WaitForEvents(uint64 timeoutMicros) override;
   virtual bool IsReady(int fd, uint32 whichSet) const override;

private:
   // What we know of one descriptor number.
   struct Entry
   {
      uint32 _pendingBits;    // kinds registered for the next wait (valid when _pendingPass is current)
      uint32 _pendingPass;
      uint32 _kernelBits;     // kinds the kernel watches for it; 0 = not in the kernel's set
      uint32 _generation;     // tag of its kernel entry
      uint32 _closeEpoch;     // GetDescriptorCloseEpoch() when it was added
      uint32 _kernelIndex;    // its place in _kernelFDs
      uint32 _readyBits;      // kinds ready in the wait numbered _readyWait
      uint32 _readyWait;
   };

   status_t EnsureEntries(int fd);
   status_t EnsureEventCapacity(uint32 numEvents);
   status_t SyncWithKernel(int fd, Entry & e, uint32 & numImmediate);
   status_t AddToKernel(int fd, Entry & e);
   void RemoveFromKernel(int fd, Entry & e, bool tellKernel);
   void MarkReady(Entry & e, uint32 bits);
   status_t RebuildKernelSet();

   int _epollFD;                      // -1 when it could not be made: every wait fails
   Entry * _entries;                  // indexed by descriptor number
   uint32 _numEntries;
   Queue<int> _pendingFDs;            // descriptors registered for the next wait
   Queue<int> _kernelFDs;             // descriptors in the kernel's set
   uint32 _curPass;                   // number of the registrations being collected
   uint32 _lastWait;                  // number of the wait whose results are readable
   uint32 _nextGeneration;
   struct epoll_event * _events;
   uint32 _eventsCapacity;
};

} // namespace tessel

#endif
