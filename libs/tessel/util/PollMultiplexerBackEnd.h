#ifndef TESSEL_UTIL_POLLMULTIPLEXERBACKEND_H
#define TESSEL_UTIL_POLLMULTIPLEXERBACKEND_H

#include <poll.h>

#include "tessel/util/Hashtable.h"
#include "tessel/util/IMultiplexerBackEnd.h"

namespace tessel {

// Waits with ppoll(), which has no descriptor-number limit. Two records take
// turns as with select: each holds one pollfd per registered descriptor (the
// kinds of one descriptor merged into one entry) and a table from descriptor
// to entry, so registering and querying cost O(1) and a wait O(n). The
// records keep their storage between passes.
class PollMultiplexerBackEnd : public IMultiplexerBackEnd
{
public:
   PollMultiplexerBackEnd() : _curRecordIdx(0) {/* empty */}

   virtual status_t AddSocket(int fd, uint32 whichSet) override;
   virtual int WaitForEvents(uint64 timeoutMicros) override;
   virtual bool IsReady(int fd, uint32 whichSet) const override;

private:
   class Record
   {
   public:
      Record() : _entries(nullptr), _numEntries(0), _capacity(0) {/* empty */}
      ~Record() {delete [] _entries;}

      Record(const Record &) = delete;
      Record & operator=(const Record &) = delete;

      void Reset() {_numEntries = 0; _indexOf.Clear();}
      status_t Add(int fd, short events);
      const struct pollfd * Find(int fd) const;
      int WaitForEvents(uint64 timeoutMicros);

   private:
      struct pollfd * _entries;
      uint32 _numEntries;
      uint32 _capacity;
      Hashtable<int, uint32> _indexOf;
   };

   Record _records[2];
   uint32 _curRecordIdx;   // the record that collects registrations
};

} // namespace tessel

#endif
