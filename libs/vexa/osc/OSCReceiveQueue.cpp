#include "vexa/osc/OSCReceiveQueue.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCPaddedString.h"

using namespace tessel;

namespace vexa {

namespace {

bool _unknownPatternWarningsEnabled = true;

bool IsBundle(const uint8 * data, uint32 numBytes) {return (numBytes >= 8) && (memcmp(data, "#bundle", 8) == 0);}

// The index of the earliest item (the first queued among equal tags), or -1.
int32 FindEarliest(const OSCReceiveState * state)
{
   int32 ret = -1;
   for (uint32 i = 0; i < state->_pending.GetNumItems(); i++)
   {
      if ((ret < 0) || (state->_pending[i]->_timeTag < state->_pending[static_cast<uint32>(ret)]->_timeTag)) ret = static_cast<int32>(i);
   }
   return ret;
}

OSCQueuedDataRef RemoveEarliest(OSCReceiveState * state)
{
   const int32 idx = FindEarliest(state);
   if (idx < 0) fatal_error("OSCQueueRemoveEarliest: empty queue");
   OSCQueuedDataRef ret = state->_pending[static_cast<uint32>(idx)];
   (void) state->_pending.RemoveItemAt(static_cast<uint32>(idx));
   return ret;
}

void InsertBundleOrMessage(OSCReceiveState * state, const uint8 * data, uint32 numBytes, const OSCPacketBufferRef & packet, OSCTimeTag enclosingTimeTag)
{
   const bool isBundle = IsBundle(data, numBytes);
   if ((isBundle) && (numBytes < 16))
   {
      LogTime(TESSEL_LOG_ERROR, "Bundle message too small (%d bytes) for time tag.\n", static_cast<int32>(numBytes));
      return;
   }

   OSCQueuedDataRef item(GetOSCQueuedDataPool().ObtainObject());
   if (!item)
   {
      TWARN_OUT_OF_MEMORY;
      LogTime(TESSEL_LOG_ERROR, "Not enough memory for queued data!\n");
      return;
   }
   item->_packet = packet;

   if (isBundle)
   {
      const OSCTimeTag tt = ReadOSCUint64(data + 8);
      if ((tt != 0) && (tt != 1))
      {
         if (tt < enclosingTimeTag)
         {
            LogTime(TESSEL_LOG_ERROR, "Time tag of sub-bundle (%llu) is before time tag of enclosing bundle (%llu).\n", static_cast<unsigned long long>(tt), static_cast<unsigned long long>(enclosingTimeTag));
            return;
         }

         // A bundle due far in the future would hold its packet buffer (and a
         // place in the queue) until then.
         const OSCTimeTag horizon = OSCTT_PlusSeconds(OSCTT_CurrentTime(), static_cast<float>(state->_timeTagHorizonSeconds));
         if (tt > horizon)
         {
            LogTime(TESSEL_LOG_ERROR, "Time tag of bundle from %s (%llu) is more than %u seconds ahead; bundle dropped.\n", packet->GetClientKey().ToString().Cstr(), static_cast<unsigned long long>(tt), state->_timeTagHorizonSeconds);
            return;
         }
      }
      item->_timeTag = tt;
      item->_isBundle = 1;
      item->_elements = data + 16;
      item->_numElementBytes = static_cast<int32>(numBytes - 16);
   }
   else
   {
      item->_timeTag = enclosingTimeTag;
      item->_isBundle = 0;
      item->_message = data;
      item->_numMessageBytes = static_cast<int32>(numBytes);

      const String address(reinterpret_cast<const char *>(data), numBytes);
      if (state->_aliases.HasAliases())
      {
         item->_expandedAddress = address;
         if (ApplyOSCControlNameAliasesToAddress(state->_aliases, item->_expandedAddress) == false) return;
         if (item->_expandedAddress == address) item->_expandedAddress.Clear();
      }
      else if (address == "/null") return;
   }

   if (state->_pending.AddTail(item) == nullptr)
   {
      TWARN_OUT_OF_MEMORY;
      LogTime(TESSEL_LOG_ERROR, "Not enough memory for queued data!\n");
   }
}

void ParseBundle(OSCReceiveState * state, const OSCQueuedData & item)
{
   const uint8 * pos = item._elements;
   int64 left = item._numElementBytes;
   while (left >= 4)
   {
      const int32 size = static_cast<int32>(ReadOSCUint32(pos));
      if ((size % 4) != 0)
      {
         LogTime(TESSEL_LOG_ERROR, "Bad size count %d in bundle (not a multiple of 4).\n", size);
         return;
      }
      if ((size < 0) || (size > left - 4))
      {
         LogTime(TESSEL_LOG_ERROR, "Bad size count %d in bundle (only %d bytes left in entire bundle).\n", size, static_cast<int32>(left - 4));
         return;
      }
      InsertBundleOrMessage(state, pos + 4, static_cast<uint32>(size), item._packet, item._timeTag);
      pos  += 4 + size;
      left -= 4 + size;
   }
}

void CountUnknownPattern(OSCReceiveState * state, const char * address)
{
   const String key(address);
   uint32 * count = state->_unknownPatternCounts.Get(key);
   if (count) (*count)++;
   else if (state->_unknownPatternCounts.GetNumItems() < OSC_MAX_UNKNOWN_PATTERNS_COUNTED) (void) state->_unknownPatternCounts.Put(key, 1);

   const uint64 now = state->_runTimeClock();
   if (now - state->_lastUnknownPatternReport >= OSC_UNKNOWN_PATTERN_REPORT_INTERVAL)
   {
      if (_unknownPatternWarningsEnabled)
      {
         for (HashtableIterator<String, uint32> iter(state->_unknownPatternCounts, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
         {
            if (iter.GetKey() != "/interface") LogTime(TESSEL_LOG_WARNING, "Message pattern \"%s\" did not correspond to any address in the OSC subsystem (%u instances of this error).\n", iter.GetKey().Cstr(), iter.GetValue());
         }
      }
      state->_unknownPatternCounts.Clear();
      state->_lastUnknownPatternReport = now;
   }
}

void ParseAndRunMessage(OSCReceiveState * state, const OSCContainer & container, OSCQueuedData & item)
{
   const char * begin = reinterpret_cast<const char *>(item._message);
   const char * end = begin + item._numMessageBytes;
   const char * error = "";
   const char * args = OSCDataAfterAlignedString(begin, end, &error);
   if (args == nullptr)
   {
      LogTime(TESSEL_LOG_ERROR, "Bad message name string: %s\n", error);
      return;
   }
   item._args = reinterpret_cast<const uint8 *>(args);
   item._numArgBytes = static_cast<int32>(end - args);
   item._parsed = true;

   const char * address = item._expandedAddress.HasChars() ? item._expandedAddress.Cstr() : begin;
   item._callbacks = container.DispatchMessage(address);
   if (!item._callbacks)
   {
      CountUnknownPattern(state, address);
      return;
   }

   const OSCClientKey & client = item._packet->GetClientKey();
   const String & text = item._packet->GetText();
   for (const OSCCallbackList * n = item._callbacks.GetObjectPointer(); n; n = n->_next.GetObjectPointer())
   {
      n->_callback(reinterpret_cast<OSCGenericFunction>(n->_callback), n->_context, item._numArgBytes, item._args, client, text);
   }
}

uint32 CountItemsFrom(const OSCReceiveState * state, const OSCClientKey & client)
{
   uint32 ret = 0;
   for (uint32 i = 0; i < state->_pending.GetNumItems(); i++) if (state->_pending[i]->_packet->GetClientKey() == client) ret++;
   return ret;
}

} // namespace

void OSCQueuedData::Clear()
{
   _timeTag = 1;
   _isBundle = 0;
   _elements = nullptr;
   _numElementBytes = 0;
   _message = nullptr;
   _numMessageBytes = 0;
   _args = nullptr;
   _numArgBytes = 0;
   _parsed = false;
}

OSCQueuedData & OSCQueuedData::operator=(const OSCQueuedData & rhs)
{
   if (this != &rhs)
   {
      _timeTag         = rhs._timeTag;
      _packet          = rhs._packet;
      _isBundle        = rhs._isBundle;
      _elements        = rhs._elements;
      _numElementBytes = rhs._numElementBytes;
      _message         = rhs._message;
      _numMessageBytes = rhs._numMessageBytes;
      _args            = rhs._args;
      _numArgBytes     = rhs._numArgBytes;
      _callbacks       = rhs._callbacks;
      _parsed          = rhs._parsed;
      _expandedAddress = rhs._expandedAddress;
   }
   return *this;
}

ObjectPool<OSCQueuedData> & GetOSCQueuedDataPool()
{
   static ObjectPool<OSCQueuedData> _pool;
   return _pool;
}

OSCReceiveState::OSCReceiveState()
   : _lastInvocationTime(OSCTT_Immediately())
   , _lastUnknownPatternReport(0)
   , _maxQueuedItemsPerClient(OSC_DEFAULT_MAX_QUEUED_ITEMS_PER_CLIENT)
   , _maxQueuedItems(OSC_DEFAULT_MAX_QUEUED_ITEMS)
   , _timeTagHorizonSeconds(OSC_DEFAULT_TIME_TAG_HORIZON_SECONDS)
   , _runTimeClock(GetRunTime64)
{
   // empty
}

OSCReceiveState * AllocateOSCReceiveState()
{
   OSCReceiveState * ret = new (std::nothrow) OSCReceiveState;
   if (ret == nullptr) TWARN_OUT_OF_MEMORY;
   return ret;
}

void FreeOSCReceiveState(OSCReceiveState * state)
{
   delete state;
}

void OSCAcceptPacket(OSCReceiveState * state, const OSCContainer & container, const OSCPacketBufferRef & packet)
{
   if (!packet) return;
   const uint32 numBytes = packet->GetNumBytes();
   if ((numBytes % 4) != 0)
   {
      LogTime(TESSEL_LOG_ERROR, "OSC packet size (%d bytes) not a multiple of 4.\n", static_cast<int32>(numBytes));
      return;
   }
   if ((state->_pending.GetNumItems() >= state->_maxQueuedItems) || (CountItemsFrom(state, packet->GetClientKey()) >= state->_maxQueuedItemsPerClient))
   {
      LogTime(TESSEL_LOG_ERROR, "OSC packet from %s dropped: too many bundles are waiting.\n", packet->GetClientKey().ToString().Cstr());
      return;
   }

   InsertBundleOrMessage(state, packet->GetData(), numBytes, packet, OSCTT_Immediately());
   while (OSCInvokeMessagesThatAreReady(state, container, state->_lastInvocationTime)) {/* empty */}
}

bool OSCInvokeMessagesThatAreReady(OSCReceiveState * state, const OSCContainer & container, OSCTimeTag now)
{
   state->_lastInvocationTime = now;

   int32 idx = FindEarliest(state);
   if (idx < 0) return false;
   const OSCTimeTag earliest = state->_pending[static_cast<uint32>(idx)]->_timeTag;
   if (earliest > now) return false;

   while (true)
   {
      idx = FindEarliest(state);
      if (idx < 0) return false;
      const OSCTimeTag smallest = state->_pending[static_cast<uint32>(idx)]->_timeTag;
      if (smallest != earliest) return (smallest <= now);

      const OSCQueuedDataRef item = RemoveEarliest(state);
      if (item->_isBundle) ParseBundle(state, *item);
                      else ParseAndRunMessage(state, container, *item);
   }
}

bool OSCInvokeAllMessagesThatAreReady(OSCReceiveState * state, const OSCContainer & container, OSCTimeTag now)
{
   while (OSCInvokeMessagesThatAreReady(state, container, now)) {/* empty */}
   return false;
}

OSCTimeTag OSCGetNextEventTime(const OSCReceiveState * state)
{
   const int32 idx = FindEarliest(state);
   return (idx < 0) ? OSCTT_BiggestPossibleTimeTag() : state->_pending[static_cast<uint32>(idx)]->_timeTag;
}

void SetOSCUnknownPatternWarningsEnabled(bool enabled)
{
   if (enabled != _unknownPatternWarningsEnabled)
   {
      _unknownPatternWarningsEnabled = enabled;
      LogTime(TESSEL_LOG_INFO, "%s generation of warnings about unknown OSC control patterns.\n", enabled ? "Enabling" : "Disabling");
   }
}

bool GetOSCUnknownPatternWarningsEnabled() {return _unknownPatternWarningsEnabled;}

void fatal_error(const char * fmt, ...)
{
   fputs("Fatal error: ", stderr);
   va_list args;
   va_start(args, fmt);
   vfprintf(stderr, fmt, args);
   va_end(args);
   fputs("\n", stderr);
   exit(-321);
}

} // namespace vexa
