#include "vexa/controlpoints/IndexedBlockAddressSetIteratorImplementation.h"

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"

namespace vexa {

using namespace tessel;

// No slot value above the None index is ever shown.
static const int32 LAST_STEPPED_VALUE = CPA_NONE_INDEX;

static ObjectPool<IndexedBlockAddressSetIteratorImplementation> & GetPlainCursorPool()
{
   static ObjectPool<IndexedBlockAddressSetIteratorImplementation> _pool;
   return _pool;
}

static ObjectPool<EdgesOnlyIndexedBlockAddressSetIteratorImplementation> & GetEdgesCursorPool()
{
   static ObjectPool<EdgesOnlyIndexedBlockAddressSetIteratorImplementation> _pool;
   return _pool;
}

// Built at program start, so that the pools outlive every static that might hold a cursor.
[[maybe_unused]] static ObjectPool<IndexedBlockAddressSetIteratorImplementation> & _plainPoolAtStart = GetPlainCursorPool();
[[maybe_unused]] static ObjectPool<EdgesOnlyIndexedBlockAddressSetIteratorImplementation> & _edgesPoolAtStart = GetEdgesCursorPool();

void IndexedBlockAddressSetIteratorImplementation :: Init(const IndexedBlockAddressSet * set)
{
   _set = set;
   _numSlots = set->GetNumSlots();
   _current = _returned = ControlPointAddress();
   _done = false;
   if (_numSlots > CPA_NUM_TOKENS) {_numSlots = 0; _done = true; return;}

   for (uint32 i = 0; i < _numSlots; i++)
   {
      // A wildcard, or a slot whose ranges hold no value at all, leaves
      // nothing to walk.
      const IndexRangeSet & slot = set->GetSlots()[i];
      if (slot.GetNumValues() == 0) {_done = true; return;}

      // Stepping from just before the first value lands on it (and skips a
      // leading range that holds nothing).
      _states[i]._rangeIndex = 0;
      _states[i]._offset = -1;
      (void) StepSlot(i);
   }
}

bool IndexedBlockAddressSetIteratorImplementation :: StepSlot(uint32 i)
{
   const IndexRangeSet & slot = _set->GetSlots()[i];
   const uint32 numRanges = slot.GetNumRanges();
   IndexState & st = _states[i];

   bool wrapped = false;
   uint32 numWraps = 0;
   if (st._rangeIndex >= numRanges)
   {
      st._rangeIndex = 0;
      st._offset = -1;
      wrapped = true;
      numWraps++;
   }

   while (true)
   {
      const IndexRange & r = slot.GetRangeAt(st._rangeIndex);
      if (static_cast<int32>(r.GetLow()) + st._offset >= LAST_STEPPED_VALUE)
      {
         _current.SetToken(i, slot.GetRangeAt(0).GetLow());
         st._rangeIndex = 0;
         st._offset = 0;
         return true;
      }

      st._offset++;
      const int32 v = static_cast<int32>(r.GetLow()) + st._offset;
      _current.SetToken(i, static_cast<int16>(v));
      if (v <= r.GetHigh()) return wrapped;

      st._rangeIndex++;
      st._offset = -1;
      if (st._rangeIndex >= numRanges)
      {
         st._rangeIndex = 0;
         wrapped = true;

         // A second wrap in one step means no range holds a value: stop
         // rather than go round for ever.
         if (++numWraps > 1)
         {
            _current.SetToken(i, slot.GetRangeAt(0).GetLow());
            st._offset = 0;
            return true;
         }
      }
   }
}

ControlPointAddressSetIteratorImplementationRef IndexedBlockAddressSetIteratorImplementation :: Clone() const
{
   IndexedBlockAddressSetIteratorImplementation * c = GetPlainCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   *c = *this;
   return ControlPointAddressSetIteratorImplementationRef(c);
}

const ControlPointAddress * IndexedBlockAddressSetIteratorImplementation :: GetNextAddress()
{
   if ((_done) || (_numSlots == 0)) return nullptr;

   _returned = _current;
   for (uint32 i = _numSlots; i > 0; i--)
   {
      if (StepSlot(i - 1) == false) break;
      if (i == 1) _done = true;
   }
   return &_returned;
}

ControlPointAddressSetIteratorImplementationRef EdgesOnlyIndexedBlockAddressSetIteratorImplementation :: Clone() const
{
   EdgesOnlyIndexedBlockAddressSetIteratorImplementation * c = GetEdgesCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   *c = *this;
   return ControlPointAddressSetIteratorImplementationRef(c);
}

const ControlPointAddress * EdgesOnlyIndexedBlockAddressSetIteratorImplementation :: GetNextAddress()
{
   if ((_done) || (_numSlots == 0)) return nullptr;

   _returned = _current;
   if (_axis >= _numSlots) {_done = true; return &_returned;}

   while (StepSlot(_axis))
   {
      // The slot is back at its first value: the walk moves on to the next slot.
      if (++_axis >= _numSlots) {_done = true; break;}
   }
   return &_returned;
}

ControlPointAddressSetIteratorImplementationRef IndexedBlockAddressSet :: CreateImplementation() const
{
   uint32 count;
   if ((GetNumSlots() > CPA_NUM_TOKENS) || (CountAddresses(count) == false)) return ControlPointAddressSetIteratorImplementationRef();

   IndexedBlockAddressSetIteratorImplementation * c = GetPlainCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(this);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

namespace {

// Hands an edges-only cursor to an iterator handle through the interface's
// own GetIterator(), the one way a cursor gets into a handle. Its size is 0
// because an edge walk is short whatever the size of the whole block.
class EdgesOnlyCursorSource : public IControlPointAddressSet
{
public:
   explicit EdgesOnlyCursorSource(const IndexedBlockAddressSet & set) : _set(set) {/* empty */}

   virtual uint32 GetSize() const override {return 0;}
   virtual const char * GetTypeName() const override {return _set.GetTypeName();}
   virtual ControlPointAddress GetFirstAddress() const override {return _set.GetFirstAddress();}
   virtual ControlPointAddress GetLastAddress() const override {return _set.GetLastAddress();}

   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override
   {
      if (_set.GetNumSlots() > CPA_NUM_TOKENS) return ControlPointAddressSetIteratorImplementationRef();
      EdgesOnlyIndexedBlockAddressSetIteratorImplementation * c = GetEdgesCursorPool().ObtainObject();
      if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
      c->Init(&_set);
      return ControlPointAddressSetIteratorImplementationRef(c);
   }

   virtual uint32 TypeCode() const override {return _set.TypeCode();}
   virtual uint32 FlattenedSize() const override {return 0;}
   virtual void Flatten(uint8 *) const override {/* empty */}
   virtual status_t Unflatten(const uint8 *, uint32) override {return B_ERROR;}

private:
   const IndexedBlockAddressSet & _set;
};

} // namespace

status_t IndexedBlockAddressSet :: GetEdgesOnlyIterator(ControlPointAddressSetIterator & it) const
{
   const EdgesOnlyCursorSource source(*this);
   return source.GetIterator(it);
}

} // namespace vexa
