#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <cmath>
#include <string.h>

#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/norm/VexaNormalizers.h"
#include "vexa/norm/VexaValueParseNormalizers.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/db/MixerParameterSubcueData.h"
#include "vexa/db/TapeloftDeckData.h"
#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/SingleValueSet.h"

namespace vexa {

using namespace tessel;

// ---- Orders

int CompareValueTargets(const MixerParameterValueTarget & a, const MixerParameterValueTarget & b, bool withValue)
{
   if (a._enabled  != b._enabled)  return a._enabled ? 1 : -1;
   if (a._mode     != b._mode)     return (a._mode     < b._mode)     ? -1 : 1;
   if (a._fadeTime != b._fadeTime) return (a._fadeTime < b._fadeTime) ? -1 : 1;
   if (a._waitTime != b._waitTime) return (a._waitTime < b._waitTime) ? -1 : 1;
   if (withValue)
   {
      if (a._value < b._value) return -1;
      if (a._value > b._value) return 1;
   }
   return 0;
}

int CompareEntriesForArchive(const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b)
{
   const int r = CompareValueTargets(a->_target, b->_target, true);
   if (r != 0) return r;
   if (a->_addresses.CompareAux(b->_addresses, true)) return -1;
   if (b->_addresses.CompareAux(a->_addresses, true)) return 1;
   return 0;
}

int CompareEntriesForSimplify(const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b, bool withValue)
{
   const int r = CompareValueTargets(a->_target, b->_target, withValue);
   return (r != 0) ? r : a->_addresses.GetFirstAddress().SmartCompare(b->_addresses.GetFirstAddress());
}

// ---- Life cycle

MixerParameterSubcueData :: MixerParameterSubcueData(const MixerParameterSubcueData & rhs)
   : SubcueData(), AutoSelectState(rhs), _entries(rhs._entries), _maxTotalTime(rhs._maxTotalTime), _numFlaggedAddresses(rhs._numFlaggedAddresses)
   , _numUnflaggedAddresses(rhs._numUnflaggedAddresses), _trivialEntries(rhs._trivialEntries), _trivialEntriesCompressed(rhs._trivialEntriesCompressed), _reportStyle(rhs._reportStyle)
{
   // empty
}

MixerParameterSubcueData & MixerParameterSubcueData :: operator=(const MixerParameterSubcueData & rhs)
{
   if (this != &rhs)
   {
      AutoSelectState::operator=(rhs);
      _entries                  = rhs._entries;
      _maxTotalTime             = rhs._maxTotalTime;
      _numFlaggedAddresses      = rhs._numFlaggedAddresses;
      _numUnflaggedAddresses    = rhs._numUnflaggedAddresses;
      _trivialEntries           = rhs._trivialEntries;
      _trivialEntriesCompressed = rhs._trivialEntriesCompressed;
      _reportStyle              = rhs._reportStyle;
   }
   return *this;
}

// ---- Merging of address sets

void MixerParameterSubcueData :: MergeSets(Hashtable<uint32, ControlPointAddressSetRef> & table, bool allowNegativeIndices) const
{
   const uint32 n = table.GetNumItems();
   if (n == 0) return;

   // tried[a*n+b]: set a already failed to absorb set b since a last changed
   uint8 * tried = new (std::nothrow) uint8[static_cast<size_t>(n)*n];
   if (tried == nullptr) {TWARN_OUT_OF_MEMORY; return;}
   memset(tried, 0, static_cast<size_t>(n)*n);

   auto Absorb = [&](uint32 a, uint32 b) -> bool
   {
      IndexedBlockAddressSet * sa = static_cast<IndexedBlockAddressSet *>(table.Get(a)->GetObjectPointer());
      const IndexedBlockAddressSet * sb = static_cast<const IndexedBlockAddressSet *>(table.Get(b)->GetObjectPointer());
      if (sa->Merge(*sb, allowNegativeIndices).IsOK())
      {
         (void) table.Remove(b);
         memset(&tried[static_cast<size_t>(a)*n], 0, n);
         return true;
      }
      tried[static_cast<size_t>(a)*n+b] = 1;
      return false;
   };

   // Neighbours first: cheap, and catches the usual runs of adjacent sets
   bool merged;
   do {
      merged = false;
      bool havePrev = false;
      uint32 prev = 0;
      for (HashtableIterator<uint32, ControlPointAddressSetRef> iter(table); iter.HasData(); iter++)
      {
         const uint32 k = iter.GetKey();
         if ((havePrev) && (Absorb(prev, k))) {merged = true; continue;}
         prev = k;
         havePrev = true;
      }
   } while(merged);

   // Then every pair not yet tried
   do {
      merged = false;
      for (HashtableIterator<uint32, ControlPointAddressSetRef> outer(table); outer.HasData(); outer++)
      {
         const uint32 a = outer.GetKey();
         for (HashtableIterator<uint32, ControlPointAddressSetRef> inner(table); inner.HasData(); inner++)
         {
            const uint32 b = inner.GetKey();
            if (tried[static_cast<size_t>(a)*n+b]) continue;
            if (a == b) {tried[static_cast<size_t>(a)*n+b] = 1; continue;}
            if (Absorb(a, b)) merged = true;
         }
      }
   } while(merged);

   delete [] tried;
}

status_t MixerParameterSubcueData :: EnsureProperIndexCount(IndexedBlockAddressSet & set) const
{
   const uint32 t = GetAddressInfo(set.GetFirstAddress()).GetNumTokens();
   if (t == 0) return B_NO_ERROR;

   Queue<IndexRangeSet> & slots = set.GetSlots();
   while (slots.GetNumItems() < t)
   {
      IndexRangeSet zero;
      if ((zero.Merge(0).IsError()) || (slots.AddTail(zero) == nullptr)) return B_ERROR;
   }
   while (slots.GetNumItems() > t) (void) slots.RemoveTail();
   return B_NO_ERROR;
}

// ---- Archive

status_t MixerParameterSubcueData :: SaveToArchive(Message & msg) const
{
   if (SubcueData::SaveToArchive(msg).IsError()) return B_ERROR;

   MixerParameterEntryList sorted(_entries);
   if (sorted.GetNumItems() != _entries.GetNumItems()) return B_ERROR;
   sorted.Sort([](const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b) {return CompareEntriesForArchive(a, b);});

   for (uint32 i=0; i<sorted.GetNumItems(); i++)
   {
      MessageRef sub = GetMessageFromPool();
      if ((sub.GetObjectPointer() == nullptr) || (sorted[i]->SaveToArchive(*sub).IsError()) || (msg.AddMessage(MIXER_SUBCUE_KEY_ENTRIES, sub).IsError())) return B_ERROR;
   }
   return AutoSelectState::SaveToArchive(msg);
}

status_t MixerParameterSubcueData :: SetFromArchive(const Message & msg, bool packTrivial)
{
   if (SubcueData::SetFromArchive(msg, packTrivial).IsError()) return B_ERROR;

   _maxTotalTime = _numFlaggedAddresses = _numUnflaggedAddresses = 0;
   _entries.Clear();
   _trivialEntries.Reset();
   _trivialEntriesCompressed = false;

   ByteBuffer recordScratch, blockScratch;
   Queue<BlockAddressSet> blockScratchQueue;
   MixerParameterAddressesEntryRef reusable;   // the object of the last packed entry, free for the next
   MessageRef item;
   for (uint32 i=0; msg.FindMessage(MIXER_SUBCUE_KEY_ENTRIES, i, item).IsOK(); i++)
   {
      MixerParameterAddressesEntryRef e;
      if (reusable.GetObjectPointer())
      {
         e = reusable;
         reusable.Reset();
         *e = MixerParameterAddressesEntry();
      }
      else e.SetRef(new (std::nothrow) MixerParameterAddressesEntry);
      if (e.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; continue;}

      (void) e->SetFromArchive(*item);
      const MixerParameterValueTarget & t = e->_target;
      if (t._enabled)
      {
         const uint32 f = GetAddressInfo(e->_addresses.GetFirstAddress()).GetFlags();
         if ((f & 0x8018) != CP_INFO_FLAG_NOT_COUNTED)
         {
            if (f & (CP_INFO_FLAG_TIME_BASE_XP_LEVEL|CP_INFO_FLAG_XP_LEVEL)) _numFlaggedAddresses += e->_addresses.GetSize();
                                                                           else _numUnflaggedAddresses += e->_addresses.GetSize();
         }
         const uint32 total = ((f & CP_INFO_FLAG_HAS_WAIT_TIME) ? t._waitTime : 0) + ((f & CP_INFO_FLAG_HAS_FADE_TIME) ? t._fadeTime : 0);
         if (total > _maxTotalTime) _maxTotalTime = total;
      }

      if (packTrivial == false) (void) _entries.AddTail(e);
      else if (AddTrivialEntry(*e, recordScratch, blockScratch, blockScratchQueue).IsOK()) reusable = e;
      else if (e->_addresses.HasWildcards()) (void) _entries.AddHead(e);
      else (void) _entries.AddTail(e);
   }

   if (_trivialEntries.GetObjectPointer())
   {
      ByteBufferRef deflated = DeflateByteBuffer(*_trivialEntries, 9);
      if ((deflated.GetObjectPointer()) && (deflated->GetNumBytes() < _trivialEntries->GetNumBytes()))
      {
         _trivialEntries = deflated;
         _trivialEntriesCompressed = true;
      }
   }
   return AutoSelectState::SetFromArchive(msg);
}

void MixerParameterSubcueData :: CalculateMetaData(uint32 & maxTime, uint32 & numFlagged, uint32 & numUnflagged) const
{
   maxTime      = _maxTotalTime;
   numFlagged   = _numFlaggedAddresses;
   numUnflagged = _numUnflaggedAddresses;
}

uint32 MixerParameterSubcueData :: GetSize() const
{
   uint32 n = 0;
   for (uint32 i=0; i<_entries.GetNumItems(); i++) n += _entries[i]->_addresses.GetSize();
   return n;
}

// ---- Packed entries

static inline void AppendTokens(ByteBuffer & buf, const ControlPointAddress & a, uint32 n, status_t & ret)
{
   uint8 bytes[2*CPA_NUM_TOKENS];
   for (uint32 i=0; i<n; i++) WriteLittleEndianUint16(&bytes[2*i], static_cast<uint16>(a.GetToken(i)));
   ret |= buf.AppendBytes(bytes, 2*n);
}

// A range whose high value lies below its low value (foreign flat data can
// hold one) has no value in the set's own walk, so its blocks must not reach
// the packed form either: the block walk would count it the other way round.
static bool HoldsNoAddress(const BlockAddressSet & b, uint32 numTokens)
{
   for (uint32 i=0; i<numTokens; i++) if (b.GetCorner(0).GetToken(i) > b.GetCorner(1).GetToken(i)) return true;
   return false;
}

static inline void AppendUint32(ByteBuffer & buf, uint32 v, status_t & ret)
{
   uint8 bytes[4];
   WriteLittleEndianUint32(bytes, v);
   ret |= buf.AppendBytes(bytes, sizeof(bytes));
}

status_t MixerParameterSubcueData :: AddTrivialEntry(const MixerParameterAddressesEntry & entry, ByteBuffer & recordScratch, ByteBuffer & blockScratch, Queue<BlockAddressSet> & blockScratchQueue)
{
   const MixerParameterValueTarget & t = entry._target;
   if (t._enabled == false) return B_NO_ERROR;   // packing drops disabled entries

   const IndexedBlockAddressSet & set = entry._addresses;
   if (set.GetSize() == 0) return set.HasWildcards() ? B_ERROR : B_NO_ERROR;

   const uint32 n = set.GetNumSlots();
   const uint32 type = t._value.GetValueType();
   if ((type >= VALUE_TYPE_MESSAGE) || (n > CPA_NUM_TOKENS) || (t._mode > 3)) return B_ERROR;   // the header has 2 bits for the mode

   status_t ret;
   ret |= recordScratch.SetNumBytes(4, false);
   switch(type)
   {
      case VALUE_TYPE_FLOAT:
      {
         const float f = t._value.GetValueFloat(0.0f);
         uint32 bits; memcpy(&bits, &f, sizeof(bits));
         AppendUint32(recordScratch, bits, ret);
      }
      break;
      case VALUE_TYPE_INT32:  AppendUint32(recordScratch, static_cast<uint32>(t._value.GetValueInt32(0)), ret); break;
      case VALUE_TYPE_STRING:
      {
         const String & s = t._value.GetValueString();
         ret |= recordScratch.AppendBytes(reinterpret_cast<const uint8 *>(s.Cstr()), s.Length()+1);
      }
      break;
      case VALUE_TYPE_POINT:
      {
         const Point & p = t._value.GetValuePoint();
         const float xy[2] = {p.x(), p.y()};
         for (float f : xy) {uint32 bits; memcpy(&bits, &f, sizeof(bits)); AppendUint32(recordScratch, bits, ret);}
      }
      break;
      default: break;
   }
   if (t._waitTime != 0) AppendUint32(recordScratch, t._waitTime, ret);
   if (t._fadeTime != 0) AppendUint32(recordScratch, t._fadeTime, ret);

   blockScratch.Clear();
   blockScratchQueue.Clear();
   if ((ret.IsError()) || (set.GenerateBlockAddressSets(blockScratchQueue).IsError())) return B_ERROR;

   uint32 numSingles = 0, numBlocks = 0;
   for (uint32 i=0; i<blockScratchQueue.GetNumItems(); i++)
   {
      const BlockAddressSet & b = blockScratchQueue[i];
      if (HoldsNoAddress(b, n)) continue;
      if (b.GetCorner(0) == b.GetCorner(1))
      {
         if (++numSingles > 65535) return B_ERROR;
         AppendTokens(recordScratch, b.GetCorner(0), n, ret);
      }
      else
      {
         if (++numBlocks > 63) return B_ERROR;
         AppendTokens(blockScratch, b.GetCorner(0), n, ret);
         AppendTokens(blockScratch, b.GetCorner(1), n, ret);
      }
   }
   if (ret.IsError()) return B_ERROR;

   if (_trivialEntries.GetObjectPointer() == nullptr)
   {
      _trivialEntries = GetByteBufferFromPool(0);
      if (_trivialEntries.GetObjectPointer() == nullptr) return B_ERROR;
   }
   const uint32 oldSize = _trivialEntries->GetNumBytes();
   if (_trivialEntries->SetNumBytes(oldSize + recordScratch.GetNumBytes() + blockScratch.GetNumBytes(), true).IsError()) return B_ERROR;

   uint8 * p = _trivialEntries->GetBuffer() + oldSize;
   memcpy(p, recordScratch.GetBuffer(), recordScratch.GetNumBytes());
   const uint32 code = (type == VALUE_TYPE_BOOL) ? (t._value.GetValueBool(false) ? 1 : 7) : type;
   p[0] = static_cast<uint8>(((n-1) & 7) | (code << 3) | ((t._fadeTime != 0) ? 0x40 : 0) | ((t._waitTime != 0) ? 0x80 : 0));
   p[1] = static_cast<uint8>(numBlocks | (t._mode << 6));
   WriteLittleEndianUint16(p+2, static_cast<uint16>(numSingles));
   if (blockScratch.GetNumBytes() > 0) memcpy(p + recordScratch.GetNumBytes(), blockScratch.GetBuffer(), blockScratch.GetNumBytes());
   return B_NO_ERROR;
}

MixerParameterSubcueData::TrivialEntryIterator :: TrivialEntryIterator(const MixerParameterSubcueData & data)
   : _buffer(data._trivialEntries), _offset(0), _blocksLeft(0), _singlesLeft(0), _numTokens(0), _waitTime(0), _fadeTime(0), _mode(0)
{
   if ((data._trivialEntriesCompressed) && (data._trivialEntries.GetObjectPointer())) _buffer = InflateByteBuffer(*data._trivialEntries);
   ++(*this);
}

bool MixerParameterSubcueData::TrivialEntryIterator :: ReadBytes(void * out, uint32 numBytes)
{
   const uint32 size = _buffer->GetNumBytes();
   if ((_offset > size) || (numBytes > size-_offset))
   {
      _offset = size;   // a truncated record: the walk ends here
      return false;
   }
   memcpy(out, _buffer->GetBuffer()+_offset, numBytes);
   _offset += numBytes;
   return true;
}

int32 MixerParameterSubcueData::TrivialEntryIterator :: ReadInt32()
{
   uint8 b[4];
   return ReadBytes(b, sizeof(b)) ? static_cast<int32>(ReadLittleEndianUint32(b)) : 0;
}

MixerParameterSubcueData::TrivialEntryIterator & MixerParameterSubcueData::TrivialEntryIterator :: operator++()
{
   while(_buffer.GetObjectPointer())
   {
      if (_singlesLeft > 0)
      {
         _singlesLeft--;
         uint8 b[2*CPA_NUM_TOKENS];
         if (ReadBytes(b, 2*_numTokens)) for (uint32 i=0; i<_numTokens; i++) _address.SetToken(i, static_cast<int16>(ReadLittleEndianUint16(&b[2*i])));
         return *this;
      }

      const ControlPointAddress * next = _blockIterator.GetNextAddress();
      if (next) {_address = *next; return *this;}
      _blockIterator = ControlPointAddressSetIterator();

      if (_blocksLeft > 0)
      {
         _blocksLeft--;
         ControlPointAddress corners[2];
         for (uint32 c=0; c<2; c++)
         {
            uint8 b[2*CPA_NUM_TOKENS];
            if (ReadBytes(b, 2*_numTokens)) for (uint32 i=0; i<_numTokens; i++) corners[c].SetToken(i, static_cast<int16>(ReadLittleEndianUint16(&b[2*i])));
         }
         if (BlockAddressSet(corners[0], corners[1]).GetIterator(_blockIterator).IsError()) {_buffer.Reset(); return *this;}
         continue;
      }

      if (_offset >= _buffer->GetNumBytes()) {_buffer.Reset(); return *this;}

      uint8 hdr[4] = {0, 0, 0, 0};
      (void) ReadBytes(hdr, sizeof(hdr));
      const uint8 a = hdr[0], b = hdr[1];
      _singlesLeft = ReadLittleEndianUint16(&hdr[2]);
      _blocksLeft  = b & 0x3F;
      _numTokens   = (a & 7) + 1;
      for (uint32 i=_numTokens; i<CPA_NUM_TOKENS; i++) _address.SetToken(i, 0);

      switch((a >> 3) & 7)
      {
         case 0: _value.ChangeType(VALUE_TYPE_UNSET); break;
         case 1: _value.SetValueBool(true);           break;
         case 7: _value.SetValueBool(false);          break;
         case 2:
         {
            const uint32 bits = static_cast<uint32>(ReadInt32());
            float f; memcpy(&f, &bits, sizeof(f));
            _value.SetValueFloat(f);
         }
         break;
         case 3: _value.SetValueInt32(ReadInt32()); break;
         case 4:
         {
            const uint32 size = _buffer->GetNumBytes();
            const char * s = reinterpret_cast<const char *>(_buffer->GetBuffer()+_offset);
            const void * nul = (_offset < size) ? memchr(s, '\0', size-_offset) : nullptr;
            if (nul)
            {
               const uint32 len = static_cast<uint32>(static_cast<const char *>(nul) - s);
               _value.SetValueString(String(s, len));
               _offset += len+1;
            }
            else
            {
               _value.SetValueString(String());
               _offset = size;
            }
         }
         break;
         case 5:
         {
            float xy[2];
            for (float & f : xy) {const uint32 bits = static_cast<uint32>(ReadInt32()); memcpy(&f, &bits, sizeof(f));}
            _value.SetValuePoint(Point(xy[0], xy[1]));
         }
         break;
         default:
            LogTime(TESSEL_LOG_ERROR, "TrivialEntryIterator:  Error, bad headerByte %x for (%s) sh=%x sl=%u bl=%u al=%u\n", a, _address.ToString(false).Cstr(), b, _singlesLeft, _blocksLeft, _numTokens);
         break;
      }
      _waitTime = (a & 0x80) ? static_cast<uint32>(ReadInt32()) : 0;
      _fadeTime = (a & 0x40) ? static_cast<uint32>(ReadInt32()) : 0;
      _mode     = static_cast<uint8>(b >> 6);
   }
   return *this;
}

// ---- Expanded tables

// The addresses (wildcards expanded when possible) of a full entry, as a
// set to iterate; null when the entry is left out.
static ConstControlPointAddressSetRef GetIterableSet(const MixerParameterAddressesEntryRef & e, const IWildcardLookup * lookup, bool * retExpanded)
{
   if (e->_addresses.GetNumWildcards() == 0) return ConstControlPointAddressSetRef(&e->_addresses, false);
   if (lookup == nullptr) return ConstControlPointAddressSetRef();
   ControlPointAddressSetRef expanded = e->_addresses.ExpandWildcards(*lookup);
   if ((expanded.GetObjectPointer()) && (retExpanded)) *retExpanded = true;
   return expanded;
}

status_t MixerParameterSubcueData :: SaveToExpandedTable(MixerValueTable & values, const IWildcardLookup * lookup, bool includeTimes) const
{
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntryRef & e = _entries[i];
      ConstControlPointAddressSetRef set = GetIterableSet(e, lookup, nullptr);
      ControlPointAddressSetIterator iter;
      if ((set.GetObjectPointer() == nullptr) || (set->GetIterator(iter).IsError())) continue;

      const ControlPointAddress * a;
      while ((a = iter.GetNextAddress()) != nullptr)
      {
         if (values.Put(*a, e->_target._value).IsError()) return B_ERROR;
         if (includeTimes)
         {
            const uint32 f = GetAddressInfo(*a).GetFlags();
            ControlPointValue t;
            if (f & CP_INFO_FLAG_HAS_WAIT_TIME)
            {
               t.SetValueInt32(static_cast<int32>(e->_target._waitTime));
               if (values.Put(a->WithPrefix(CPT_WAITTIME), t).IsError()) return B_ERROR;
            }
            if (f & CP_INFO_FLAG_HAS_FADE_TIME)
            {
               t.SetValueInt32(static_cast<int32>(e->_target._fadeTime));
               if (values.Put(a->WithPrefix(CPT_FADETIME), t).IsError()) return B_ERROR;
            }
         }
      }
   }
   for (TrivialEntryIterator it(*this); it.HasData(); it++) if (values.Put(it._address, it._value).IsError()) return B_ERROR;
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: SaveToExpandedTable(MixerTargetTable & targets, const IWildcardLookup * lookup, bool & wildcardsExpanded) const
{
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntryRef & e = _entries[i];
      ConstControlPointAddressSetRef set = GetIterableSet(e, lookup, &wildcardsExpanded);
      ControlPointAddressSetIterator iter;
      if ((set.GetObjectPointer() == nullptr) || (set->GetIterator(iter).IsError())) continue;

      const ControlPointAddress * a;
      while ((a = iter.GetNextAddress()) != nullptr) if (targets.Put(*a, e->_target).IsError()) return B_ERROR;
   }
   for (TrivialEntryIterator it(*this); it.HasData(); it++)
   {
      MixerParameterValueTarget t;
      t._value    = it._value;
      t._waitTime = it._waitTime;
      t._fadeTime = it._fadeTime;
      t._mode     = it._mode;
      t._hasValue = true;
      if (targets.Put(it._address, t).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

// Adds (a) to the last block when the two still form one block, else starts a new block.
static status_t JoinIntoBlocks(Queue<ControlPointAddressSetRef> & blocks, const ControlPointAddress & a)
{
   if (blocks.HasItems())
   {
      BlockAddressSet * last = static_cast<BlockAddressSet *>(blocks.Tail().GetObjectPointer());
      if (last->Merge(BlockAddressSet(a, a), false).IsOK()) return B_NO_ERROR;
   }
   ControlPointAddressSetRef b(new (std::nothrow) BlockAddressSet(a, a));
   return ((b.GetObjectPointer()) && (blocks.AddTail(b) != nullptr)) ? B_NO_ERROR : B_ERROR;
}

// Fields that separate runs of a rebuild: all but _hasValue.
static bool SameRun(const MixerParameterValueTarget & a, const MixerParameterValueTarget & b)
{
   return (a._enabled == b._enabled) && (a._mode == b._mode) && (a._fadeTime == b._fadeTime) && (a._waitTime == b._waitTime) && (a._value == b._value);
}

status_t MixerParameterSubcueData :: SetFromExpandedTable(const MixerTargetTable & targets, bool clearFirst, bool allowNegativeIndices)
{
   if (clearFirst) _entries.Clear();

   typedef std::pair<ControlPointAddress, const MixerParameterValueTarget *> Pair;
   Queue<Pair> pairs;
   if (pairs.EnsureSize(targets.GetNumItems()).IsError()) return B_ERROR;
   for (HashtableIterator<ControlPointAddress, MixerParameterValueTarget> iter(targets, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) pairs.AddTail(Pair(iter.GetKey(), &iter.GetValue()));
   pairs.Sort([](const Pair & a, const Pair & b) {
      const int r = CompareValueTargets(*a.second, *b.second, true);
      return (r != 0) ? r : a.first.SmartCompare(b.first);
   });

   MixerParameterValueTarget current;
   Queue<ControlPointAddressSetRef> blocks;
   for (uint32 i=0; i<pairs.GetNumItems(); i++)
   {
      const Pair & p = pairs[i];
      if (SameRun(*p.second, current) == false)
      {
         if (blocks.HasItems()) FinalizeSets(blocks, current, allowNegativeIndices);
         current = *p.second;
         blocks.Clear();
      }
      if (JoinIntoBlocks(blocks, p.first).IsError()) return B_ERROR;
   }
   if (blocks.HasItems()) FinalizeSets(blocks, current, allowNegativeIndices);
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: SetFromExpandedTable(const MixerValueTable & values, bool clearFirst, bool allowNegativeIndices)
{
   if (clearFirst) _entries.Clear();

   typedef std::pair<ControlPointAddress, const ControlPointValue *> Pair;
   Queue<Pair> pairs;
   if (pairs.EnsureSize(values.GetNumItems()).IsError()) return B_ERROR;
   for (HashtableIterator<ControlPointAddress, ControlPointValue> iter(values, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) (void) pairs.AddTail(Pair(iter.GetKey(), &iter.GetValue()));
   pairs.Sort([](const Pair & a, const Pair & b) {
      if (*a.second < *b.second) return -1;
      if (*b.second < *a.second) return 1;
      return a.first.SmartCompare(b.first);
   });

   MixerParameterValueTarget current;
   current._hasValue = true;
   Queue<ControlPointAddressSetRef> blocks;
   for (uint32 i=0; i<pairs.GetNumItems(); i++)
   {
      const Pair & p = pairs[i];
      if (!(*p.second == current._value))
      {
         if (blocks.HasItems()) FinalizeSets(blocks, current, allowNegativeIndices);
         current._value = *p.second;
         blocks.Clear();
      }
      if (JoinIntoBlocks(blocks, p.first).IsError()) return B_ERROR;
   }
   if (blocks.HasItems()) FinalizeSets(blocks, current, allowNegativeIndices);
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: SetFromExpandedTable(MixerAddressTable & addresses, const MixerParameterValueTarget & target, bool clearFirst, bool allowNegativeIndices)
{
   if (clearFirst) _entries.Clear();
   addresses.SortByKey([](const ControlPointAddress & a, const ControlPointAddress & b) {return CompareAddressTokens(a, b);});

   Queue<ControlPointAddressSetRef> blocks;
   for (HashtableIterator<ControlPointAddress, Void> iter(addresses, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) if (JoinIntoBlocks(blocks, iter.GetKey()).IsError()) return B_ERROR;
   if (blocks.HasItems()) FinalizeSets(blocks, target, allowNegativeIndices);
   return B_NO_ERROR;
}

void MixerParameterSubcueData :: FinalizeSets(Queue<ControlPointAddressSetRef> & blocks, const MixerParameterValueTarget & target, bool allowNegativeIndices)
{
   Queue<ControlPointAddressSetRef> joined;
   (void) BlockAddressSet::MergeSetList(blocks, joined, false, false);

   Hashtable<uint32, ControlPointAddressSetRef> table;
   for (uint32 i=0; i<joined.GetNumItems(); i++)
   {
      Ref<IndexedBlockAddressSet> set(new (std::nothrow) IndexedBlockAddressSet);
      if ((set.GetObjectPointer() == nullptr) || (set->SetFromBlockAddressSet(*static_cast<const BlockAddressSet *>(joined[i].GetObjectPointer()), false).IsError())) continue;
      (void) EnsureProperIndexCount(*set);
      (void) table.Put(table.GetNumItems(), ControlPointAddressSetRef(set));
   }
   MergeSets(table, allowNegativeIndices);

   for (HashtableIterator<uint32, ControlPointAddressSetRef> iter(table, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const IndexedBlockAddressSet & set = *static_cast<const IndexedBlockAddressSet *>(iter.GetValue().GetObjectPointer());
      Queue<IndexedBlockAddressSet> parts;
      if (allowNegativeIndices) {if (parts.AddTail(set) == nullptr) continue;}
      else if (set.SplitNegativeIndices(parts).IsError()) continue;

      for (uint32 p=0; p<parts.GetNumItems(); p++)
      {
         MixerParameterAddressesEntryRef e(new (std::nothrow) MixerParameterAddressesEntry(parts[p], target));
         if ((e.GetObjectPointer() == nullptr) || (_entries.AddTail(e) == nullptr)) {TWARN_OUT_OF_MEMORY; continue;}
      }
   }
}

// ---- Intersection, updates and merging

// The parameter kind of an address: its leading category tokens alone.
static ControlPointAddress GetCategoryKey(const ControlPointAddress & a)
{
   ControlPointAddress key = a;
   for (uint32 i=a.GetNumCategoryTokens(); i<CPA_NUM_TOKENS; i++) key.SetToken(i, 0);
   return key;
}

status_t MixerParameterSubcueData :: RebuildFromTargets(const MixerTargetTable & table, const IWildcardLookup * lookup)
{
   // Without a lookup, wildcard entries never made it into the table: keep them as they are.
   MixerParameterEntryList keep;
   if (lookup == nullptr) for (uint32 i=0; i<_entries.GetNumItems(); i++) if ((_entries[i]->_addresses.GetNumWildcards() > 0) && (keep.AddTail(_entries[i]) == nullptr)) return B_ERROR;
   if (SetFromExpandedTable(table, true, false).IsError()) return B_ERROR;
   for (uint32 i=0; i<keep.GetNumItems(); i++) if (_entries.AddTail(keep[i]) == nullptr) return B_ERROR;
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: Intersect(const IControlPointAddressSet & addresses, const IWildcardLookup * optWildcardLookup, bool * optRetChanged)
{
   if (optRetChanged) *optRetChanged = false;
   const uint32 sum = GetSize();
   if (sum == 0) return B_NO_ERROR;

   const uint32 setSize = addresses.GetSize();
   if (setSize == 0)
   {
      _entries.Clear();
      if (optRetChanged) *optRetChanged = true;
      return B_NO_ERROR;
   }

   MixerAddressTable wanted;
   ControlPointAddressSetIterator iter;
   if ((wanted.EnsureSize(setSize).IsError()) || (addresses.GetIterator(iter).IsError())) return B_ERROR;
   const ControlPointAddress * a;
   while ((a = iter.GetNextAddress()) != nullptr) if (wanted.Put(*a, Void()).IsError()) return B_ERROR;

   MixerTargetTable table;
   bool changed = false;
   if ((table.EnsureSize((sum > setSize) ? sum : setSize).IsError()) || (SaveToExpandedTable(table, optWildcardLookup, changed).IsError())) return B_ERROR;
   for (HashtableIterator<ControlPointAddress, MixerParameterValueTarget> it(table); it.HasData(); it++)
   {
      if (wanted.ContainsKey(it.GetKey()) == false)
      {
         (void) table.Remove(it.GetKey());
         changed = true;
      }
   }
   if ((changed) && (RebuildFromTargets(table, optWildcardLookup).IsError())) return B_ERROR;
   if (optRetChanged) *optRetChanged = changed;
   return B_NO_ERROR;
}

// Takes (incoming) into (existing) when it differs; true when it did.
static bool ApplyIncomingTarget(MixerParameterValueTarget & existing, MixerParameterValueTarget incoming)
{
   incoming._enabled = existing._enabled;   // a disabled entry stays disabled
   if ((incoming._mode == existing._mode) && (incoming._fadeTime == existing._fadeTime) && (incoming._waitTime == existing._waitTime) && (incoming._value == existing._value)) return false;
   existing = incoming;
   return true;
}

status_t MixerParameterSubcueData :: UpdateFromControlPoints(const IControlPointAddressSet & addresses, const IControlPointValueSet & values, bool addNewAddresses,
                                                            const IWildcardLookup * optWildcardLookup, bool * optRetChanged, uint32 * optRetCounts)
{
   const uint32 setSize = addresses.GetSize();
   MixerTargetTable existing;
   bool changed = false;
   if ((existing.EnsureSize(GetSize() + setSize).IsError()) || (SaveToExpandedTable(existing, optWildcardLookup, changed).IsError())) return B_ERROR;

   MixerTargetTable incoming;
   if (incoming.EnsureSize(setSize).IsError()) return B_ERROR;
   ControlPointAddressSetIterator ai;
   ControlPointValueSetIterator vi;
   if ((addresses.GetIterator(ai).IsOK()) && (values.GetIterator(vi).IsOK()))
   {
      const ControlPointAddress * a;
      const ControlPointValue * v;
      while (((a = ai.GetNextAddress()) != nullptr) && ((v = vi.GetNextValue()) != nullptr))
      {
         const int16 first = a->GetToken(0);
         const bool isTime = ((first == CPT_WAITTIME) || (first == CPT_FADETIME));
         MixerParameterValueTarget * t = incoming.GetOrPut(isTime ? a->WithoutPrefix(first) : *a);
         if (t == nullptr) continue;
         if (first == CPT_WAITTIME)      t->_waitTime = static_cast<uint32>(v->GetValueInt32(0));
         else if (first == CPT_FADETIME) t->_fadeTime = static_cast<uint32>(v->GetValueInt32(0));
         else
         {
            t->_value = *v;
            t->_value.SetTimeStamp(0);
            t->_value.SetCueList(-1);
            t->_value.SetSubcue(-1);
            t->_hasValue = true;
         }
      }
   }

   if (addNewAddresses == false)
   {
      for (HashtableIterator<ControlPointAddress, MixerParameterValueTarget> it(existing, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
      {
         const MixerParameterValueTarget * in = incoming.Get(it.GetKey());
         if ((in) && (in->_hasValue) && (ApplyIncomingTarget(it.GetValue(), *in)))
         {
            if (optRetCounts) optRetCounts[1]++;
            changed = true;
         }
      }
   }
   else
   {
      for (HashtableIterator<ControlPointAddress, MixerParameterValueTarget> it(incoming, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
      {
         const MixerParameterValueTarget & in = it.GetValue();
         if (in._hasValue == false) continue;
         MixerParameterValueTarget * ex = existing.Get(it.GetKey());
         if (ex)
         {
            if (ApplyIncomingTarget(*ex, in))
            {
               if (optRetCounts) optRetCounts[1]++;
               changed = true;
            }
         }
         else
         {
            MixerParameterValueTarget added = in;
            added._enabled = true;
            if (existing.Put(it.GetKey(), added).IsError()) return B_ERROR;
            if (optRetCounts) optRetCounts[0]++;
            changed = true;
         }
      }
   }

   if ((changed) && (RebuildFromTargets(existing, optWildcardLookup).IsError())) return B_ERROR;
   if (optRetChanged) *optRetChanged = changed;
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: UpdateFromNewData(const MixerParameterSubcueData & newData, bool addNewAddresses, bool includeDisabledEntries,
                                                      const IWildcardLookup * optWildcardLookup, bool * optRetChanged, uint32 * optRetCounts)
{
   // The parameter kinds the new data speaks for
   MixerAddressTable kinds;
   for (uint32 i=0; i<newData._entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntry & e = *newData._entries[i];
      if (((includeDisabledEntries) || (e._target._enabled)) && (kinds.Put(GetCategoryKey(e._addresses.GetFirstAddress()), Void()).IsError())) return B_ERROR;
   }
   for (TrivialEntryIterator it(newData); it.HasData(); it++) if (kinds.Put(GetCategoryKey(it._address), Void()).IsError()) return B_ERROR;

   // Take out this subcue's entries of those kinds (last to first, as the
   // temporary subcue collects them); the others keep their order.
   MixerParameterSubcueData temp;
   MixerParameterEntryList kept;
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      if ((kinds.ContainsKey(GetCategoryKey(_entries[i]->_addresses.GetFirstAddress()))) && (temp._entries.AddTail(_entries[i]) == nullptr)) return B_ERROR;
   }
   for (uint32 i=0; i<_entries.GetNumItems(); i++) if ((kinds.ContainsKey(GetCategoryKey(_entries[i]->_addresses.GetFirstAddress())) == false) && (kept.AddTail(_entries[i]) == nullptr)) return B_ERROR;

   // The newer targets, whole: value, times, mode and enabled state. Going
   // through plain address and value sets would turn an add or subtract
   // entry into a set entry and enable what was disabled.
   MixerTargetTable newer;
   bool expanded = false;
   MixerParameterSubcueData source(newData);
   if (includeDisabledEntries == false)
   {
      MixerParameterEntryList enabledOnly;
      for (uint32 i=0; i<source._entries.GetNumItems(); i++) if ((source._entries[i]->_target._enabled) && (enabledOnly.AddTail(source._entries[i]) == nullptr)) return B_ERROR;
      source._entries = enabledOnly;
   }
   if (source.SaveToExpandedTable(newer, optWildcardLookup, expanded).IsError()) return B_ERROR;

   MixerTargetTable existing;
   bool changed = false;
   if ((existing.EnsureSize(temp.GetSize() + newer.GetNumItems()).IsError()) || (temp.SaveToExpandedTable(existing, optWildcardLookup, changed).IsError())) return B_ERROR;
   for (HashtableIterator<ControlPointAddress, MixerParameterValueTarget> it(newer, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      const MixerParameterValueTarget & in = it.GetValue();
      MixerParameterValueTarget * ex = existing.Get(it.GetKey());
      if (ex)
      {
         MixerParameterValueTarget merged = in;
         merged._enabled = (in._enabled) && (ex->_enabled);
         if (!(merged == *ex))
         {
            *ex = merged;
            if (optRetCounts) optRetCounts[1]++;
            changed = true;
         }
      }
      else if (addNewAddresses)
      {
         if (existing.Put(it.GetKey(), in).IsError()) return B_ERROR;
         if (optRetCounts) optRetCounts[0]++;
         changed = true;
      }
   }
   if ((changed) && (temp.RebuildFromTargets(existing, optWildcardLookup).IsError())) return B_ERROR;

   for (HashtableIterator<ControlPointAddress, IndexRangeSetRef> it(newData._autoSelects, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      IndexRangeSetRef copy(new (std::nothrow) IndexRangeSet(*it.GetValue()));
      if ((copy.GetObjectPointer() == nullptr) || (_autoSelects.Put(it.GetKey(), copy).IsError())) return B_ERROR;
   }

   for (uint32 i=0; i<temp._entries.GetNumItems(); i++) if (kept.AddTail(temp._entries[i]) == nullptr) return B_ERROR;
   _entries = kept;
   if (optRetChanged) *optRetChanged = changed;
   return B_NO_ERROR;
}

ControlPointAddressSetRef MixerParameterSubcueData :: GetAllAddresses(bool includeCaptureTimes, bool copySets, bool includeDisabledEntries, const IWildcardLookup * optWildcardLookup) const
{
   Ref<MultiAddressSet> multi(new (std::nothrow) MultiAddressSet);
   if (multi.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();

   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntry & e = *_entries[i];
      if ((e._target._enabled == false) && (includeDisabledEntries == false)) continue;

      const bool expandable = ((optWildcardLookup) && (e._addresses.HasWildcards()));
      ControlPointAddressSetRef set;
      if ((copySets) || (expandable))
      {
         set.SetRef(new (std::nothrow) IndexedBlockAddressSet(e._addresses));
         if (set.GetObjectPointer() == nullptr) return ControlPointAddressSetRef();
         if (expandable)
         {
            ControlPointAddressSetRef x = e._addresses.ExpandWildcards(*optWildcardLookup);
            if (x.GetObjectPointer()) set = x;
         }
      }
      else set.SetRef(const_cast<IndexedBlockAddressSet *>(&e._addresses), false);

      if (multi->GetSubsets().AddTail(set) == nullptr) return ControlPointAddressSetRef();
      if (includeCaptureTimes)
      {
         ControlPointAddressSetRef times = CreateCaptureTimesAddressSet(*set, true);
         if ((times.GetObjectPointer()) && (multi->GetSubsets().AddTail(times) == nullptr)) return ControlPointAddressSetRef();
      }
   }
   return ControlPointAddressSetRef(multi);
}

ControlPointValueSetRef MixerParameterSubcueData :: GetAllValues(bool includeCaptureTimes, bool includeDisabledEntries) const
{
   Ref<MultiValueSet> multi(new (std::nothrow) MultiValueSet);
   if (multi.GetObjectPointer() == nullptr) return ControlPointValueSetRef();

   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntry & e = *_entries[i];
      if ((e._target._enabled == false) && (includeDisabledEntries == false)) continue;

      const uint32 count = e._addresses.GetSize();
      ControlPointValueSetRef vs(new (std::nothrow) SingleValueSet(e._target._value, count));
      if ((vs.GetObjectPointer() == nullptr) || (multi->GetSubsets().AddTail(vs) == nullptr)) break;

      if (includeCaptureTimes)
      {
         const uint32 f = GetAddressInfo(e._addresses.GetFirstAddress()).GetFlags();
         for (uint32 which=0; which<2; which++)
         {
            if ((f & ((which == 0) ? CP_INFO_FLAG_HAS_WAIT_TIME : CP_INFO_FLAG_HAS_FADE_TIME)) == 0) continue;
            ControlPointValue t;
            t.SetValueInt32(static_cast<int32>((which == 0) ? e._target._waitTime : e._target._fadeTime));
            ControlPointValueSetRef ts(new (std::nothrow) SingleValueSet(t, count));
            if ((ts.GetObjectPointer() == nullptr) || (multi->GetSubsets().AddTail(ts) == nullptr)) return ControlPointValueSetRef();
         }
      }
   }
   return ControlPointValueSetRef(multi);
}

// ---- Simplification, removal, order and reports

void MixerParameterSubcueData :: SortEntries()
{
   _entries.Sort([](const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b) {
      if (a->_addresses.CompareAux(b->_addresses, true)) return -1;
      if (b->_addresses.CompareAux(a->_addresses, true)) return 1;
      return 0;
   });
}

status_t MixerParameterSubcueData :: Simplify()
{
   MixerParameterEntryList held;
   status_t ret;
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      if (_entries[i]->_addresses.HasWildcards() == false) continue;
      if (held.AddTail(_entries[i]) == nullptr) {ret = B_ERROR; break;}
      (void) _entries.RemoveItemAt(i);
   }
   if (ret.IsOK()) ret = SimplifyAux(_entries, false);

   // Back at the front, whatever happened above
   for (int32 i=static_cast<int32>(held.GetNumItems())-1; i>=0; i--) if (_entries.AddHead(held[i]) == nullptr) ret = B_ERROR;
   return ret;
}

status_t MixerParameterSubcueData :: SimplifyAux(MixerParameterEntryList & entries, bool ignoreValues) const
{
   if (entries.IsEmpty()) return B_NO_ERROR;

   MixerParameterEntryList output;
   if (output.EnsureSize(entries.GetNumItems()).IsError()) return B_ERROR;
   entries.Sort([ignoreValues](const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b) {return CompareEntriesForSimplify(a, b, !ignoreValues);});

   Queue<ControlPointAddressSetRef> scratchBlocks, scratchMerged;
   Queue<BlockAddressSet> scratchBlockList;
   Hashtable<uint32, ControlPointAddressSetRef> scratchTable;
   MixerParameterEntryList group;
   for (uint32 i=0; i<entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntryRef & e = entries[i];
      if (group.HasItems())
      {
         const MixerParameterAddressesEntry & last = *group.Tail();
         const MixerParameterValueTarget & a = e->_target, & b = last._target;
         const bool sameGroup = (a._enabled == b._enabled) && (a._mode == b._mode) && (a._fadeTime == b._fadeTime) && (a._waitTime == b._waitTime)
                             && ((ignoreValues) || (a._value == b._value))
                             && (e->_addresses.GetFirstAddress().CategoryMatches(last._addresses.GetFirstAddress()));
         if (sameGroup == false)
         {
            if (SimplifyAux(group, output, scratchBlocks, scratchMerged, scratchBlockList, scratchTable).IsError()) return B_ERROR;
            group.Clear();
         }
      }
      if (group.AddTail(e) == nullptr) return B_ERROR;
   }
   if (SimplifyAux(group, output, scratchBlocks, scratchMerged, scratchBlockList, scratchTable).IsError()) return B_ERROR;
   entries = output;
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: SimplifyAux(const MixerParameterEntryList & group, MixerParameterEntryList & output, Queue<ControlPointAddressSetRef> & scratchBlocks,
                                                Queue<ControlPointAddressSetRef> & scratchMerged, Queue<BlockAddressSet> & scratchBlockList,
                                                Hashtable<uint32, ControlPointAddressSetRef> & scratchTable) const
{
   scratchBlocks.Clear();
   scratchMerged.Clear();
   scratchBlockList.Clear();
   scratchTable.Clear();
   if (group.IsEmpty()) return B_NO_ERROR;

   for (uint32 i=0; i<group.GetNumItems(); i++) if (group[i]->_addresses.GenerateBlockAddressSets(scratchBlockList).IsError()) return B_ERROR;
   for (uint32 i=0; i<scratchBlockList.GetNumItems(); i++)
   {
      ControlPointAddressSetRef b(new (std::nothrow) BlockAddressSet(scratchBlockList[i]));
      if ((b.GetObjectPointer() == nullptr) || (scratchBlocks.AddTail(b) == nullptr)) return B_ERROR;
   }
   if (BlockAddressSet::MergeSetList(scratchBlocks, scratchMerged, false, false).IsError()) return B_ERROR;

   for (uint32 i=0; i<scratchMerged.GetNumItems(); i++)
   {
      Ref<IndexedBlockAddressSet> set(new (std::nothrow) IndexedBlockAddressSet);
      if ((set.GetObjectPointer() == nullptr) || (set->SetFromBlockAddressSet(*static_cast<const BlockAddressSet *>(scratchMerged[i].GetObjectPointer()), false).IsError())
       || (scratchTable.Put(i, ControlPointAddressSetRef(set)).IsError())) return B_ERROR;
   }
   MergeSets(scratchTable, false);

   const MixerParameterValueTarget & target = group[0]->_target;
   for (HashtableIterator<uint32, ControlPointAddressSetRef> it(scratchTable, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      MixerParameterAddressesEntryRef e(new (std::nothrow) MixerParameterAddressesEntry(*static_cast<const IndexedBlockAddressSet *>(it.GetValue().GetObjectPointer()), target));
      if ((e.GetObjectPointer() == nullptr) || (output.AddTail(e) == nullptr)) return B_ERROR;
   }
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: RemoveEntriesAux(bool keepSetValues)
{
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      const bool isSet = (_entries[i]->_target._value.GetValueType() != VALUE_TYPE_UNSET);
      if (isSet != keepSetValues) (void) _entries.RemoveItemAt(i);
   }
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: RemoveMatchingEntries(const IndexedBlockAddressSet & pattern)
{
   const Queue<IndexRangeSet> & ps = pattern.GetSlots();
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      const Queue<IndexRangeSet> & es = _entries[i]->_addresses.GetSlots();
      bool matches = (es.GetNumItems() >= ps.GetNumItems());
      for (uint32 s=0; (matches)&&(s<ps.GetNumItems()); s++) matches = (es[s].GetRanges() == ps[s].GetRanges());
      if (matches) (void) _entries.RemoveItemAt(i);
   }
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: RemoveDisabledEntries()
{
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--) if (_entries[i]->_target._enabled == false) (void) _entries.RemoveItemAt(i);
   return B_NO_ERROR;
}

void MixerParameterSubcueData :: PrintToStream() const
{
   printf("MixerParameterSubcueData %p: %u entries\n", static_cast<const void *>(this), _entries.GetNumItems());
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      printf(" Entry %u: ", i);
      _entries[i]->PrintToStream();
   }
}

// ---- Batch modification

// One group of patterns: the value patterns for CPT_UNKNOWN, else those that
// begin with the selector's time token.
static Queue<IndexedBlockAddressSet> GetPatternsForSelector(int16 selector, const Queue<IndexedBlockAddressSet> & patterns)
{
   Queue<IndexedBlockAddressSet> ret;
   for (uint32 i=0; i<patterns.GetNumItems(); i++)
   {
      const Queue<IndexRangeSet> & slots = patterns[i].GetSlots();
      if (slots.IsEmpty()) continue;
      int32 m = 32767;
      for (uint32 r=0; r<slots[0].GetNumRanges(); r++) if (slots[0].GetRangeAt(r).GetLow() < m) m = slots[0].GetRangeAt(r).GetLow();
      const bool isTime = ((m == CPT_WAITTIME) || (m == CPT_FADETIME));
      if ((selector == CPT_UNKNOWN) ? (isTime == false) : (m == selector)) (void) ret.AddTail(patterns[i]);
   }
   return ret;
}

static ControlPointValue ClampToNormalizerRange(const ControlPointValue & value, const ConstRef<IControlPointValueNormalizer> & normalizer)
{
   if (normalizer.GetObjectPointer() == nullptr) return value;
   ControlPointValue zero, one;
   zero.SetValueFloat(0.0f);
   one.SetValueFloat(1.0f);
   const ControlPointValue lo = normalizer->DenormalizeValue(zero, 0), hi = normalizer->DenormalizeValue(one, 0);
   if ((value.GetValueType() != lo.GetValueType()) || (value.GetValueType() != hi.GetValueType())) return value;
   if (value < lo) return lo;
   if (value > hi) return hi;
   return value;
}

// True when (v) holds a float (or point coordinate) that is infinite or NaN.
static bool HoldsNonFiniteNumber(const ControlPointValue & v)
{
   switch(v.GetValueType())
   {
      case VALUE_TYPE_FLOAT: return !std::isfinite(v.GetValueFloat(0.0f));
      case VALUE_TYPE_POINT: return !(std::isfinite(v.GetValuePoint().x()) && std::isfinite(v.GetValuePoint().y()));
      default:               return false;
   }
}

// True when dividing by (v) would divide by zero.
static bool IsZeroDivisor(const ControlPointValue & v)
{
   switch(v.GetValueType())
   {
      case VALUE_TYPE_FLOAT: return v.GetValueFloat(1.0f) == 0.0f;
      case VALUE_TYPE_INT32: return v.GetValueInt32(1) == 0;
      case VALUE_TYPE_INT64: return v.GetValueInt64(1) == 0;
      case VALUE_TYPE_POINT: return (v.GetValuePoint().x() == 0.0f) || (v.GetValuePoint().y() == 0.0f);
      default:               return false;
   }
}

static int32 ClampTime(double ms)
{
   if (!(ms > 0.0)) return 0;
   if (ms > MIXER_TARGET_MAX_TYPED_TIME_MS) return MIXER_TARGET_MAX_TYPED_TIME_MS;
   return static_cast<int32>(ms);
}

void MixerParameterSubcueData :: BatchModifyValueTarget(int16 selector, const ControlPointAddress & address, MixerParameterValueTarget & target, uint32 operation,
                                                       const ControlPointValue & value, const ConstRef<IControlPointValueNormalizer> & normalizer, bool & changed)
{
   if (selector == CPT_UNKNOWN)
   {
      switch(operation)
      {
         case FILTER_OPERATION_ENABLE:  if (target._enabled == false) {target._enabled = true;  changed = true;} break;
         case FILTER_OPERATION_DISABLE: if (target._enabled)          {target._enabled = false; changed = true;} break;
         case FILTER_OPERATION_DELETE:
            LogTime(TESSEL_LOG_CRITICALERROR, "BatchModifyValueTarget called with FILTER_OPERATION_DELETE!  That should not happen!\n");
         break;
         case FILTER_OPERATION_SET:
            if (!(value == target._value)) {target._hasValue = true; target._value = value; changed = true;}
         break;
         case FILTER_OPERATION_INCREASE: case FILTER_OPERATION_DECREASE: case FILTER_OPERATION_MULTIPLY: case FILTER_OPERATION_DIVIDE:
         {
            // Dividing by zero leaves the value alone: no infinite or NaN value may reach a fader
            if ((operation == FILTER_OPERATION_DIVIDE) && (IsZeroDivisor(value))) break;
            ControlPointValue t = target._value;
            switch(operation)
            {
               case FILTER_OPERATION_INCREASE: t += value; break;
               case FILTER_OPERATION_DECREASE: t -= value; break;
               case FILTER_OPERATION_MULTIPLY: t *= value; break;
               default:                        t /= value; break;
            }
            if (HoldsNonFiniteNumber(t)) break;
            t = ClampToNormalizerRange(t, normalizer);
            if (!(t == target._value)) {target._hasValue = true; target._value = t; changed = true;}
         }
         break;
         default: break;
      }
      return;
   }

   const bool isWait = (selector == CPT_WAITTIME);
   if ((isWait == false) && (selector != CPT_FADETIME)) return;
   if ((GetAddressInfo(address).GetFlags() & (isWait ? CP_INFO_FLAG_HAS_WAIT_TIME : CP_INFO_FLAG_HAS_FADE_TIME)) == 0) return;

   const String & text = value.GetValueString();
   const bool negative = ((operation != FILTER_OPERATION_SET) && (text.StartsWith('-')));
   const int32 c = negative ? -ClampTime(atof(text.Cstr()+1)*1000.0) : ClampTime(atof(text.Cstr())*1000.0);
   uint32 & time = isWait ? target._waitTime : target._fadeTime;
   const int32 d = (time > MIXER_TARGET_MAX_ARCHIVED_WAIT_MS) ? MIXER_TARGET_MAX_ARCHIVED_WAIT_MS : static_cast<int32>(time);
   int64 r;
   switch(operation)
   {
      case FILTER_OPERATION_SET:      r = c;     break;
      case FILTER_OPERATION_INCREASE: r = static_cast<int64>(d) + c; break;
      case FILTER_OPERATION_DECREASE: r = static_cast<int64>(d) - c; break;
      case FILTER_OPERATION_MULTIPLY: r = ClampTime((d/1000.0)*(c/1000.0)*1000.0); break;
      case FILTER_OPERATION_DIVIDE:   r = (c == 0) ? d : ClampTime((d/1000.0)/(c/1000.0)*1000.0); break;
      default:                        r = d;     break;
   }
   if (r < 0) r = 0;
   if (r > MIXER_TARGET_MAX_TYPED_TIME_MS) r = MIXER_TARGET_MAX_TYPED_TIME_MS;
   if (static_cast<uint32>(r) != time) {time = static_cast<uint32>(r); changed = true;}
}

void MixerParameterSubcueData :: BatchModifyEntry(int16 selector, uint32 entryIndex, uint32 operation, const ControlPointValue & value,
                                                 const ConstRef<IControlPointValueNormalizer> & normalizer, bool & changed)
{
   if (entryIndex >= _entries.GetNumItems()) return;
   if (operation == FILTER_OPERATION_DELETE)
   {
      (void) _entries.RemoveItemAt(entryIndex);
      changed = true;
      return;
   }
   MixerParameterAddressesEntry & e = *_entries[entryIndex];
   BatchModifyValueTarget(selector, e._addresses.GetFirstAddress(), e._target, operation, value, normalizer, changed);
}

status_t MixerParameterSubcueData :: AddBatchModifiedSets(const MixerParameterValueTarget & target, MixerAddressTable & userFriendlyAddresses)
{
   if (userFriendlyAddresses.IsEmpty()) return B_NO_ERROR;
   const uint32 before = _entries.GetNumItems();
   if (SetFromExpandedTable(userFriendlyAddresses, target, false, false).IsError()) return B_ERROR;
   for (uint32 i=before; i<_entries.GetNumItems(); i++) _entries[i]->_addresses = _entries[i]->_addresses.FromUserFriendly();
   return B_NO_ERROR;
}

status_t MixerParameterSubcueData :: BatchModifyEntriesAux(uint32 entryIndex, int16 selector, uint32 operation, bool invertAddressMatch, const Queue<IndexedBlockAddressSet> & patterns,
                                                          const ControlPointValue & value, const ConstRef<IControlPointValueNormalizer> & normalizer, bool & changed,
                                                          IndexedBlockAddressSet & scratchSet, MixerAddressTable & matching, MixerAddressTable & nonMatching)
{
   if ((patterns.IsEmpty()) || (entryIndex >= _entries.GetNumItems())) return B_NO_ERROR;

   const MixerParameterAddressesEntryRef entry = _entries[entryIndex];
   scratchSet = entry->_addresses;
   if (EnsureProperIndexCount(scratchSet).IsError()) return B_ERROR;
   // Only padding is wanted here: put back any slots EnsureProperIndexCount() cut
   for (uint32 i=scratchSet.GetNumSlots(); i<entry->_addresses.GetNumSlots(); i++) if (scratchSet.GetSlots().AddTail(entry->_addresses.GetSlots()[i]) == nullptr) return B_ERROR;
   scratchSet = scratchSet.ToUserFriendly();

   uint32 numExact = 0;
   if (selector != CPT_UNKNOWN)
   {
      IndexRangeSet prefix;
      if ((prefix.Merge(selector).IsError()) || (scratchSet.GetSlots().AddHead(prefix) == nullptr)) return B_ERROR;
      numExact = 1;
   }

   const bool partial = scratchSet.MatchesRanges(patterns, false, numExact);
   const bool whole   = (partial) && (scratchSet.MatchesRanges(patterns, true, numExact));

   bool wholeEntry = false, split = false;
   if (partial == false) wholeEntry = invertAddressMatch;
   else if (whole)       wholeEntry = !invertAddressMatch;
   else                  split = true;

   if (wholeEntry)
   {
      BatchModifyEntry(selector, entryIndex, operation, value, normalizer, changed);
      return B_NO_ERROR;
   }
   if (split == false) return B_NO_ERROR;

   matching.Clear();
   nonMatching.Clear();
   const uint32 size = scratchSet.GetSize();
   if ((matching.EnsureSize(size).IsError()) || (nonMatching.EnsureSize(size).IsError())) return B_ERROR;

   ControlPointAddressSetIterator iter;
   if (scratchSet.GetIterator(iter).IsError()) return B_ERROR;
   const ControlPointAddress * a;
   while ((a = iter.GetNextAddress()) != nullptr)
   {
      const bool m = AddressMatchesRanges(*a, patterns, scratchSet.GetNumSlots(), numExact);
      const ControlPointAddress key = (selector != CPT_UNKNOWN) ? a->WithoutPrefix(selector) : *a;
      if ((m ? matching : nonMatching).Put(key, Void()).IsError()) return B_ERROR;
   }
   MixerAddressTable & hit  = invertAddressMatch ? nonMatching : matching;
   MixerAddressTable & miss = invertAddressMatch ? matching : nonMatching;
   if (hit.IsEmpty()) return B_NO_ERROR;

   const MixerParameterValueTarget unchanged = entry->_target;
   if (operation == FILTER_OPERATION_DELETE)
   {
      if (AddBatchModifiedSets(unchanged, miss).IsError()) return B_ERROR;
   }
   else
   {
      MixerParameterValueTarget modified = unchanged;
      bool localChange = false;
      BatchModifyValueTarget(selector, entry->_addresses.GetFirstAddress(), modified, operation, value, normalizer, localChange);
      if (localChange == false) return B_NO_ERROR;
      if ((AddBatchModifiedSets(modified, hit).IsError()) || (AddBatchModifiedSets(unchanged, miss).IsError())) return B_ERROR;
   }
   (void) _entries.RemoveItemAt(entryIndex);
   changed = true;
   return B_NO_ERROR;
}

// Whether the entry's value passes the batch's value filter.
static bool PassesValueFilter(const MixerParameterAddressesEntry & e, const String * valueFilter, int32 comparison, uint32 timeCodeFormat, const StringMatcher & matcher)
{
   ControlPointValue v = e._target._value;
   ControlPointValue lo, hi;
   String display;
   ConstRef<IControlPointValueNormalizer> norm = GetValueParseNormalizer(GetAddressInfo(e._addresses.GetFirstAddress()).GetValueCategory(), timeCodeFormat);
   if (norm.GetObjectPointer())
   {
      if (v.GetValueType() != VALUE_TYPE_UNSET) v = norm->DenormalizeValue(norm->NormalizeValue(v, 0), 0);
      ControlPointValue text;
      text.SetValueString(valueFilter[0]);
      lo = norm->DenormalizeValue(text, 0);
      if (comparison == FILTER_COMPARISON_IN_THE_RANGE)
      {
         text.SetValueString(valueFilter[1]);
         hi = norm->DenormalizeValue(text, 0);
      }
      display = norm->NormalizeValue(v, 0).GetValueString();
   }

   const String & f = valueFilter[0];
   switch(comparison)
   {
      case FILTER_COMPARISON_EQUAL_TO:      return v == lo;
      case FILTER_COMPARISON_CONTAINING:    return display.IndexOfIgnoreCase(f) >= 0;
      case FILTER_COMPARISON_LESS_THAN:     return v < lo;
      case FILTER_COMPARISON_GREATER_THAN:  return v > lo;
      case FILTER_COMPARISON_IN_THE_RANGE:  return (!(v < lo)) && (!(v > hi));
      case FILTER_COMPARISON_STARTING_WITH: return (display.Length() >= f.Length()) && (strncasecmp(display.Cstr(), f.Cstr(), f.Length()) == 0);
      case FILTER_COMPARISON_ENDING_WITH:   return (display.Length() >= f.Length()) && (strcasecmp(display.Cstr() + display.Length() - f.Length(), f.Cstr()) == 0);
      case FILTER_COMPARISON_MATCHING:      return matcher.Match(display.Cstr());
      default:                              return false;
   }
}

status_t MixerParameterSubcueData :: BatchModifyEntries(uint32 operation, bool invertAddressMatch, const Queue<IndexedBlockAddressSet> & patterns, const String & valueText,
                                                       uint32 timeCodeFormat, const IBatchModifyMaster * master, const String * valueFilter, bool invertValueFilter, int32 comparison)
{
   const Queue<IndexedBlockAddressSet> valuePatterns = GetPatternsForSelector(CPT_UNKNOWN,  patterns);
   const Queue<IndexedBlockAddressSet> waitPatterns  = GetPatternsForSelector(CPT_WAITTIME, patterns);
   const Queue<IndexedBlockAddressSet> fadePatterns  = GetPatternsForSelector(CPT_FADETIME, patterns);

   StringMatcher matcher;
   (void) matcher.SetPattern(valueFilter ? valueFilter[0] : String(), true);

   const bool arithmetic = ((operation >= FILTER_OPERATION_SET) && (operation <= FILTER_OPERATION_DIVIDE));
   const char c0 = valueText.HasChars() ? valueText.Cstr()[0] : '\0';
   const bool timesToo = (arithmetic) && ((c0 == '+') || (c0 == '-') || ((c0 >= '0') && (c0 <= '9')));
   ControlPointValue timeText;
   timeText.SetValueString(valueText);

   IndexedBlockAddressSet scratchSet;
   MixerAddressTable matching, nonMatching;
   bool changed = false;
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      const MixerParameterAddressesEntryRef entry = _entries[i];
      if ((master) && (master->IsRowBatchModifiable(i, *entry) == false)) continue;
      if ((valueFilter) && (PassesValueFilter(*entry, valueFilter, comparison, timeCodeFormat, matcher) == invertValueFilter)) continue;

      const uint32 countBefore = _entries.GetNumItems();
      bool runValueStage = true;
      ControlPointValue value;
      ConstRef<IControlPointValueNormalizer> normalizer;
      switch(operation)
      {
         case FILTER_OPERATION_ENABLE:  runValueStage = (entry->_target._enabled == false); break;
         case FILTER_OPERATION_DISABLE: runValueStage = entry->_target._enabled;            break;
         case FILTER_OPERATION_DELETE:  break;
         default:
         {
            const ValueCategory cat = GetAddressInfo(entry->_addresses.GetFirstAddress()).GetValueCategory();
            ConstRef<IControlPointValueNormalizer> parser = GetValueParseNormalizer(cat, timeCodeFormat);
            if (parser.GetObjectPointer())
            {
               ControlPointValue text;
               text.SetValueString(valueText);
               value = parser->DenormalizeValue(text, (operation == FILTER_OPERATION_SET) ? 0 : 1);
               normalizer = GetNormalizerForValueCategory(cat);
            }
            runValueStage = (value.GetValueType() != VALUE_TYPE_UNSET) && ((operation != FILTER_OPERATION_SET) || (!(value == entry->_target._value)));
         }
         break;
      }
      if ((runValueStage) && (BatchModifyEntriesAux(i, CPT_UNKNOWN, operation, invertAddressMatch, valuePatterns, value, normalizer, changed, scratchSet, matching, nonMatching).IsError())) return B_ERROR;

      if (timesToo)
      {
         // When the value stage split entry i, its pieces (at the end) carry on
         // to the time stages; otherwise entry i itself does.
         Queue<uint32> targets;
         if ((static_cast<uint32>(i) < _entries.GetNumItems()) && (_entries[i] == entry)) (void) targets.AddTail(i);
         else for (uint32 j=countBefore-1; j<_entries.GetNumItems(); j++) (void) targets.AddTail(j);

         for (int32 t=static_cast<int32>(targets.GetNumItems())-1; t>=0; t--)
         {
            if ((BatchModifyEntriesAux(targets[t], CPT_WAITTIME, operation, invertAddressMatch, waitPatterns, timeText, ConstRef<IControlPointValueNormalizer>(), changed, scratchSet, matching, nonMatching).IsError())
             || (BatchModifyEntriesAux(targets[t], CPT_FADETIME, operation, invertAddressMatch, fadePatterns, timeText, ConstRef<IControlPointValueNormalizer>(), changed, scratchSet, matching, nonMatching).IsError())) return B_ERROR;
         }
      }
   }
   return changed ? B_NO_ERROR : B_ERROR;
}

// ---- Renumbering and index swaps

status_t MixerParameterSubcueData :: ChangeAddressIndicesOfType(const ControlPointAddress & channelType, const Hashtable<int16, int16> & oldToNew, const IBatchModifyMaster * master)
{
   Hashtable<int16, Void> vacated, taken;
   if ((vacated.EnsureSize(oldToNew.GetNumItems()).IsError()) || (taken.EnsureSize(oldToNew.GetNumItems()).IsError())) return B_ERROR;
   for (HashtableIterator<int16, int16> it(oldToNew, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      if ((vacated.Put(it.GetKey(), Void()).IsError()) || (taken.Put(it.GetValue(), Void()).IsError())) return B_ERROR;
   }
   for (HashtableIterator<int16, int16> it(oldToNew, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      (void) vacated.Remove(it.GetValue());
      (void) taken.Remove(it.GetKey());
   }

   // Close every chain of moves into a cycle, so no two channels share an index
   Hashtable<int16, int16> completed;
   if ((completed.EnsureSize(2*oldToNew.GetNumItems()).IsError()) || (completed.PutAll(oldToNew).IsError())) return B_ERROR;
   while ((vacated.HasItems()) && (taken.HasItems()))
   {
      const int16 n = *taken.GetFirstKey(), o = *vacated.GetFirstKey();
      if ((completed.ContainsKey(n) == false) && (completed.Put(n, o).IsError())) return B_ERROR;
      (void) vacated.Remove(o);
      (void) taken.Remove(n);
   }
   for (HashtableIterator<int16, int16> it(oldToNew, HTIT_FLAG_NOREGISTER); it.HasData(); it++)
   {
      if ((completed.ContainsKey(it.GetValue()) == false) && (completed.Put(it.GetValue(), it.GetKey()).IsError())) return B_ERROR;
   }
   for (HashtableIterator<int16, int16> it(completed); it.HasData(); it++) if (it.GetKey() == it.GetValue()) (void) completed.Remove(it.GetKey());

   bool changed = false;
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      if ((master) && (master->IsRowBatchModifiable(i, *_entries[i]) == false)) continue;
      if (_entries[i]->ChangeAddressIndicesOfType(channelType, completed).IsOK()) changed = true;
   }
   return changed ? B_NO_ERROR : B_ERROR;
}

static bool RangesContain(const IndexRangeSet & rs, int16 v)
{
   for (uint32 r=0; r<rs.GetNumRanges(); r++) if ((v >= rs.GetRangeAt(r).GetLow()) && (v <= rs.GetRangeAt(r).GetHigh())) return true;
   return false;
}

static bool IsNumericSlot(const IndexRangeSet & rs)
{
   for (uint32 r=0; r<rs.GetNumRanges(); r++) if (rs.GetRangeAt(r).GetLow() < 0) return false;
   return true;
}

status_t MixerParameterSubcueData :: SwapIndexAssignments(int32 firstSlot, int32 slotCount, int16 categoryToken, int16 indexA, int16 indexB, int32 numericSlotOrdinal)
{
   bool changed = false;
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      Queue<IndexRangeSet> & slots = _entries[i]->_addresses.GetSlots();
      int32 last = firstSlot + slotCount - 1;
      if (last > static_cast<int32>(slots.GetNumItems())-1) last = static_cast<int32>(slots.GetNumItems())-1;
      for (int32 t=last; t>=firstSlot; t--)
      {
         if (RangesContain(slots[t], categoryToken) == false) continue;

         IndexRangeSet * target = nullptr;
         int32 count = 0;
         for (uint32 k=0; k<slots.GetNumItems(); k++)
         {
            if (IsNumericSlot(slots[k]) == false) continue;
            if (count++ == numericSlotOrdinal) {target = &slots[k]; break;}
         }
         if ((target == nullptr) || ((RangesContain(*target, indexA) == false) && (RangesContain(*target, indexB) == false))) continue;

         Queue<int16> values;
         if (target->UnpackValues(values).IsError()) return B_ERROR;
         for (uint32 v=0; v<values.GetNumItems(); v++)
         {
            if (values[v] == indexA) values[v] = indexB;
            else if (values[v] == indexB) values[v] = indexA;
         }
         if (target->SetFromUnpacked(values, 0, values.GetNumItems()).IsError()) return B_ERROR;
         changed = true;
         break;
      }
   }

   IndexRangeSetRef * selects = _autoSelects.Get(ControlPointAddress(categoryToken));
   if ((selects) && (selects->GetObjectPointer()))
   {
      IndexRangeSet & rs = *selects->GetObjectPointer();
      const bool hasA = RangesContain(rs, indexA), hasB = RangesContain(rs, indexB);
      if (hasA != hasB)
      {
         Hashtable<int16, void *> values;
         if ((rs.UnpackValues(values, nullptr).IsError()) || (values.Remove(hasA ? indexA : indexB).IsError()) || (values.Put(hasA ? indexB : indexA, nullptr).IsError()) || (rs.SetFromUnpacked(values).IsError())) return B_ERROR;
         return B_NO_ERROR;
      }
   }
   return changed ? B_NO_ERROR : B_ERROR;
}

void MixerParameterSubcueData :: GetCategoriesSummary(Hashtable<ControlPointAddress, BlockAddressSet> & summary, Queue<BlockAddressSet> & scratch) const
{
   for (int32 i=static_cast<int32>(_entries.GetNumItems())-1; i>=0; i--)
   {
      const IndexedBlockAddressSet & set = _entries[i]->_addresses;
      const ControlPointAddress key = GetCategoryKey(set.GetFirstAddress());
      const bool isNew = (summary.ContainsKey(key) == false);
      if ((isNew) && (summary.Put(key, BlockAddressSet()).IsError())) continue;
      BlockAddressSet * block = summary.Get(key);

      scratch.Clear();
      bool folded = false;
      if (set.GenerateBlockAddressSets(scratch).IsOK())
      {
         for (uint32 b=0; b<scratch.GetNumItems(); b++)
         {
            if ((isNew) && (folded == false)) *block = scratch[b];
                                          else block->Unify(scratch[b]);
            folded = true;
         }
      }
      if ((isNew) && (folded == false)) (void) summary.Remove(key);
   }
}

// ---- Checksum, text, references

uint32 MixerParameterSubcueData :: CalculateChecksum() const
{
   uint32 sum = AutoSelectState::CalculateChecksum();
   for (uint32 i=0; i<_entries.GetNumItems(); i++) sum += _entries[i]->CalculateChecksum();
   return sum;
}

String MixerParameterSubcueData :: ToStringAux(const MixerParameterEntryList & list) const
{
   String s;
   for (uint32 i=0; i<list.GetNumItems(); i++) {s += list[i]->ToString(); s += '\n';}
   return s;
}

String MixerParameterSubcueData :: ToReportString() const
{
   MixerParameterEntryList report;
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntry & e = *_entries[i];
      if (_reportStyle == 0) {(void) report.AddTail(_entries[i]); continue;}

      if (_reportStyle == 2)
      {
         ControlPointAddressSetIterator iter;
         if (e._addresses.GetIterator(iter).IsError()) continue;
         const ControlPointAddress * a;
         while ((a = iter.GetNextAddress()) != nullptr)
         {
            MixerParameterAddressesEntryRef one(new (std::nothrow) MixerParameterAddressesEntry);
            if ((one.GetObjectPointer() == nullptr) || (one->_addresses.SetFromControlPointAddress(*a, false).IsError())) continue;
            one->_target = e._target;
            (void) report.AddTail(one);
         }
         continue;
      }

      Queue<BlockAddressSet> blocks;
      if (e._addresses.GenerateBlockAddressSets(blocks).IsError()) continue;
      for (uint32 b=0; b<blocks.GetNumItems(); b++)
      {
         MixerParameterAddressesEntryRef one(new (std::nothrow) MixerParameterAddressesEntry);
         if ((one.GetObjectPointer() == nullptr) || (one->_addresses.SetFromBlockAddressSet(blocks[b], false).IsError())) continue;
         one->_target = e._target;
         (void) report.AddTail(one);
      }
   }
   report.Sort([](const MixerParameterAddressesEntryRef & a, const MixerParameterAddressesEntryRef & b) {return CompareAddressTokens(a->_addresses.GetFirstAddress(), b->_addresses.GetFirstAddress());});
   return ToStringAux(report);
}

String MixerParameterSubcueData :: ToTextCommands(uint32 normalizerFlags) const
{
   String s;
   for (uint32 i=0; i<_entries.GetNumItems(); i++)
   {
      const MixerParameterAddressesEntry & e = *_entries[i];
      if ((e._target._enabled == false) || (e._target._value.GetValueType() == VALUE_TYPE_UNSET)) continue;
      if (s.HasChars()) s += '\n';
      s += e.ToTextCommand(normalizerFlags);
   }
   return s;
}

SubcueReferenceTable MixerParameterSubcueData :: GetReferences() const
{
   SubcueReferenceTable table;
   for (uint32 i=0; i<_entries.GetNumItems(); i++) if (_entries[i]->_target._enabled) (void) _entries[i]->GetReferences(table);
   return table;
}

// ---- Splitting, titles

status_t MixerParameterSubcueData :: SeparateMessageValuesAux(Queue<Ref<MixerParameterSubcueData> > & newSubcues, Queue<String> & titles, const uint32 * whatCode)
{
   uint32 i = 0;
   while (i < _entries.GetNumItems())
   {
      const MixerParameterAddressesEntryRef e = _entries[i];
      const MessageRef & msg = e->_target._value.GetValueMessage();
      if ((msg.GetObjectPointer() == nullptr) || ((whatCode) && (msg->what != *whatCode))) {i++; continue;}

      ControlPointAddressSetIterator iter;
      if (e->_addresses.GetIterator(iter).IsError()) {i++; continue;}
      const ControlPointAddress * a;
      while ((a = iter.GetNextAddress()) != nullptr)
      {
         Ref<MixerParameterSubcueData> sub(new (std::nothrow) MixerParameterSubcueData);
         MixerParameterAddressesEntryRef one(new (std::nothrow) MixerParameterAddressesEntry);
         if ((sub.GetObjectPointer() == nullptr) || (one.GetObjectPointer() == nullptr)) return B_ERROR;
         one->_target = e->_target;
         (void) one->_addresses.SetFromControlPointAddress(*a, false);
         if ((sub->_entries.AddTail(one) == nullptr) || (newSubcues.AddTail(sub) == nullptr)) return B_ERROR;

         String suffix;
         const uint32 n = GetAddressInfo(*a).GetNumTokens();
         for (uint32 t=0; (t<n)&&(t<CPA_NUM_TOKENS); t++)
         {
            if (a->GetToken(t) < 0) continue;
            suffix += suffix.HasChars() ? "," : " (";
            suffix += String("%1").Arg(static_cast<int32>(a->GetToken(t))+1);
         }
         if (suffix.HasChars()) suffix += ")";
         if (titles.AddTail(suffix) == nullptr) return B_ERROR;
      }
      (void) _entries.RemoveItemAt(i);
   }
   return B_NO_ERROR;
}

bool MixerParameterSubcueData :: IsEncodedTapeloftDeckData() const
{
   if ((_entries.GetNumItems() != 1) || (_entries[0]->_target._value.GetValueType() != VALUE_TYPE_MESSAGE)) return false;
   const ControlPointAddress a = _entries[0]->_addresses.GetFirstAddress();
   return (a.GetToken(0) == CPT_TAPELOFT) && (a.GetToken(1) == CPT_DECK) && (a.GetToken(2) == CPT_MEDIA);
}

status_t MixerParameterSubcueData :: ExtractTapeloftDeckData(TapeloftDeckData & deck) const
{
   if (IsEncodedTapeloftDeckData() == false) return B_ERROR;

   const MixerParameterAddressesEntry & e = *_entries[0];
   const MessageRef plain = InflateMessage(e._target._value.GetValueMessage());
   if ((plain.GetObjectPointer() == nullptr) || (deck.SetFromArchive(*plain, false).IsError())) return B_ERROR;

   const ControlPointAddress a = e._addresses.GetFirstAddress();
   deck._units = IndexRangeSet();
   if (deck._units.Merge(a.GetToken(3)).IsError()) return B_ERROR;
   deck._decks = IndexRangeSet();
   if ((a.GetToken(4) >= 0) && (deck._decks.Merge(a.GetToken(4)).IsError())) return B_ERROR;
   return B_NO_ERROR;
}

String MixerParameterSubcueData :: GetSuggestedTitle() const
{
   MixerParameterEntryList copy(_entries);
   (void) SimplifyAux(copy, true);
   return (copy.GetNumItems() == 1) ? copy[0]->GetSuggestedTitle() : String();
}

bool MixerParameterSubcueData :: HasUnsetValueTargets() const
{
   for (uint32 i=0; i<_entries.GetNumItems(); i++) if ((_entries[i]->_target._enabled) && (_entries[i]->_target._value.GetValueType() == VALUE_TYPE_UNSET)) return true;
   return false;
}

} // end namespace vexa
