#ifndef TESSEL_UTIL_EPOLLMULTIPLEXERBACKEND_H
#define TESSEL_UTIL_EPOLLMULTIPLEXERBACKEND_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/IMultiplexerBackEnd.h"

struct epoll_event;

namespace tessel {

// Waits with epoll, which has no descriptor-number limit. Registrations are
// collected in a table (the kinds of one descriptor merged); a wait adds them
// all to the kernel's set, waits, and removes them again before it returns, so
// the kernel's set is empty between waits. That matters because the owners
// close descriptors without telling us: a registration left in the kernel
// could outlive its socket (a reused descriptor number would then go unwatched,
// or a file still open elsewhere would keep firing). The price is two
// epoll_ctl() calls per descriptor per wait; owners that kept registrations
// across waits and reported their closes would let this back end skip them.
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
   status_t EnsureEventCapacity(uint32 numEvents);

   int _epollFD;                        // -1 when it could not be made: every wait fails
   Hashtable<int, uint32> _pending;     // descriptor -> bits of the kinds registered for the next wait
   Hashtable<int, uint32> _results;     // descriptor -> bits of the kinds ready in the last wait
   struct epoll_event * _events;
   uint32 _eventsCapacity;
};

} // namespace tessel

#endif
