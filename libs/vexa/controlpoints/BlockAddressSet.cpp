#include "vexa/controlpoints/BlockAddressSet.h"

#include <cstdio>

#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/ControlPointValue.h"

namespace vexa {

using namespace tessel;

// The cursor of a block: an odometer over the slots in which the corners
// differ, the highest such slot turning fastest. It keeps copies of the
// corners, so it stays valid when the block changes or goes away.
class BlockAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
{
public:
   BlockAddressSetIteratorImplementation() : _numVarying(0), _position(-1), _firstCall(true) {/* empty */}

   void Init(const ControlPointAddress & first, const ControlPointAddress & last)
   {
      _first = first;
      _last  = last;
      _numVarying = 0;
      for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) if (first.GetToken(i) != last.GetToken(i)) _varying[_numVarying++] = static_cast<uint8>(i);
      _position  = static_cast<int32>(_numVarying) - 1;
      _current   = first;
      _firstCall = true;
   }

   virtual ControlPointAddressSetIteratorImplementationRef Clone() const override;

   virtual const ControlPointAddress * GetNextAddress() override
   {
      if (_firstCall) {_firstCall = false; return &_current;}
      if (_position < 0) return nullptr;

      const uint32 s = _varying[_position];
      if (_current.GetToken(s) != _last.GetToken(s)) {StepTowardsLast(s); return &_current;}

      int32 p = _position - 1;
      while ((p >= 0) && (_current.GetToken(_varying[p]) == _last.GetToken(_varying[p]))) p--;
      if (p < 0) {_position = -1; return nullptr;}

      for (uint32 q = static_cast<uint32>(p) + 1; q < _numVarying; q++) _current.SetToken(_varying[q], _first.GetToken(_varying[q]));
      _position = static_cast<int32>(_numVarying) - 1;
      StepTowardsLast(_varying[p]);
      return &_current;
   }

private:
   void StepTowardsLast(uint32 slot)
   {
      const int16 t = _current.GetToken(slot);
      _current.SetToken(slot, static_cast<int16>((_first.GetToken(slot) < _last.GetToken(slot)) ? (t + 1) : (t - 1)));
   }

   ControlPointAddress _first;
   ControlPointAddress _last;
   uint8 _varying[CPA_NUM_TOKENS];  // at most eight slots vary, so no queue (and no heap) is needed
   uint32 _numVarying;
   int32 _position;
   ControlPointAddress _current;
   bool _firstCall;
};

static ObjectPool<BlockAddressSetIteratorImplementation> & GetBlockCursorPool()
{
   static ObjectPool<BlockAddressSetIteratorImplementation> _pool;
   return _pool;
}

// Built at program start, so that the pool outlives every static that might
// hold a cursor.
[[maybe_unused]] static ObjectPool<BlockAddressSetIteratorImplementation> & _blockCursorPoolAtStart = GetBlockCursorPool();

ControlPointAddressSetIteratorImplementationRef BlockAddressSetIteratorImplementation :: Clone() const
{
   BlockAddressSetIteratorImplementation * c = GetBlockCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   *c = *this;
   return ControlPointAddressSetIteratorImplementationRef(c);
}

namespace {

// The ascending run [lo, hi] of slot i of a block.
inline void GetSlotRun(const BlockAddressSet & b, uint32 i, int16 & lo, int16 & hi)
{
   const int16 a = b.GetCorner(0).GetToken(i), z = b.GetCorner(1).GetToken(i);
   lo = (a < z) ? a : z;
   hi = (a < z) ? z : a;
}

bool SameValue(const ControlPointValue * a, const ControlPointValue * b)
{
   if (a == b) return true;
   return (a != nullptr) && (b != nullptr) && (*a == *b);
}

inline BlockAddressSet * AsBlock(const ControlPointAddressSetRef & r) {return static_cast<BlockAddressSet *>(r.GetObjectPointer());}

} // namespace

uint32 BlockAddressSet :: GetSize() const
{
   uint64 product = 1;
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      const int32 d = static_cast<int32>(_corners[1].GetToken(i)) - _corners[0].GetToken(i);
      product *= static_cast<uint64>((d < 0) ? -d : d) + 1;
      if (product > 0xFFFFFFFFu) return 0;
   }
   return static_cast<uint32>(product);
}

void BlockAddressSet :: PrintToStream() const
{
   printf("BlockAddressSet:  corner[0] is: ");
   _corners[0].PrintToStream(false);
   printf("                  corner[1] is: ");
   _corners[1].PrintToStream(false);
}

uint32 BlockAddressSet :: CalculateChecksum() const
{
   return TypeCode() + _corners[0].CalculateChecksum() + _corners[1].CalculateChecksum();
}

