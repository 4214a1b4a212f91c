#include "vexa/kalvex/AddressInfoTable.h"

#include <algorithm>
#include <map>
#include <new>
#include <string.h>
#include <string>
#include <utility>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/kalvex/KalvexUtilityFunctions.h"

namespace vexa {

using namespace tessel;

// ---- Pattern tokens

AddressPatternToken :: AddressPatternToken(int token)
   : _kind(PATTERN_TOKEN_RANGE), _numWords(0), _words{0, 0, 0, 0, 0, 0, 0, 0}, _low(0), _high(0)
{
   if (token < 0)
   {
      _kind     = PATTERN_TOKEN_WORDS;
      _numWords = 1;
      _words[0] = (int16) token;
   }
   else _low = _high = (uint16) token;
}

AddressPatternToken AddressPatternToken :: Words(std::initializer_list<int16> words)
{
   TASSERT((words.size() > 0)&&(words.size() <= MAX_PATTERN_WORDS), "a word list holds 1 to 8 words");
   AddressPatternToken ret;
   ret._kind = PATTERN_TOKEN_WORDS;
   for (int16 w : words) if (ret._numWords < MAX_PATTERN_WORDS) ret._words[ret._numWords++] = w;
   return ret;
}

AddressPatternToken AddressPatternToken :: NotWords(std::initializer_list<int16> words)
{
   AddressPatternToken ret = Words(words);
   ret._kind = PATTERN_TOKEN_NOT_WORDS;
   return ret;
}

AddressPatternToken AddressPatternToken :: Range(uint16 low, uint16 high)
{
   TASSERT(low <= high, "a range runs upwards");
   AddressPatternToken ret;
   ret._kind = PATTERN_TOKEN_RANGE;
   ret._low  = low;
   ret._high = high;
   return ret;
}

bool AddressPatternToken :: Matches(int16 token) const
{
   switch(_kind)
   {
      case PATTERN_TOKEN_ANY:
         return true;

      case PATTERN_TOKEN_WORDS:
         for (uint32 i=0; i<_numWords; i++) if (_words[i] == token) return true;
         return false;

      case PATTERN_TOKEN_NOT_WORDS:
         for (uint32 i=0; i<_numWords; i++) if (_words[i] == token) return false;
         return true;

      case PATTERN_TOKEN_RANGE:
      default:
      {
         const uint16 u = (uint16) token;
         return (u >= _low)&&(u <= _high);
      }
   }
}

// The accepted tokens as sorted, disjoint inclusive ranges of unsigned 16-bit values.
static void GetAcceptedRanges(const AddressPatternToken & t, std::vector<std::pair<uint32, uint32> > & out)
{
   out.clear();
   switch(t.GetKind())
   {
      case AddressPatternToken::PATTERN_TOKEN_ANY:
         out.push_back(std::make_pair(0u, 0xFFFFu));
      break;

      case AddressPatternToken::PATTERN_TOKEN_RANGE:
         out.push_back(std::make_pair((uint32)t.GetLow(), (uint32)t.GetHigh()));
      break;

      case AddressPatternToken::PATTERN_TOKEN_WORDS:
      case AddressPatternToken::PATTERN_TOKEN_NOT_WORDS:
      {
         std::vector<uint32> words;
         for (uint32 i=0; i<t.GetNumWords(); i++) words.push_back((uint16) t.GetWord(i));
         std::sort(words.begin(), words.end());
         words.erase(std::unique(words.begin(), words.end()), words.end());
         if (t.GetKind() == AddressPatternToken::PATTERN_TOKEN_WORDS)
         {
            for (uint32 w : words) out.push_back(std::make_pair(w, w));
         }
         else
         {
            uint32 next = 0;
            for (uint32 w : words)
            {
               if (w > next) out.push_back(std::make_pair(next, w-1));
               next = w+1;
            }
            if (next <= 0xFFFF) out.push_back(std::make_pair(next, 0xFFFFu));
         }
      }
      break;
   }
}

bool AddressPatternToken :: Intersects(const AddressPatternToken & other) const
{
   std::vector<std::pair<uint32, uint32> > a, b;
   GetAcceptedRanges(*this, a);
   GetAcceptedRanges(other, b);
   for (const auto & ra : a) for (const auto & rb : b) if ((ra.first <= rb.second)&&(rb.first <= ra.second)) return true;
   return false;
}

int16 AddressPatternToken :: GetSampleToken() const
{
   switch(_kind)
   {
      case PATTERN_TOKEN_WORDS: return _words[0];
      case PATTERN_TOKEN_RANGE: return (int16) _low;
      default:
      {
         // An index that a "not" list (which lists words) cannot exclude.
         for (int16 i=1; i<100; i++) if (Matches(i)) return i;
         return 0;
      }
   }
}

// ---- Patterns

AddressPattern :: AddressPattern(std::initializer_list<AddressPatternToken> tokens) : _length(0)
{
   TASSERT(tokens.size() <= CPA_NUM_TOKENS, "a pattern has at most eight positions");
   for (const AddressPatternToken & t : tokens) _tokens[_length++] = t;
}

const AddressPatternToken & AddressPattern :: GetToken(uint32 pos) const
{
   static const AddressPatternToken _any;
   return (pos < _length) ? _tokens[pos] : _any;
}

bool AddressPattern :: Matches(const ControlPointAddress & address) const
{
   for (uint32 i=0; i<_length; i++) if (_tokens[i].Matches(address.GetToken(i)) == false) return false;
   return true;
}

bool AddressPattern :: Intersects(const AddressPattern & other) const
{
   const uint32 len = std::max(_length, other._length);
   for (uint32 i=0; i<len; i++) if (GetToken(i).Intersects(other.GetToken(i)) == false) return false;
   return true;
}

ControlPointAddress AddressPattern :: GetSampleAddress() const
{
   ControlPointAddress ret;
   for (uint32 i=0; i<_length; i++) ret.SetToken(i, _tokens[i].GetSampleToken());
   return ret;
}

// ---- Defaults

bool AddressInfoDefault :: operator==(const AddressInfoDefault & rhs) const
{
   if (_kind != rhs._kind) return false;
   switch(_kind)
   {
      case DEFAULT_FLOAT:   return memcmp(&_float, &rhs._float, sizeof(_float)) == 0;
      case DEFAULT_INT32: case DEFAULT_INT64: case DEFAULT_BOOL: case DEFAULT_MESSAGE: return _int == rhs._int;
      case DEFAULT_STRING:  return strcmp(_string ? _string : "", rhs._string ? rhs._string : "") == 0;
      default:              return true;
   }
}

// ---- Builder

void AddressInfoTableBuilder :: Add(const AddressPattern & pattern, uint32 windowType, int setPolicy, int synthesisPolicy, uint32 flags,
                                    const AddressInfoIsolate & isolate, int numTokens, ValueCategory valueCategory, const AddressInfoDefault & def)
{
   AddressInfoEntry e;
   e._pattern         = pattern;
   e._windowType      = windowType;
   e._setPolicy       = (CPSetPolicy) setPolicy;
   e._synthesisPolicy = (CPSynthesisPolicy) synthesisPolicy;
   e._flags           = flags;
   e._isolate         = isolate;
   e._numTokens       = (uint8) numTokens;
   e._valueCategory   = valueCategory;
   e._default         = def;
   e._family          = _family;
   e._ownRecord       = false;
   _entries.push_back(e);
}

void AddressInfoTableBuilder :: AddWithOwnRecord(const AddressPattern & pattern, uint32 windowType, int setPolicy, int synthesisPolicy, uint32 flags,
                                                 const AddressInfoIsolate & isolate, int numTokens, ValueCategory valueCategory, const AddressInfoDefault & def)
{
   Add(pattern, windowType, setPolicy, synthesisPolicy, flags, isolate, numTokens, valueCategory, def);
   _entries.back()._ownRecord = true;
}

// ---- The table

namespace {

// The whole metadata table: the rows of every family, one record per
// distinct row content, and a decision tree over the address tokens that
// leads from an address to its record.
//
// Each tree node examines one token position and splits the unsigned 16-bit
// token space into ranges; a node with many ranges jumps through a table
// indexed by the word, the others binary-search a handful of boundaries. A
// lookup visits at most eight nodes (about three for a strip parameter), so
// it costs a bounded number of steps whatever the size of the table, never
// allocates and never hashes. A target below 0 is a record index (~target);
// 0 and up is a node.
class AddressInfoTable
{
public:
   AddressInfoTable();

