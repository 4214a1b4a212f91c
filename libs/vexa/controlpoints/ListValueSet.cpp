#include "vexa/controlpoints/ListValueSet.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"

namespace vexa {

using namespace tessel;

namespace {

// Walks the stored values first to last, then keeps cycling from the loop
// position, and stops after (remaining) values when that was 0 or more. The
// two settings are copied when the cursor is made; the stored count is read
// at every step, so values appended during a walk are reached.
class ListValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation
{
public:
   ListValueSetIteratorImplementation() : _set(nullptr), _nextIndex(0), _loopIndex(-1), _remaining(-1) {/* empty */}

   void Init(const ListValueSet * set, int32 nextIndex, int32 loopIndex, int32 remaining)
   {
      _set       = set;
      _nextIndex = nextIndex;
      _loopIndex = loopIndex;
      _remaining = remaining;
   }

   virtual ControlPointValueSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointValue * GetNextValue() override
   {
      if (_set == nullptr) return nullptr;
      const Queue<ControlPointValue> & values = _set->GetValues();
      const int32 n = static_cast<int32>(values.GetNumItems());
      if ((_remaining == 0) || (n <= 0)) return nullptr;
      if (_remaining > 0) _remaining--;

      int32 i = _nextIndex;
      if (i >= n)
      {
         int32 j = _loopIndex;
         if (j < 0) j += n;
         if (j < 0) j = 0;
         if (j >= n) j = n - 1;
         i = j;
      }
      _nextIndex = i + 1;
      return &values[static_cast<uint32>(i)];
   }

private:
   const ListValueSet * _set;
   int32 _nextIndex;
   int32 _loopIndex;
   int32 _remaining;
};

ObjectPool<ListValueSetIteratorImplementation> & GetListCursorPool()
{
   static ObjectPool<ListValueSetIteratorImplementation> _pool;
   return _pool;
}

// A pooled cursor, or an empty reference when the pool cannot supply one.
ControlPointValueSetIteratorImplementationRef MakeCursor(const ListValueSet * set, int32 nextIndex, int32 loopIndex, int32 remaining)
{
   ListValueSetIteratorImplementation * c = GetListCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
   c->Init(set, nextIndex, loopIndex, remaining);
   return ControlPointValueSetIteratorImplementationRef(c);
}

ControlPointValueSetIteratorImplementationRef ListValueSetIteratorImplementation :: Clone() const
{
   return MakeCursor(_set, _nextIndex, _loopIndex, _remaining);
}

} // namespace

ListValueSet :: ListValueSet(const ControlPointValue & a) : _loopIndex(-1), _valueCount(-1)
{
   if (_values.AddTail(a) == nullptr) TWARN_OUT_OF_MEMORY;
}

ListValueSet :: ListValueSet(const ControlPointValue & a, const ControlPointValue & b) : _loopIndex(-1), _valueCount(-1)
{
   if ((_values.EnsureSize(2).IsError()) || (_values.AddTail(a) == nullptr) || (_values.AddTail(b) == nullptr)) TWARN_OUT_OF_MEMORY;
}

ListValueSet :: ListValueSet(const ControlPointValue & a, const ControlPointValue & b, const ControlPointValue & c) : _loopIndex(-1), _valueCount(-1)
{
   if ((_values.EnsureSize(3).IsError()) || (_values.AddTail(a) == nullptr) || (_values.AddTail(b) == nullptr) || (_values.AddTail(c) == nullptr)) TWARN_OUT_OF_MEMORY;
}

ListValueSet :: ListValueSet(const ControlPointValue & a, const ControlPointValue & b, const ControlPointValue & c, const ControlPointValue & d) : _loopIndex(-1), _valueCount(-1)
{
   if ((_values.EnsureSize(4).IsError()) || (_values.AddTail(a) == nullptr) || (_values.AddTail(b) == nullptr) || (_values.AddTail(c) == nullptr) || (_values.AddTail(d) == nullptr)) TWARN_OUT_OF_MEMORY;
}

ListValueSet :: ListValueSet(const ListValueSet & rhs) : IControlPointValueSet(), _values(rhs._values), _loopIndex(rhs._loopIndex), _valueCount(rhs._valueCount)
{
   // empty
}

ListValueSet & ListValueSet :: operator=(const ListValueSet & rhs)
{
   if (this != &rhs)
   {
      _values     = rhs._values;
      _loopIndex  = rhs._loopIndex;
      _valueCount = rhs._valueCount;
   }
   return *this;
}

status_t ListValueSet :: GetNumValues(uint32 & count) const
{
   count = (_valueCount >= 0) ? static_cast<uint32>(_valueCount) : _values.GetNumItems();
   return B_NO_ERROR;
}

uint32 ListValueSet :: CalculateChecksum() const
{
   uint32 ret = TypeCode() + static_cast<uint32>(_loopIndex) + static_cast<uint32>(_valueCount);
   for (uint32 i = _values.GetNumItems(); i > 0; i--) ret += _values[i - 1].CalculateChecksum();
   return ret;
}

ControlPointValueSetIteratorImplementationRef ListValueSet :: CreateImplementation() const
{
   return MakeCursor(this, 0, _loopIndex, _valueCount);
}

// The flat form holds every stored value, whatever the two settings say, so
// it is written from the queue itself rather than through a cursor.
uint32 ListValueSet :: FlattenedSize() const
{
   return 8 + GetFlattenedControlPointValueQueueSize(_values);
}

void ListValueSet :: Flatten(uint8 * buffer) const
{
   WriteLittleEndianInt32(buffer, _loopIndex);
   WriteLittleEndianInt32(buffer + 4, _valueCount);
   (void) FlattenControlPointValueQueueToBuffer(_values, buffer + 8);
}

status_t ListValueSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   _values.Clear();
   if (numBytes < 8)
   {
      _loopIndex  = -1;
      _valueCount = -1;
      return B_NO_ERROR;
   }

