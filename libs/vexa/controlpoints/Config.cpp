#include "vexa/controlpoints/Config.h"

#include <cstdio>
#include <new>

#include "tessel/util/HashFunctions.h"

namespace vexa {

using namespace tessel;

namespace {

// Category tokens of the effect families the brief text leaves out.
constexpr int16 TOKEN_EQ       = static_cast<int16>(0x8022);
constexpr int16 TOKEN_DYNAMICS = static_cast<int16>(0x8023);
constexpr int16 TOKEN_DELAY    = static_cast<int16>(0x8041);

// Archive field names are the keys' zero-based texts without words, so they
// read back whatever vocabulary is installed.
String KeyFieldName(const ControlPointAddress & key) {return key.ToString(false, ControlPointAddress::GetNullTranslator());}

bool ParseKeyFieldName(const String & name, ControlPointAddress & retKey)
{
   retKey = ControlPointAddress();
   return retKey.FromString(name, false, ControlPointAddress::GetNullTranslator()).IsOK();
}

String PairFieldName(char prefix, uint32 n)
{
   char buf[16];
   snprintf(buf, sizeof(buf), "%c%u", prefix, n);
   return String(buf);
}

bool IsEffectFamily(const ControlPointAddress & key)
{
   for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
   {
      const int16 t = key.GetToken(i);
      if ((t == TOKEN_EQ) || (t == TOKEN_DYNAMICS) || (t == TOKEN_DELAY)) return true;
   }
   return false;
}

bool SameMessage(const ConstMessageRef & a, const ConstMessageRef & b)
{
   if (a.GetObjectPointer() == b.GetObjectPointer()) return true;
   return (a) && (b) && (*a == *b);
}

bool SameDoubleMapping(const DoubleMapping * a, const DoubleMapping * b)
{
   if (a == b) return true;
   if ((a == nullptr) || (b == nullptr)) return false;
   const DoubleMapping::EntryTable & mine = a->GetEntries();
   const DoubleMapping::EntryTable & his  = b->GetEntries();
   if (mine.GetNumItems() != his.GetNumItems()) return false;
   for (HashtableIterator<IndexRangeSet, IndexRangeSet> iter(mine, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const IndexRangeSet * hisValue = his.Get(iter.GetKey());
      if ((hisValue == nullptr) || (*hisValue != iter.GetValue())) return false;
   }
   return true;
}

template <class ValueType> String SectionHeader(const char * title, const Hashtable<ControlPointAddress, ValueType> & table)
{
   char buf[64];
   snprintf(buf, sizeof(buf), "%s (%u):\n", title, table.GetNumItems());
   return String(buf);
}

} // namespace

Config::~Config()
{
   _doubleValueRangeMappings.Clear();
   _singleValueRangeMappings.Clear();
   _doubleMappings.Clear();
   _singleMappings.Clear();
}

ConstRef<IndexRangeSet> Config::GetSingleMapping(const ControlPointAddress & key) const
{
   return ConstRef<IndexRangeSet>(_singleMappings.Get(key), false);
}

ConstRef<DoubleMapping> Config::GetDoubleMapping(const ControlPointAddress & key, bool /*keepThirdToken*/) const
{
   const DoubleMappingRef * ref = _doubleMappings.Get(key);
   return ref ? ConstRef<DoubleMapping>(*ref) : ConstRef<DoubleMapping>();
}

ConstDoubleValueRangeMappingRef Config::GetDoubleValueRangeMapping(const ControlPointAddress & key) const
{
   const DoubleValueRangeMappingRef * ref = _doubleValueRangeMappings.Get(key);
   return ref ? ConstDoubleValueRangeMappingRef(*ref) : ConstDoubleValueRangeMappingRef();
}

status_t Config::SaveToArchive(Message & archive) const
{
   MessageRef single   = GetMessageFromPool(0);
   MessageRef dbl      = GetMessageFromPool(0);
   MessageRef singleVR = GetMessageFromPool(0);
   MessageRef doubleVR = GetMessageFromPool(0);
   if ((!single) || (!dbl) || (!singleVR) || (!doubleVR)) return B_ERROR;

   // The sections are shared with the archive, so filling them afterwards fills it.
   if ((archive.AddMessage("single", single).IsError()) || (archive.AddMessage("double", dbl).IsError()) ||
       (archive.AddMessage("singlevr", singleVR).IsError()) || (archive.AddMessage("doublevr", doubleVR).IsError())) return B_ERROR;

   for (HashtableIterator<ControlPointAddress, IndexRangeSet> iter(_singleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (iter.GetValue().SaveToArchive(KeyFieldName(iter.GetKey()), *single).IsError()) return B_ERROR;
   }

   for (HashtableIterator<ControlPointAddress, DoubleMappingRef> iter(_doubleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      MessageRef pairs = GetMessageFromPool(0);
      if ((!pairs) || (dbl->AddMessage(KeyFieldName(iter.GetKey()), pairs).IsError())) return B_ERROR;
      uint32 n = 0;
      for (HashtableIterator<IndexRangeSet, IndexRangeSet> p(iter.GetValue()->GetEntries(), HTIT_FLAG_NOREGISTER); p.HasData(); p++, n++)
      {
         if ((p.GetKey().SaveToArchive(PairFieldName('f', n), *pairs).IsError()) || (p.GetValue().SaveToArchive(PairFieldName('t', n), *pairs).IsError())) return B_ERROR;
      }
   }

   for (HashtableIterator<ControlPointAddress, MessageRef> iter(_singleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if (singleVR->AddMessage(KeyFieldName(iter.GetKey()), iter.GetValue()).IsError()) return B_ERROR;
   }

   for (HashtableIterator<ControlPointAddress, DoubleValueRangeMappingRef> iter(_doubleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      MessageRef pairs = GetMessageFromPool(0);
      if ((!pairs) || (doubleVR->AddMessage(KeyFieldName(iter.GetKey()), pairs).IsError())) return B_ERROR;
      uint32 n = 0;
      for (HashtableIterator<IndexRangeSet, MessageRef> p(iter.GetValue()->GetValueRanges(), HTIT_FLAG_NOREGISTER); p.HasData(); p++, n++)
      {
         if ((p.GetKey().SaveToArchive(PairFieldName('f', n), *pairs).IsError()) || (pairs->AddMessage(PairFieldName('t', n), p.GetValue()).IsError())) return B_ERROR;
      }
   }

   status_t serialRet, problemRet;
   if (_serialNumber != 0) serialRet  = archive.AddInt64("c_sn", static_cast<int64>(_serialNumber));
   if (_problematic)       problemRet = archive.AddBool("c_p", true);
   return serialRet.IsError() ? serialRet : problemRet;
}

status_t Config::SetFromArchive(const Message & archive)
{
   int64 serial;
   _serialNumber = archive.FindInt64("c_sn", 0, serial).IsOK() ? static_cast<uint64>(serial) : 0;
   bool problematic;
   _problematic = (archive.FindBool("c_p", 0, problematic).IsOK()) && (problematic);

   _singleMappings.Clear();
   _doubleMappings.Clear();
   _singleValueRangeMappings.Clear();
   _doubleValueRangeMappings.Clear();

   ControlPointAddress key;
   MessageRef section;
   if (archive.FindMessage("single", 0, section).IsOK())
   {
      IndexRangeSet set;
      for (MessageFieldNameIterator iter(*section, B_ANY_TYPE, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         if ((ParseKeyFieldName(iter.GetFieldName(), key)) && (set.SetFromArchive(iter.GetFieldName(), *section).IsOK())) (void) _singleMappings.Put(key, set);
      }
   }

   if (archive.FindMessage("double", 0, section).IsOK())
   {
      for (MessageFieldNameIterator iter(*section, B_MESSAGE_TYPE, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         MessageRef pairs;
         if ((ParseKeyFieldName(iter.GetFieldName(), key) == false) || (section->FindMessage(iter.GetFieldName(), 0, pairs).IsError())) continue;

         DoubleMapping * mapping = new (std::nothrow) DoubleMapping;
         if (mapping == nullptr) {TWARN_OUT_OF_MEMORY; continue;}
         DoubleMappingRef mappingRef(mapping);
         for (uint32 n = 0; ; n++)
         {
            const String from = PairFieldName('f', n), to = PairFieldName('t', n);
            if ((pairs->GetMessageField(from, B_ANY_TYPE) == nullptr) || (pairs->GetMessageField(to, B_ANY_TYPE) == nullptr)) break;
            IndexRangeSet primaries, secondaries;
            if ((primaries.SetFromArchive(from, *pairs).IsOK()) && (secondaries.SetFromArchive(to, *pairs).IsOK())) (void) mapping->GetEntries().Put(primaries, secondaries);
         }
         (void) _doubleMappings.Put(key, mappingRef);
      }
   }

   if (archive.FindMessage("singlevr", 0, section).IsOK())
   {
      for (MessageFieldNameIterator iter(*section, B_ANY_TYPE, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         MessageRef description;
         if ((ParseKeyFieldName(iter.GetFieldName(), key)) && (section->FindMessage(iter.GetFieldName(), 0, description).IsOK())) (void) _singleValueRangeMappings.Put(key, description);
      }
   }

   if (archive.FindMessage("doublevr", 0, section).IsOK())
   {
      for (MessageFieldNameIterator iter(*section, B_MESSAGE_TYPE, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         MessageRef pairs;
         if ((ParseKeyFieldName(iter.GetFieldName(), key) == false) || (section->FindMessage(iter.GetFieldName(), 0, pairs).IsError())) continue;

         DoubleValueRangeMapping * mapping = new (std::nothrow) DoubleValueRangeMapping;
         if (mapping == nullptr) {TWARN_OUT_OF_MEMORY; continue;}
         DoubleValueRangeMappingRef mappingRef(mapping);
         for (uint32 n = 0; ; n++)
         {
            const String from = PairFieldName('f', n), to = PairFieldName('t', n);
            if ((pairs->GetMessageField(from, B_ANY_TYPE) == nullptr) || (pairs->GetMessageField(to, B_ANY_TYPE) == nullptr)) break;
            IndexRangeSet primaries;
            MessageRef description;
            if ((primaries.SetFromArchive(from, *pairs).IsOK()) && (pairs->FindMessage(to, 0, description).IsOK())) (void) mapping->GetValueRanges().Put(primaries, description);
         }
         (void) _doubleValueRangeMappings.Put(key, mappingRef);
      }
   }
   return B_NO_ERROR;
}

String Config::ToString(bool brief) const
{
   char buf[96];
   snprintf(buf, sizeof(buf), "Begin Config #%llu%s\n", static_cast<unsigned long long>(_serialNumber), _problematic ? " (PROBLEMATIC!)" : "");
   String ret(buf);

   if (!brief) ret += SectionHeader("Single mappings", _singleMappings);
   for (HashtableIterator<ControlPointAddress, IndexRangeSet> iter(_singleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      ret += iter.GetKey().ToString(false);
      ret += " -> ";
      ret += iter.GetValue().ToString(true, true);
      ret += '\n';
   }

   if (!brief) ret += SectionHeader("Double mappings", _doubleMappings);
   for (HashtableIterator<ControlPointAddress, DoubleMappingRef> iter(_doubleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      if ((brief) && (IsEffectFamily(iter.GetKey()))) continue;
      ret += iter.GetKey().ToString(false);
      ret += " -> ";
      if (iter.GetValue()) ret += iter.GetValue()->ToString(true);
      ret += '\n';
   }

   if (!brief)
   {
      ret += SectionHeader("Single value-range mappings", _singleValueRangeMappings);
      for (HashtableIterator<ControlPointAddress, MessageRef> iter(_singleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         ret += "  ";
         ret += iter.GetKey().ToString(false);
         ret += " -> ";
         if (iter.GetValue()) ret += iter.GetValue()->ToString(0xFFFFFFFF, 0);
         ret += '\n';
      }

      ret += SectionHeader("Double value-range mappings", _doubleValueRangeMappings);
      for (HashtableIterator<ControlPointAddress, DoubleValueRangeMappingRef> iter(_doubleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         ret += "  ";
         ret += iter.GetKey().ToString(false);
         ret += " -> ";
         if (iter.GetValue()) ret += iter.GetValue()->ToString();
         ret += '\n';
      }
   }

   ret += "End Config";
   return ret;
}

uint32 Config::CalculateChecksum() const
{
   uint32 sum = CalculateHashCode(&_serialNumber, sizeof(_serialNumber), 0);
   if (_problematic) sum += 1;
   for (HashtableIterator<ControlPointAddress, IndexRangeSet> iter(_singleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      sum += iter.GetKey().CalculateChecksum() + iter.GetValue().HashCode();
   }
   for (HashtableIterator<ControlPointAddress, DoubleMappingRef> iter(_doubleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      sum += iter.GetKey().CalculateChecksum() + (iter.GetValue() ? iter.GetValue()->CalculateChecksum() : 0);
   }
   for (HashtableIterator<ControlPointAddress, MessageRef> iter(_singleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      sum += iter.GetKey().CalculateChecksum() + (iter.GetValue() ? iter.GetValue()->CalculateChecksum(false) : 0);
   }
   for (HashtableIterator<ControlPointAddress, DoubleValueRangeMappingRef> iter(_doubleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      sum += iter.GetKey().CalculateChecksum() + (iter.GetValue() ? iter.GetValue()->CalculateChecksum() : 0);
   }
   return sum;
}

bool Config::operator==(const Config & rhs) const
{
   if (this == &rhs) return true;

   if (_singleMappings.GetNumItems() != rhs._singleMappings.GetNumItems()) return false;
   for (HashtableIterator<ControlPointAddress, IndexRangeSet> iter(_singleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const IndexRangeSet * his = rhs._singleMappings.Get(iter.GetKey());
      if ((his == nullptr) || (*his != iter.GetValue())) return false;
   }

   if (_doubleMappings.GetNumItems() != rhs._doubleMappings.GetNumItems()) return false;
   for (HashtableIterator<ControlPointAddress, DoubleMappingRef> iter(_doubleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const DoubleMappingRef * his = rhs._doubleMappings.Get(iter.GetKey());
      if ((his == nullptr) || (SameDoubleMapping(iter.GetValue().GetObjectPointer(), his->GetObjectPointer()) == false)) return false;
   }

   if (_singleValueRangeMappings.GetNumItems() != rhs._singleValueRangeMappings.GetNumItems()) return false;
   for (HashtableIterator<ControlPointAddress, MessageRef> iter(_singleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const MessageRef * his = rhs._singleValueRangeMappings.Get(iter.GetKey());
      if ((his == nullptr) || (SameMessage(iter.GetValue(), *his) == false)) return false;
   }

   if (_doubleValueRangeMappings.GetNumItems() != rhs._doubleValueRangeMappings.GetNumItems()) return false;
   for (HashtableIterator<ControlPointAddress, DoubleValueRangeMappingRef> iter(_doubleValueRangeMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      const DoubleValueRangeMappingRef * his = rhs._doubleValueRangeMappings.Get(iter.GetKey());
      if (his == nullptr) return false;
      const DoubleValueRangeMapping * a = iter.GetValue().GetObjectPointer();
      const DoubleValueRangeMapping * b = his->GetObjectPointer();
      if ((a != b) && ((a == nullptr) || (b == nullptr) || (*a != *b))) return false;
   }
   return true;
}

void Config::MergeRedundantRanges()
{
   for (HashtableIterator<ControlPointAddress, IndexRangeSet> iter(_singleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) iter.GetValue().MergeRedundantRanges();
   for (HashtableIterator<ControlPointAddress, DoubleMappingRef> iter(_doubleMappings, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) if (iter.GetValue()) iter.GetValue()->MergeRedundantRanges();
}

} // namespace vexa