   const ControlPointAddressInfo & Lookup(const ControlPointAddress & address) const;

   const std::vector<AddressInfoEntry> & GetEntries() const {return _entries;}

private:
   struct Interval
   {
      uint16 _last;    // the range ends here; it begins after the previous interval's end
      int32 _target;
   };

   struct Node
   {
      uint32 _position;
      uint32 _firstInterval;
      uint32 _numIntervals;
      int32 _firstWordTarget;   // index into _wordTargets, or -1 when the node has few intervals
   };

   // Nodes that split on many words (the family word at position 0, the
   // parameter word after it) jump straight through a table indexed by the
   // word's vocabulary position instead of searching their intervals.
   enum {DENSE_NODE_MIN_INTERVALS = 8, NUM_WORD_SLOTS = NUM_CONTROL_POINT_VOCABULARY_WORDS};

   enum {RECORD_EMPTY = 0};

   const ControlPointAddressInfo & LookupMaster(const ControlPointAddress & address, const ControlPointAddress & remainder) const;
   uint32 AddRecord(uint32 windowType, CPSetPolicy setPolicy, CPSynthesisPolicy synth, uint32 flags, const AddressInfoIsolate & iso, int numTokens, ValueCategory category, const AddressInfoDefault & def, bool shared = true);
   const ControlPointValue * GetConstantDefault(const AddressInfoDefault & def);
   int32 BuildTree(const std::vector<uint32> & entryIndices, uint32 position);

