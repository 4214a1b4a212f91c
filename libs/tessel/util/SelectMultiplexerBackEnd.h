#ifndef TESSEL_UTIL_SELECTMULTIPLEXERBACKEND_H
#define TESSEL_UTIL_SELECTMULTIPLEXERBACKEND_H

#include <sys/select.h>

#include "tessel/util/IMultiplexerBackEnd.h"

namespace tessel {

// Waits with select(). Two descriptor-set records take turns: one collects
// the registrations for the next wait while the other keeps the results of
// the last one, so nothing is copied between passes. The system's sets hold
// descriptors 0 to FD_SETSIZE - 1 (1023) only; larger ones are refused.
class SelectMultiplexerBackEnd : public IMultiplexerBackEnd
{
public:
   SelectMultiplexerBackEnd() : _curStateIdx(0) {/* empty */}

   virtual status_t AddSocket(int fd, uint32 whichSet) override;
   virtual int WaitForEvents(uint64 timeoutMicros) override;
   virtual bool IsReady(int fd, uint32 whichSet) const override;

private:
   // One record: for each kind, its set and its highest descriptor (-1: none).
   class FDState
   {
   public:
      FDState() {Reset();}

      void Reset();
      void Add(int fd, uint32 whichSet);
      bool IsSet(int fd, uint32 whichSet) const;

      // Waits on this record's sets; select() marks the ready descriptors in place.
      int WaitForEvents(uint64 timeoutMicros);

   private:
      int _maxFD[NUM_MULTIPLEXER_SETS];
      fd_set _fdSets[NUM_MULTIPLEXER_SETS];
   };

   FDState _fdStates[2];
   uint32 _curStateIdx;   // the record that collects registrations
};

} // namespace tessel

#endif