   _loopIndex  = ReadLittleEndianInt32(buffer);
   _valueCount = ReadLittleEndianInt32(buffer + 4);
   return UnflattenControlPointValuesFromBuffer(_values, buffer + 8, numBytes - 8);
}

String ListValueSet :: ToString() const
{
   char buf[64];
   snprintf(buf, sizeof(buf), "ListValueSet(%i,%i): [", static_cast<int>(_loopIndex), static_cast<int>(_valueCount));
   String ret(buf);
   for (uint32 i = 0; i < _values.GetNumItems(); i++)
   {
      if (i > 0) ret += ' ';
      ret += String("sub%1={%2}").Arg(i).Arg(_values[i].ToString());
   }
   ret += ']';
   return ret;
}

// max(0, later - earlier) without overflowing int64 at the ends of the range
// (time stamps may be the largest int64 or far in the past).
static int64 PositiveDifference(int64 later, int64 earlier)
{
   if (later <= earlier) return 0;
   const uint64 diff = static_cast<uint64>(later) - static_cast<uint64>(earlier);
   return (diff > static_cast<uint64>(INT64_MAX)) ? INT64_MAX : static_cast<int64>(diff);
}

const ControlPointValue * ListValueSet :: ComputeSimpleWaitFadeValues(int64 now, int64 & waitTime, int64 & fadeTime) const
{
   waitTime = 0;
   fadeTime = 0;

   const uint32 n = _values.GetNumItems();
   if (n == 0) return nullptr;
   if ((_values.Head().GetTimeStamp() == INT64_MAX) || (n == 1)) return &_values.Head();

   const int64 p = _values[n - 2].GetTimeStamp();
   const int64 t = _values[n - 1].GetTimeStamp();
   waitTime = PositiveDifference(p, now);
   fadeTime = PositiveDifference(t, (p > now) ? p : now);
   return &_values[n - 1];
}

uint32 GetYieldedValuesListFlattenedSize(const IControlPointValueSet & set)
{
   return 8 + GetFlattenedControlPointValuesSize(set);
}

void FlattenYieldedValuesAsList(const IControlPointValueSet & set, uint8 * buffer)
{
   memset(buffer, 0xFF, 8);

   // The value-list writer writes nothing when the set cannot be walked, while
   // the size above reserves a count for that case: fill it with zero so that
   // no stale bytes go out and the result still reads back.
   if (FlattenControlPointValuesToBuffer(set, buffer + 8) == 0) WriteLittleEndianUint32(buffer + 8, 0);
}

} // namespace vexa
