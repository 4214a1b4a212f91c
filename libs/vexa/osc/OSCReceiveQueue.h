#ifndef VEXA_OSC_OSCRECEIVEQUEUE_H
#define VEXA_OSC_OSCRECEIVEQUEUE_H

// The receive side of OSC: turns received packets into method calls at the
// times their bundles ask for.
//
// A session owns one receive state. It accepts every received packet with
// OSCAcceptPacket() (which runs whatever is already due), wakes up at
// OSCGetNextEventTime() and then calls OSCInvokeMessagesThatAreReady() with
// OSCTT_CurrentTime(). Bundles are unpacked only when due, so their nested
// bundles and messages enter the queue at that moment; messages are
// dispatched through an address-space container and its matching methods
// called. Addresses that match no method are counted and reported at most
// every five seconds.
//
// Nothing is copied: queued items point into the reference-counted packet
// buffer. The queue is unsorted and searched linearly for the earliest item,
// which is cheap because items run as soon as they are due and because the
// queue is bounded: a packet is refused when its sender already has
// OSC_DEFAULT_MAX_QUEUED_ITEMS_PER_CLIENT items waiting or the queue holds
// OSC_DEFAULT_MAX_QUEUED_ITEMS, and a bundle due more than
// OSC_DEFAULT_TIME_TAG_HORIZON_SECONDS after the current time is dropped.
//
// A receive state belongs to its owner's event loop and locks nothing.

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/osc/OSCAddressSpace.h"
#include "vexa/osc/OSCControlNameAliases.h"
#include "vexa/osc/OSCPacketBuffer.h"
#include "vexa/osc/OSCTimeTag.h"

namespace vexa {

constexpr tessel::uint32 OSC_DEFAULT_MAX_QUEUED_ITEMS_PER_CLIENT = 256;
constexpr tessel::uint32 OSC_DEFAULT_MAX_QUEUED_ITEMS = 4096;
constexpr tessel::uint32 OSC_DEFAULT_TIME_TAG_HORIZON_SECONDS = 3600;

// Distinct unknown addresses counted between two reports; later ones are not counted.
constexpr tessel::uint32 OSC_MAX_UNKNOWN_PATTERNS_COUNTED = 256;

// Microseconds between two reports of unknown addresses.
constexpr tessel::uint64 OSC_UNKNOWN_PATTERN_REPORT_INTERVAL = 5000000;

// One pending bundle or message; pooled. It points into its packet's buffer.
class OSCQueuedData : public tessel::RefCountable
{
public:
   OSCQueuedData() {Clear();}
   OSCQueuedData(const OSCQueuedData & rhs) : tessel::RefCountable() {*this = rhs;}
   OSCQueuedData & operator=(const OSCQueuedData & rhs);

   OSCTimeTag _timeTag;                  // when the item is due
   OSCPacketBufferRef _packet;           // keeps the bytes alive
   tessel::int32 _isBundle;
   const tessel::uint8 * _elements;      // bundles: the bytes after the 16-byte header
   tessel::int32 _numElementBytes;
   const tessel::uint8 * _message;       // messages: the address onward
   tessel::int32 _numMessageBytes;
   const tessel::uint8 * _args;          // messages: type tags and arguments, once parsed
   tessel::int32 _numArgBytes;
   OSCCallbackListRef _callbacks;
   bool _parsed;
   tessel::String _expandedAddress;      // after alias expansion; empty when unchanged

private:
   void Clear();
};

typedef tessel::Ref<OSCQueuedData> OSCQueuedDataRef;

// The process-wide pool of queued items.
tessel::ObjectPool<OSCQueuedData> & GetOSCQueuedDataPool();

// The receive state of one session.
struct OSCReceiveState
{
   OSCReceiveState();

   tessel::Queue<OSCQueuedDataRef> _pending;                        // in arrival order, not sorted
   OSCTimeTag _lastInvocationTime;                                  // 1 at creation
   tessel::uint64 _lastUnknownPatternReport;                        // run-time clock, microseconds
   tessel::Hashtable<tessel::String, tessel::uint32> _unknownPatternCounts;
   OSCControlNameAliases _aliases;

   // Limits on what strangers can make us hold (settings of the session).
   tessel::uint32 _maxQueuedItemsPerClient;
   tessel::uint32 _maxQueuedItems;
   tessel::uint32 _timeTagHorizonSeconds;

   // The monotonic microsecond clock used for the report interval.
   tessel::uint64 (*_runTimeClock)();
};

// A new, empty state; null (logged) when memory runs out.
OSCReceiveState * AllocateOSCReceiveState();

// Releases the state, its tables and its queued items; null is accepted.
void FreeOSCReceiveState(OSCReceiveState * state);

// Queues a received packet and runs whatever is due. A packet whose size is
// not a multiple of 4, or whose sender or the queue is at its limit, is
// logged and dropped.
void OSCAcceptPacket(OSCReceiveState * state, const OSCContainer & container, const OSCPacketBufferRef & packet);

// Runs the items due at the earliest pending time, if that time is not after
// (now). True when more items are due and the caller should call again.
bool OSCInvokeMessagesThatAreReady(OSCReceiveState * state, const OSCContainer & container, OSCTimeTag now);

// Calls OSCInvokeMessagesThatAreReady() until it returns false.
bool OSCInvokeAllMessagesThatAreReady(OSCReceiveState * state, const OSCContainer & container, OSCTimeTag now);

// The earliest time tag in the queue; all ones when it is empty.
OSCTimeTag OSCGetNextEventTime(const OSCReceiveState * state);

// The process-wide switch for the unknown-pattern warnings (on at start).
void SetOSCUnknownPatternWarningsEnabled(bool enabled);
bool GetOSCUnknownPatternWarningsEnabled();

// Writes "Fatal error: ", the text and a newline to standard error and ends
// the process. For broken internal invariants only.
[[noreturn]] void fatal_error(const char * fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace vexa

#endif