   std::vector<AddressInfoEntry> _entries;
   std::vector<uint32> _entryRecords;          // record index of each entry
   std::vector<ControlPointAddressInfo *> _records;
   std::vector<ControlPointValue *> _constantDefaults;
   std::map<std::string, uint32> _recordsByContent;
   std::map<std::pair<uint32, std::vector<uint32> >, int32> _subtrees;
   std::vector<Node> _nodes;
   std::vector<Interval> _intervals;
   std::vector<int32> _wordTargets;
   int32 _root;

   uint32 _selectA;
   uint32 _selectB;
   uint32 _master[CPA_NUM_TOKENS + 1];   // index k = 1..8
   uint32 _info[CPA_NUM_TOKENS];         // index n = 1..7
};

static ControlPointAddress GetRemainder(const ControlPointAddress & address)
{
   ControlPointAddress ret;
   for (uint32 i=1; i<CPA_NUM_TOKENS; i++) ret.SetToken(i-1, address.GetToken(i));
   return ret;
}

AddressInfoTable :: AddressInfoTable() : _root(~(int32)RECORD_EMPTY), _selectA(0), _selectB(0)
{
   _records.push_back(new ControlPointAddressInfo());   // RECORD_EMPTY

   const uint32 noWindow = VexaWindowTypeCode('0');
   _selectA = AddRecord(noWindow, CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_NONE, CP_INFO_FLAG_HAS_MASTER, IsoNone(2), 3, VALUE_CATEGORY_BOOLEAN, DefCategory(), false);
   _selectB = AddRecord(noWindow, CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_NONE, CP_INFO_FLAG_HAS_MASTER, IsoNone(3), 4, VALUE_CATEGORY_BOOLEAN, DefCategory(), false);
   _master[0] = _info[0] = RECORD_EMPTY;
   for (uint32 k=1; k<=CPA_NUM_TOKENS; k++) _master[k] = AddRecord(noWindow, CP_SET_POLICY_SETTABLE, CP_SYNTH_POLICY_PLAIN_7, 0, IsoNone(0), k, VALUE_CATEGORY_BOOLEAN, DefCategory(), false);
   for (uint32 n=1; n<CPA_NUM_TOKENS; n++) _info[n] = AddRecord(noWindow, CP_SET_POLICY_READ_ONLY, CP_SYNTH_POLICY_ADDRESS_INFO, CP_INFO_FLAG_NOT_COUNTED, IsoNone(0), n+1, VALUE_CATEGORY_ADDRESS_INFO, DefCategory(), false);

   AddressInfoTableBuilder builder;
   builder.SetFamily("ChannelStrips");       AddChannelStripAddressInfoEntries(builder);
   builder.SetFamily("SendsMatrixRouting");  AddSendsMatrixRoutingAddressInfoEntries(builder);
   builder.SetFamily("SystemAutomation");    AddSystemAutomationAddressInfoEntries(builder);
   builder.SetFamily("RoomAcoustics");       AddRoomAcousticsAddressInfoEntries(builder);
   builder.SetFamily("SpatialPlayback");     AddSpatialPlaybackAddressInfoEntries(builder);
   _entries = builder.GetEntries();

   std::vector<uint32> all;
   for (const AddressInfoEntry & e : _entries)
   {
      all.push_back((uint32) _entryRecords.size());
      _entryRecords.push_back(AddRecord(e._windowType, e._setPolicy, e._synthesisPolicy, e._flags, e._isolate, e._numTokens, e._valueCategory, e._default, !e._ownRecord));
   }
   _root = BuildTree(all, 0);

   // Only needed while building.
   _subtrees.clear();
   _recordsByContent.clear();
}

const ControlPointValue * AddressInfoTable :: GetConstantDefault(const AddressInfoDefault & def)
{
   ControlPointValue * v = nullptr;
   switch(def._kind)
   {
      case AddressInfoDefault::DEFAULT_FLOAT:  v = new ControlPointValue; v->SetValueFloat(def._float);          break;
      case AddressInfoDefault::DEFAULT_INT32:  v = new ControlPointValue; v->SetValueInt32((int32) def._int);   break;
      case AddressInfoDefault::DEFAULT_INT64:  v = new ControlPointValue; v->SetValueInt64(def._int);           break;
      case AddressInfoDefault::DEFAULT_BOOL:   v = new ControlPointValue; v->SetValueBool(def._int != 0);       break;
      case AddressInfoDefault::DEFAULT_STRING: v = new ControlPointValue(def._string ? def._string : "");       break;
      case AddressInfoDefault::DEFAULT_MESSAGE:
      {
         // Not from the message pool: the value outlives every pool, to the program's end.
         MessageRef msg(new (std::nothrow) Message((uint32) def._int));
         if (!msg) {TWARN_OUT_OF_MEMORY; return nullptr;}
         v = new ControlPointValue;
         v->SetValueMessage(msg);
      }
      break;
      default: return nullptr;
   }
   _constantDefaults.push_back(v);
   return v;
}

uint32 AddressInfoTable :: AddRecord(uint32 windowType, CPSetPolicy setPolicy, CPSynthesisPolicy synth, uint32 flags, const AddressInfoIsolate & iso, int numTokens, ValueCategory category, const AddressInfoDefault & def, bool shared)
{
   char buf[160];
   snprintf(buf, sizeof(buf), "%u/%i/%i/%u/%i/%i/%u/%i/%i/%u/%a/%lli/", (unsigned) windowType, (int) setPolicy, (int) synth, (unsigned) flags,
            (int) iso._category0, (int) iso._category1, (unsigned) iso._index, numTokens, (int) category, (unsigned) def._kind, (double) def._float, (long long) def._int);
   std::string key(buf);
   if (def._kind == AddressInfoDefault::DEFAULT_STRING) key += def._string ? def._string : "";

   if (shared)
   {
      const auto it = _recordsByContent.find(key);
      if (it != _recordsByContent.end()) return it->second;
   }

   const ControlPointValue * defaultValue = nullptr;
   switch(def._kind)
   {
      case AddressInfoDefault::DEFAULT_CATEGORY: defaultValue = &GetDefaultValueForCategory(category); break;
      case AddressInfoDefault::DEFAULT_UNSET:    defaultValue = &ControlPointValue::_defaultControlPointValue; break;
      default:                                   defaultValue = GetConstantDefault(def);              break;
   }

   const uint32 ret = (uint32) _records.size();
   _records.push_back(new ControlPointAddressInfo(windowType, setPolicy, synth, flags, iso._category0, iso._category1, iso._index, category, numTokens, defaultValue));
   if (shared) _recordsByContent[key] = ret;
   return ret;
}

int32 AddressInfoTable :: BuildTree(const std::vector<uint32> & entryIndices, uint32 position)
{
   if (entryIndices.empty()) return ~(int32)RECORD_EMPTY;

   // The first position from here on that some remaining row examines.
   uint32 examined = CPA_NUM_TOKENS;
   for (uint32 idx : entryIndices)
   {
      const AddressPattern & p = _entries[idx]._pattern;
      for (uint32 i=position; i<std::min(examined, p.GetLength()); i++)
      {
         if (p.GetToken(i).GetKind() != AddressPatternToken::PATTERN_TOKEN_ANY) {examined = i; break;}
      }
   }
   if (examined >= CPA_NUM_TOKENS)
   {
      if (entryIndices.size() > 1)
      {
         LogTime(TESSEL_LOG_ERROR, "Address metadata rows overlap: [%s] (%s) and [%s] (%s)\n",
                 _entries[entryIndices[0]]._pattern.GetSampleAddress().ToString(true).Cstr(), _entries[entryIndices[0]]._family,
                 _entries[entryIndices[1]]._pattern.GetSampleAddress().ToString(true).Cstr(), _entries[entryIndices[1]]._family);
      }
      return ~(int32)_entryRecords[entryIndices[0]];
   }

   const auto memoKey = std::make_pair(examined, entryIndices);
   const auto memo = _subtrees.find(memoKey);
   if (memo != _subtrees.end()) return memo->second;

   // Cut the token space wherever some row's accepted set begins or ends.
   std::vector<uint32> cuts(1, 0);
   std::vector<std::pair<uint32, uint32> > ranges;
   for (uint32 idx : entryIndices)
   {
      GetAcceptedRanges(_entries[idx]._pattern.GetToken(examined), ranges);
      for (const auto & r : ranges)
      {
         cuts.push_back(r.first);
         if (r.second < 0xFFFF) cuts.push_back(r.second+1);
      }
   }
   std::sort(cuts.begin(), cuts.end());
   cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

   std::vector<Interval> intervals;
   std::vector<uint32> prevSubset;
   for (size_t c=0; c<cuts.size(); c++)
   {
      const int16 sample = (int16)(uint16) cuts[c];
      const uint16 last  = (uint16) (((c+1) < cuts.size()) ? (cuts[c+1]-1) : 0xFFFF);

      std::vector<uint32> subset;
      for (uint32 idx : entryIndices) if (_entries[idx]._pattern.GetToken(examined).Matches(sample)) subset.push_back(idx);

      if ((c > 0)&&(subset == prevSubset)) intervals.back()._last = last;
      else
      {
         Interval iv;
         iv._last   = last;
         iv._target = BuildTree(subset, examined+1);
         intervals.push_back(iv);
         prevSubset.swap(subset);
      }
   }

   int32 ret;
   if (intervals.size() == 1) ret = intervals[0]._target;
   else
   {
      Node n;
      n._position      = examined;
      n._firstInterval = (uint32) _intervals.size();
      n._numIntervals  = (uint32) intervals.size();
      _intervals.insert(_intervals.end(), intervals.begin(), intervals.end());
      n._firstWordTarget = -1;
      if (intervals.size() >= DENSE_NODE_MIN_INTERVALS)
      {
         n._firstWordTarget = (int32) _wordTargets.size();
         size_t iv = 0;
         for (uint32 w=0; w<NUM_WORD_SLOTS; w++)
         {
            const uint32 tok = 0x8000 + w;
            while(intervals[iv]._last < tok) iv++;
            _wordTargets.push_back(intervals[iv]._target);
         }
      }
      ret = (int32) _nodes.size();
      _nodes.push_back(n);
   }
   _subtrees[memoKey] = ret;
   return ret;
}

const ControlPointAddressInfo & AddressInfoTable :: LookupMaster(const ControlPointAddress & address, const ControlPointAddress & remainder) const
{
   const ControlPointAddressInfo & r = Lookup(remainder);
   if ((r.GetFlags() & CP_INFO_FLAG_HAS_MASTER) == 0) return *_records[RECORD_EMPTY];

   const uint32 k = address.GetNumCategoryTokens() + (((r.GetFlags() & CP_INFO_FLAG_MASTER_KEEPS_INDEX) != 0) ? 1 : 0);
   return *_records[((k >= 1)&&(k <= CPA_NUM_TOKENS)) ? _master[k] : (uint32)RECORD_EMPTY];
}

const ControlPointAddressInfo & AddressInfoTable :: Lookup(const ControlPointAddress & address) const
{
   const int16 t0 = address.GetToken(0);
   if (t0 >= 0) return *_records[RECORD_EMPTY];
   if (t0 == CPT_MASTER) return LookupMaster(address, GetRemainder(address));
   if (address.GetToken(1) == CPT_SELECT) return *_records[_selectA];
   if (address.GetToken(2) == CPT_SELECT) return *_records[_selectB];
   if (t0 == CPT_INFO)
   {
      const ControlPointAddress remainder = GetRemainder(address);
      const uint32 n = Lookup(remainder).GetNumTokens();
      return ((n >= 1)&&(n < CPA_NUM_TOKENS)) ? *_records[_info[n]] : LookupMaster(address, remainder);
   }

   int32 target = _root;
   while(target >= 0)
   {
      const Node & node = _nodes[target];
      const uint16 tok = (uint16) address.GetToken(node._position);
      const uint32 wordSlot = (uint32) tok - 0x8000;   // wraps to a large number for index tokens
      if ((node._firstWordTarget >= 0)&&(wordSlot < NUM_WORD_SLOTS))
      {
         target = _wordTargets[node._firstWordTarget + wordSlot];
         continue;
      }

      const Interval * iv = &_intervals[node._firstInterval];

      // The first interval whose end is at or above tok; the last one ends at 0xFFFF.
      uint32 lo = 0, hi = node._numIntervals-1;
      while(lo < hi)
      {
         const uint32 mid = (lo+hi)/2;
         if (iv[mid]._last < tok) lo = mid+1;
                             else hi = mid;
      }
      target = iv[lo]._target;
   }
   return *_records[~target];
}

// Built on first use and kept for the life of the program: callers hold
// references to its records, also from static destructors.
const AddressInfoTable & GetTable()
{
   static const AddressInfoTable * _table = new AddressInfoTable();
   return *_table;
}

} // anonymous namespace

const ControlPointAddressInfo & GetAddressInfo(const ControlPointAddress & address)
{
   return GetTable().Lookup(address);
}

const std::vector<AddressInfoEntry> & GetAddressInfoTableEntries()
{
   return GetTable().GetEntries();
}

} // namespace vexa