ControlPointAddressSetIteratorImplementationRef BlockAddressSet :: CreateImplementation() const
{
   // A block too large to count is too large to walk: refusing it here makes
   // GetIterator() fail instead of starting a walk over billions of addresses.
   if (GetSize() == 0) return ControlPointAddressSetIteratorImplementationRef();

   BlockAddressSetIteratorImplementation * c = GetBlockCursorPool().ObtainObject();
   if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
   c->Init(_corners[0], _corners[1]);
   return ControlPointAddressSetIteratorImplementationRef(c);
}

void BlockAddressSet :: Flatten(uint8 * buffer) const
{
   const bool single = (_corners[0] == _corners[1]);
   WriteLittleEndianUint32(buffer, single ? 1 : 2);
   WriteFlatAddress(buffer + 4, _corners[0]);
   if (single == false) WriteFlatAddress(buffer + 20, _corners[1]);
}

status_t BlockAddressSet :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < 4) {_corners[0] = _corners[1] = ControlPointAddress(); return B_NO_ERROR;}

   const uint32 count = ReadLittleEndianUint32(buffer);
   if (static_cast<uint64>(count) * 16 > numBytes - 4) return B_ERROR;

   switch (count)
   {
      case 0:  _corners[0] = _corners[1] = ControlPointAddress();        break;
      case 1:  _corners[0] = _corners[1] = ReadFlatAddress(buffer + 4); break;
      default:
         _corners[0] = ReadFlatAddress(buffer + 4);
         _corners[1] = ReadFlatAddress(buffer + 20);
      break;
   }
   return B_NO_ERROR;
}

void BlockAddressSet :: Unify(const BlockAddressSet & other)
{
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      int16 a, b, c, d;
      GetSlotRun(*this, i, a, b);
      GetSlotRun(other, i, c, d);
      _corners[0].SetToken(i, (a < c) ? a : c);
      _corners[1].SetToken(i, (b > d) ? b : d);
   }
}

bool BlockAddressSet :: CanIntersect(const BlockAddressSet & other) const
{
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      int16 a, b, c, d;
      GetSlotRun(*this, i, a, b);
      GetSlotRun(other, i, c, d);
      if ((b < c) || (d < a)) return false;
   }
   return true;
}

status_t BlockAddressSet :: Intersect(const BlockAddressSet & other)
{
   ControlPointAddress n0(_corners[0]), n1(_corners[1]);
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      int16 a, b, c, d;
      GetSlotRun(*this, i, a, b);
      GetSlotRun(other, i, c, d);
      if ((c >= a) && (d <= b))      {n0.SetToken(i, c); n1.SetToken(i, d);}
      else if ((a >= c) && (b <= d)) {/* this slot lies within the other's: unchanged */}
      else if ((c >= a) && (c <= b)) {n0.SetToken(i, c); n1.SetToken(i, b);}
      else if ((d >= a) && (d <= b)) {n0.SetToken(i, a); n1.SetToken(i, d);}
      else return B_ERROR;
   }
   _corners[0] = n0;
   _corners[1] = n1;
   return B_NO_ERROR;
}

uint32 BlockAddressSet :: GetNumDimensions() const
{
   uint32 ret = 1;
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) if (_corners[0].GetToken(i) != _corners[1].GetToken(i)) ret++;
   return ret;
}

status_t BlockAddressSet :: Merge(const BlockAddressSet & other, bool ordered)
{
   BlockAddressSet hull(*this);
   hull.Unify(other);
   const uint32 hullSize = hull.GetSize();
   if (hullSize == 0) return B_ERROR;

   const uint32 sA = GetSize(), sB = other.GetSize();
   if (hullSize > sA + sB) return B_ERROR;

   BlockAddressSet common(*this);
   const uint32 commonSize = common.Intersect(other).IsOK() ? common.GetSize() : 0;
   if (sA + sB - commonSize != hullSize) return B_ERROR;

   if (ordered)
   {
      uint32 k = 0;
      for (; k < CPA_NUM_TOKENS; k++)
      {
         const int16 a0 = _corners[0].GetToken(k), a1 = _corners[1].GetToken(k);
         if ((a0 != other._corners[0].GetToken(k)) || (a1 != other._corners[1].GetToken(k))) break;
         if (a0 < a1) return B_ERROR;
      }
      if (k == CPA_NUM_TOKENS) return B_ERROR;
      if (other._corners[1].GetToken(k) < _corners[0].GetToken(k)) return B_ERROR;
   }

   _corners[0] = hull._corners[0];
   _corners[1] = hull._corners[1];
   return B_NO_ERROR;
}

