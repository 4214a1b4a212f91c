#ifndef VEXA_CONTROLPOINTS_BLOCKADDRESSSET_H
#define VEXA_CONTROLPOINTS_BLOCKADDRESSSET_H

#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

class ControlPointValue;

// The type code of block address sets ('csi2').
constexpr tessel::uint32 BLOCK_ADDRESS_SET_TYPE_CODE = 0x63736932;

// One rectangular block of addresses: two corners, and every address whose
// token in each of the eight slots lies between the corners' tokens in that
// slot. One parameter of eight consecutive channels is one block whose
// corners differ only in the channel slot. A slot whose corner-0 token is the
// larger runs downward; category slots may run too (Minimum..Average covers
// three words).
//
// Besides the set interface it offers block arithmetic (bounding box,
// intersection, a merge that succeeds only when two blocks fill a block
// exactly) and MergeSetList(), which turns a long list of blocks into as few
// blocks as it finds, so that subcues and consolidated sets store thousands of
// addresses as a handful of blocks. When values travel with the addresses,
// each block points at its value (not owned) and only blocks with equal
// values merge.
//
// Flat form: the address list of its corners, one address when they are
// equal (20 bytes), else both (36 bytes). The value pointer is not part of it.
class BlockAddressSet : public IControlPointAddressSet
{
public:
   // The single all-zero address, no value.
   BlockAddressSet() : _value(nullptr) {/* empty */}

   // The block from (corner0) to (corner1), no value.
   BlockAddressSet(const ControlPointAddress & corner0, const ControlPointAddress & corner1) : _value(nullptr) {_corners[0] = corner0; _corners[1] = corner1;}

   // Takes the corners of (rhs) but no value.
   BlockAddressSet(const BlockAddressSet & rhs) : IControlPointAddressSet(), _value(nullptr) {_corners[0] = rhs._corners[0]; _corners[1] = rhs._corners[1];}

   // Copies the corners and the value pointer.
   BlockAddressSet & operator=(const BlockAddressSet & rhs) {_corners[0] = rhs._corners[0]; _corners[1] = rhs._corners[1]; _value = rhs._value; return *this;}

   // Corner 0 or corner 1 (which must be 0 or 1).
   const ControlPointAddress & GetCorner(tessel::uint32 which) const {return _corners[which];}
   void SetCorner(tessel::uint32 which, const ControlPointAddress & a) {_corners[which] = a;}
   void SetCorners(const ControlPointAddress & corner0, const ControlPointAddress & corner1) {_corners[0] = corner0; _corners[1] = corner1;}

   // The value the block's addresses carry, for list merging; not owned, may be null.
   const ControlPointValue * GetValue() const {return _value;}
   void SetValue(const ControlPointValue * value) {_value = value;}

   // Product over the slots of (|corner 1 token - corner 0 token| + 1); 0
   // when that does not fit 32 bits.
   virtual tessel::uint32 GetSize() const override;

   // Both corners, each through ControlPointAddress::PrintToStream().
   virtual void PrintToStream() const override;

   virtual const char * GetTypeName() const override {return "BlockAddressSet";}

   // The type code plus the checksums of both corners.
   virtual tessel::uint32 CalculateChecksum() const override;

   virtual ControlPointAddress GetFirstAddress() const override {return _corners[0];}
   virtual ControlPointAddress GetLastAddress() const override {return _corners[1];}

   // A pooled cursor walking the block in odometer order (the highest varying
   // slot fastest). An empty reference when the pool has none, and for a
   // block whose size does not fit 32 bits, which is never walked.
   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override;

   virtual tessel::uint32 TypeCode() const override {return BLOCK_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return (_corners[0] == _corners[1]) ? 20 : 36;}
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Reads an address list: none gives two all-zero corners, one makes both
   // corners that address, more take the first two. B_ERROR, block unchanged,
   // for a malformed list.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

   // ---- Block arithmetic

   // Becomes the bounding box of both blocks (ascending corners).
   void Unify(const BlockAddressSet & other);

   // True when the blocks share a value in every slot.
   bool CanIntersect(const BlockAddressSet & other) const;

   // Becomes the common part of both blocks. B_ERROR, block unchanged, when
   // they do not meet in some slot.
   tessel::status_t Intersect(const BlockAddressSet & other);

   // Number of slots in which the corners differ, plus one.
   tessel::uint32 GetNumDimensions() const;

   // Grows to the bounding box of both blocks when together they fill it
   // exactly; B_ERROR, block unchanged, otherwise. With (ordered), the other
   // block must also come after this one: no shared slot may run upwards, the
   // blocks must differ somewhere, and in the first differing slot the other
   // block's corner 1 must not lie below this block's corner 0. The value
   // pointer stays.
   tessel::status_t Merge(const BlockAddressSet & other, bool ordered);

   // Merges the blocks of (input) into as few blocks as it finds and appends
   // them to (output). (input) is sorted in place by corner 0 (SmartCompare);
   // the entries are shared, so merged blocks change in both lists. Every
   // entry must be a BlockAddressSet, and with (compareValues) carry a value:
   // only blocks with equal values merge. B_BAD_ARGUMENT, nothing done, when
   // an entry is not a block; B_ERROR when (output) cannot grow.
   static tessel::status_t MergeSetList(tessel::Queue<ControlPointAddressSetRef> & input, tessel::Queue<ControlPointAddressSetRef> & output, bool compareValues, bool ordered);

   // Merges blocks pairwise within positions [first, end) of (list) until no
   // pair merges; absorbed entries become null references. Entries must be
   // blocks or null.
   static void MergeSetListAux(tessel::Queue<ControlPointAddressSetRef> & list, bool compareValues, bool ordered, tessel::uint32 first, tessel::uint32 end);

   // Splits the block into one block per combination of its leading category
   // tokens, each keeping the block's index runs, written to (output) from its
   // start (its earlier content is overwritten and its length set). A block
   // whose corners share their category tokens is appended as it is
   // ("Out of Memory" when that fails). B_ERROR when the corners have
   // different numbers of leading category tokens, or on failure.
   tessel::status_t SplitNegativeIndices(tessel::Queue<BlockAddressSet> & output) const;

private:
   ControlPointAddress _corners[2];
   const ControlPointValue * _value;
};

typedef tessel::Ref<BlockAddressSet> BlockAddressSetRef;

} // namespace vexa

#endif