status_t BlockAddressSet :: MergeSetList(Queue<ControlPointAddressSetRef> & input, Queue<ControlPointAddressSetRef> & output, bool compareValues, bool ordered)
{
   if (input.IsEmpty())
   {
      (void) output.RemoveAllInstancesOf(ControlPointAddressSetRef());
      return B_NO_ERROR;
   }

   // The merging below treats every entry as a block; anything else is the
   // caller's mistake and must not be reinterpreted.
   for (uint32 i = 0; i < input.GetNumItems(); i++) if (dynamic_cast<const BlockAddressSet *>(input[i].GetObjectPointer()) == nullptr) return B_BAD_ARGUMENT;
   for (uint32 i = 0; i < output.GetNumItems(); i++) if ((output[i]) && (dynamic_cast<const BlockAddressSet *>(output[i].GetObjectPointer()) == nullptr)) return B_BAD_ARGUMENT;

   if (output.EnsureSize(output.GetNumItems() + input.GetNumItems()).IsError()) return B_ERROR;

   input.Sort([](const ControlPointAddressSetRef & a, const ControlPointAddressSetRef & b) {return AsBlock(a)->_corners[0].SmartCompare(AsBlock(b)->_corners[0]);});

   if (output.AddTail(input[0]) == nullptr) return B_ERROR;
   for (uint32 i = 1; i < input.GetNumItems(); i++)
   {
      BlockAddressSet * e = AsBlock(input[i]);
      BlockAddressSet * t = AsBlock(output.Tail());
      if ((t) && ((compareValues == false) || (t->_value == e->_value)) && (t->Merge(*e, ordered).IsOK())) continue;
      if (output.AddTail(input[i]) == nullptr) return B_ERROR;
   }

   uint32 stretchStart = 0;
   for (uint32 i = 1; i <= output.GetNumItems(); i++)
   {
      const bool atEnd = (i == output.GetNumItems());
      const BlockAddressSet * prev = AsBlock(output[i - 1]);
      const BlockAddressSet * cur  = atEnd ? nullptr : AsBlock(output[i]);
      if ((atEnd) || (prev == nullptr) || (cur == nullptr) || (cur->_corners[0].CategoryMatches(prev->_corners[0]) == false))
      {
         MergeSetListAux(output, compareValues, ordered, stretchStart, i);
         stretchStart = i;
      }
   }

   (void) output.RemoveAllInstancesOf(ControlPointAddressSetRef());
   return B_NO_ERROR;
}

void BlockAddressSet :: MergeSetListAux(Queue<ControlPointAddressSetRef> & list, bool compareValues, bool ordered, uint32 first, uint32 end)
{
   if (end > list.GetNumItems()) end = list.GetNumItems();

   bool mergedAny;
   do
   {
      mergedAny = false;
      for (uint32 i = first; i < end; i++)
      {
         BlockAddressSet * a = AsBlock(list[i]);
         if (a == nullptr) continue;
         for (uint32 j = first; j < end; j++)
         {
            const BlockAddressSet * b = AsBlock(list[j]);
            if ((b == nullptr) || (b == a)) continue;
            if ((compareValues) && (SameValue(a->_value, b->_value) == false)) continue;
            if (a->Merge(*b, ordered).IsOK())
            {
               list[j].Reset();
               mergedAny = true;
            }
         }
      }
   }
   while (mergedAny);
}

status_t BlockAddressSet :: SplitNegativeIndices(Queue<BlockAddressSet> & output) const
{
   if (_corners[0].CategoryMatches(_corners[1])) return output.AddTail(*this) ? B_NO_ERROR : B_OUT_OF_MEMORY;

   const uint32 n = _corners[0].GetNumCategoryTokens();
   if (n != _corners[1].GetNumCategoryTokens()) return B_ERROR;

   BlockAddressSet categories(*this);
   for (uint32 i = n; i < CPA_NUM_TOKENS; i++)
   {
      categories._corners[0].SetToken(i, 0);
      categories._corners[1].SetToken(i, 0);
   }

   // A combination count that cannot be walked is refused before the output
   // is sized for it.
   const uint32 count = categories.GetSize();
   if ((count == 0) || (count > MAX_ITERABLE_ADDRESS_SET_SIZE)) return B_ERROR;
   if (output.EnsureSize(count, true).IsError()) return B_ERROR;

   ControlPointAddressSetIterator iter;
   if (categories.GetIterator(iter).IsError()) return B_ERROR;
   for (uint32 k = 0; k < count; k++)
   {
      const ControlPointAddress * a = iter.GetNextAddress();
      if (a == nullptr) return B_ERROR;

      ControlPointAddress c0(_corners[0]), c1(_corners[1]);
      for (uint32 i = 0; i < n; i++)
      {
         c0.SetToken(i, a->GetToken(i));
         c1.SetToken(i, a->GetToken(i));
      }
      output[k] = BlockAddressSet(c0, c1);
   }
   return B_NO_ERROR;
}

} // namespace vexa
