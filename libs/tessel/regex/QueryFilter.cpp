#include "tessel/regex/QueryFilter.h"

#include <strings.h>

#include "tessel/message/Message.h"
#include "tessel/regex/QueryFilterFactory.h"
#include "tessel/regex/StringMatcher.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/MiscUtilityFunctions.h"

namespace tessel {

static const status_t B_CREATE_QUERY_FILTER_FAILED("CreateQueryFilter() failed");

status_t QueryFilter::SaveToArchive(Message & archive) const
{
   archive.what = TypeCode();
   return B_NO_ERROR;
}

status_t QueryFilter::SetFromArchive(const Message & archive)
{
   return AcceptsTypeCode(archive.what) ? B_NO_ERROR : B_TYPE_MISMATCH;
}

// Archives (value) as an int32 under (fieldName), unless it equals
// (missingValue), the value that a missing field stands for.
static status_t AddOptionalUint32(Message & archive, const char * fieldName, uint32 value, uint32 missingValue)
{
   return (value != missingValue) ? archive.AddInt32(fieldName, static_cast<int32>(value)) : B_NO_ERROR;
}

// The value archived by AddOptionalUint32(), or (missingValue) when there is none.
static uint32 FindOptionalUint32(const Message & archive, const char * fieldName, uint32 missingValue)
{
   int32 value;
   return archive.FindInt32(fieldName, 0, value).IsOK() ? static_cast<uint32>(value) : missingValue;
}

// Rebuilds a child filter from its archive through the global factory, so
// that an installed application factory also serves nested filters.
static ConstQueryFilterRef CreateChildFilter(const Message & archive)
{
   return GetGlobalQueryFilterFactory()->CreateQueryFilter(archive);
}

// Archives (child) into a new pooled message and adds it to (archive) as a
// "kid" item.
static status_t AddChildArchive(Message & archive, const QueryFilter & child)
{
   MessageRef kid = GetMessageFromPool(0);
   if (!kid) return B_OUT_OF_MEMORY;
   TRETURN_ON_ERROR(child.SaveToArchive(*kid));
   return archive.AddMessage("kid", kid);
}

// ---------------------------------------------------------------------------

status_t WhatCodeQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(QueryFilter::SaveToArchive(archive));
   TRETURN_ON_ERROR(AddOptionalUint32(archive, "min", _minWhatCode, 0));
   return AddOptionalUint32(archive, "max", _maxWhatCode, _minWhatCode);
}

status_t WhatCodeQueryFilter::SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(QueryFilter::SetFromArchive(archive));
   _minWhatCode = FindOptionalUint32(archive, "min", 0);
   _maxWhatCode = FindOptionalUint32(archive, "max", _minWhatCode);
   return B_NO_ERROR;
}

bool WhatCodeQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * /*node*/) const
{
   const Message * m = msg.GetObjectPointer();
   return (m) && (m->what >= _minWhatCode) && (m->what <= _maxWhatCode);
}

// ---------------------------------------------------------------------------

status_t ValueQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(QueryFilter::SaveToArchive(archive));
   TRETURN_ON_ERROR(archive.AddString("fn", _fieldName));
   return AddOptionalUint32(archive, "idx", _index, 0);
}

status_t ValueQueryFilter::SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(QueryFilter::SetFromArchive(archive));
   _index = FindOptionalUint32(archive, "idx", 0);
   return archive.FindString("fn", 0, _fieldName);
}

// ---------------------------------------------------------------------------

status_t ValueExistsQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(ValueQueryFilter::SaveToArchive(archive));
   return AddOptionalUint32(archive, "type", _typeCode, B_ANY_TYPE);
}

status_t ValueExistsQueryFilter::SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(ValueQueryFilter::SetFromArchive(archive));
   _typeCode = FindOptionalUint32(archive, "type", B_ANY_TYPE);
   return B_NO_ERROR;
}

bool ValueExistsQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * /*node*/) const
{
   const Message * m = msg.GetObjectPointer();
   const void * data;
   return (m) && (m->FindData(GetFieldName(), _typeCode, 0, &data, nullptr).IsOK());
}

// ---------------------------------------------------------------------------

status_t MessageQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(ValueQueryFilter::SaveToArchive(archive));
   return _childFilter ? AddChildArchive(archive, *_childFilter) : B_NO_ERROR;
}

status_t MessageQueryFilter::SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(ValueQueryFilter::SetFromArchive(archive));
   MessageRef kid;
   if (archive.FindMessage("kid", 0, kid).IsOK())
   {
      _childFilter = CreateChildFilter(*kid);
      if (!_childFilter) return B_CREATE_QUERY_FILTER_FAILED;
   }
   else _childFilter.Reset();
   return B_NO_ERROR;
}

bool MessageQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * node) const
{
   const Message * m = msg.GetObjectPointer();
   MessageRef subMsg;
   if ((m == nullptr) || (m->FindMessage(GetFieldName(), GetIndex(), subMsg).IsError())) return false;
   if (!_childFilter) return true;

   ConstRef<Message> subRef(subMsg);
   return _childFilter->Matches(subRef, node);
}

// ---------------------------------------------------------------------------

StringQueryFilter::StringQueryFilter(const StringQueryFilter & rhs)
   : ValueQueryFilter(rhs), _value(rhs._value), _op(rhs._op), _assumeDefault(rhs._assumeDefault), _default(rhs._default), _matcher(nullptr)
{
   // empty
}

StringQueryFilter & StringQueryFilter::operator=(const StringQueryFilter & rhs)
{
   if (this != &rhs)
   {
      ValueQueryFilter::operator=(rhs);
      _value = rhs._value;
      _op = rhs._op;
      _assumeDefault = rhs._assumeDefault;
      _default = rhs._default;
      FreeMatcher();
   }
   return *this;
}

StringQueryFilter::~StringQueryFilter()
{
   FreeMatcher();
}

void StringQueryFilter::FreeMatcher()
{
   delete _matcher;
   _matcher = nullptr;
}

status_t StringQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(ValueQueryFilter::SaveToArchive(archive));
   TRETURN_ON_ERROR(archive.AddString("val", _value));
   if (_assumeDefault) TRETURN_ON_ERROR(archive.AddString("val", _default));
   return archive.AddInt8("op", static_cast<int8>(_op));
}

status_t StringQueryFilter::SetFromArchive(const Message & archive)
{
   FreeMatcher();
   _assumeDefault = archive.FindString("val", 1, _default).IsOK();
   if (!_assumeDefault) _default.Clear();

   TRETURN_ON_ERROR(ValueQueryFilter::SetFromArchive(archive));
   TRETURN_ON_ERROR(archive.FindString("val", 0, _value));
   int8 op;
   TRETURN_ON_ERROR(archive.FindInt8("op", 0, op));
   _op = static_cast<uint8>(op);
   return B_NO_ERROR;
}

bool StringQueryFilter::DoMatch(const String & s) const
{
   if (_matcher == nullptr)
   {
      _matcher = new (std::nothrow) StringMatcher;
      if (_matcher == nullptr)
      {
         TWARN_OUT_OF_MEMORY;
         return false;
      }
      // A pattern that does not compile leaves a matcher that matches
      // nothing (everything, when negated); that verdict is the answer.
      (void) _matcher->SetPattern(_value, _op == QUERY_OP_WILDCARD);
   }
   return _matcher->Match(s.Cstr());
}

// True when (s) begins with (prefix), compared ignoring case.
static bool StartsWithIgnoreCase(const String & s, const String & prefix)
{
   return (s.Length() >= prefix.Length()) && (strncasecmp(s.Cstr(), prefix.Cstr(), prefix.Length()) == 0);
}

bool StringQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * /*node*/) const
{
   const Message * m = msg.GetObjectPointer();
   const String * found = nullptr;
   if ((m == nullptr) || (m->FindString(GetFieldName(), GetIndex(), &found).IsError()) || (found == nullptr))
   {
      if (!_assumeDefault) return false;
      found = &_default;
   }

   const String & s = *found;
   const String & v = _value;
   switch(_op)
   {
      case QUERY_OP_EQUAL:                        return s == v;
      case QUERY_OP_LESS:                         return strcmp(s.Cstr(), v.Cstr()) < 0;
      case QUERY_OP_GREATER:                      return strcmp(s.Cstr(), v.Cstr()) > 0;
      case QUERY_OP_LESS_OR_EQUAL:                return strcmp(s.Cstr(), v.Cstr()) <= 0;
      case QUERY_OP_GREATER_OR_EQUAL:             return strcmp(s.Cstr(), v.Cstr()) >= 0;
      case QUERY_OP_NOT_EQUAL:                    return s != v;
      case QUERY_OP_STARTS_WITH:                  return s.StartsWith(v);
      case QUERY_OP_ENDS_WITH:                    return s.EndsWith(v);
      case QUERY_OP_CONTAINS:                     return (s.HasChars()) && (s.IndexOf(v) >= 0);
      case QUERY_OP_IS_PREFIX_OF:
      case QUERY_OP_IS_PREFIX_OF_2:               return v.StartsWith(s);
      case QUERY_OP_IS_SUFFIX_OF:
      case QUERY_OP_IS_SUFFIX_OF_2:               return v.EndsWith(s);
      case QUERY_OP_IS_PART_OF:
      case QUERY_OP_IS_PART_OF_2:                 return (v.HasChars()) && (v.IndexOf(s) >= 0);
      case QUERY_OP_EQUAL_IGNORE_CASE:            return (s.Length() == v.Length()) && (strcasecmp(s.Cstr(), v.Cstr()) == 0);
      case QUERY_OP_LESS_IGNORE_CASE:             return strcasecmp(s.Cstr(), v.Cstr()) < 0;
      case QUERY_OP_GREATER_IGNORE_CASE:          return strcasecmp(s.Cstr(), v.Cstr()) > 0;
      case QUERY_OP_LESS_OR_EQUAL_IGNORE_CASE:    return strcasecmp(s.Cstr(), v.Cstr()) <= 0;
      case QUERY_OP_GREATER_OR_EQUAL_IGNORE_CASE: return strcasecmp(s.Cstr(), v.Cstr()) >= 0;
      case QUERY_OP_NOT_EQUAL_IGNORE_CASE:        return (s.Length() != v.Length()) || (strcasecmp(s.Cstr(), v.Cstr()) != 0);
      case QUERY_OP_STARTS_WITH_IGNORE_CASE:      return StartsWithIgnoreCase(s, v);
      case QUERY_OP_ENDS_WITH_IGNORE_CASE:        return s.EndsWithIgnoreCase(v);
      case QUERY_OP_CONTAINS_IGNORE_CASE:         return (s.HasChars()) && (s.IndexOfIgnoreCase(v) >= 0);
      case QUERY_OP_WILDCARD:
      case QUERY_OP_REGEX:                        return DoMatch(s);
      default:                                    return false;
   }
}

// ---------------------------------------------------------------------------

// Archives the bytes of (buffer) as a raw item of (fieldName); a null or
// empty buffer is left out (raw items need at least one byte).
static status_t AddRawItem(Message & archive, const char * fieldName, const ByteBufferRef & buffer)
{
   return ((buffer) && (buffer->GetNumBytes() > 0)) ? archive.AddData(fieldName, B_RAW_TYPE, buffer->GetBuffer(), buffer->GetNumBytes()) : B_NO_ERROR;
}

status_t RawDataQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(ValueQueryFilter::SaveToArchive(archive));
   TRETURN_ON_ERROR(archive.AddInt8("op", static_cast<int8>(_op)));
   TRETURN_ON_ERROR(AddOptionalUint32(archive, "type", _typeCode, B_ANY_TYPE));
   TRETURN_ON_ERROR(AddRawItem(archive, "val", _value));
   return AddRawItem(archive, "def", _default);
}

// Sets (buffer) to a pooled copy of the first raw item of (fieldName), or to
// null when there is none.
static status_t CopyRawItem(const Message & archive, const char * fieldName, ByteBufferRef & buffer)
{
   buffer.Reset();
   const void * data;
   uint32 numBytes = 0;
   if (archive.FindData(fieldName, B_RAW_TYPE, 0, &data, &numBytes).IsError()) return B_NO_ERROR;

   buffer = GetByteBufferFromPool(numBytes, static_cast<const uint8 *>(data));
   if (!buffer) TRETURN_OUT_OF_MEMORY;
   return B_NO_ERROR;
}

status_t RawDataQueryFilter::SetFromArchive(const Message & archive)
{
   _value.Reset();
   _default.Reset();

   TRETURN_ON_ERROR(ValueQueryFilter::SetFromArchive(archive));
   int8 op;
   TRETURN_ON_ERROR(archive.FindInt8("op", 0, op));
   _op = static_cast<uint8>(op);
   _typeCode = FindOptionalUint32(archive, "type", B_ANY_TYPE);
   TRETURN_ON_ERROR(CopyRawItem(archive, "val", _value));
   return CopyRawItem(archive, "def", _default);
}

// memcmp() of the first (n) bytes; 0 when there are none, so that empty
// buffers (whose pointers may be null) are never handed to memcmp().
static int CompareBytes(const uint8 * a, const uint8 * b, uint32 n)
{
   return (n > 0) ? memcmp(a, b, n) : 0;
}

bool RawDataQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * /*node*/) const
{
   if ((!_value) || (_value->GetNumBytes() == 0)) return false;

   const Message * m = msg.GetObjectPointer();
   const void * data = nullptr;
   uint32 hisLen = 0;
   if ((m == nullptr) || (m->FindData(GetFieldName(), _typeCode, 0, &data, &hisLen).IsError()))
   {
      if (!_default) return false;
      data = _default->GetBuffer();
      hisLen = _default->GetNumBytes();
   }

   const uint8 * his = static_cast<const uint8 *>(data);
   const uint8 * mine = _value->GetBuffer();
   const uint32 myLen = _value->GetNumBytes();
   const uint32 minLen = (hisLen < myLen) ? hisLen : myLen;
   switch(_op)
   {
      case QUERY_OP_EQUAL:            return (hisLen == myLen) && (CompareBytes(his, mine, myLen) == 0);
      case QUERY_OP_LESS:             {const int c = CompareBytes(his, mine, minLen); return (c < 0) || ((c == 0) && (hisLen < myLen));}
      case QUERY_OP_GREATER:          {const int c = CompareBytes(his, mine, minLen); return (c > 0) || ((c == 0) && (hisLen > myLen));}
      case QUERY_OP_LESS_OR_EQUAL:    {const int c = CompareBytes(his, mine, minLen); return (c < 0) || ((c == 0) && (hisLen <= myLen));}
      case QUERY_OP_GREATER_OR_EQUAL: {const int c = CompareBytes(his, mine, minLen); return (c > 0) || ((c == 0) && (hisLen >= myLen));}
      case QUERY_OP_NOT_EQUAL:        return (hisLen != myLen) || (CompareBytes(his, mine, myLen) != 0);
      case QUERY_OP_STARTS_WITH:      return (hisLen >= myLen) && (CompareBytes(his, mine, myLen) == 0);
      case QUERY_OP_ENDS_WITH:        return (hisLen >= myLen) && (CompareBytes(his + (hisLen - myLen), mine, myLen) == 0);
      case QUERY_OP_CONTAINS:         return MemMem(his, hisLen, mine, myLen) != nullptr;
      case QUERY_OP_IS_PREFIX_OF:     return (hisLen <= myLen) && (CompareBytes(mine, his, hisLen) == 0);
      case QUERY_OP_IS_SUFFIX_OF:     return (hisLen <= myLen) && (CompareBytes(mine + (myLen - hisLen), his, hisLen) == 0);
      case QUERY_OP_IS_PART_OF:       return MemMem(mine, myLen, his, hisLen) != nullptr;
      default:                        return false;
   }
}

// ---------------------------------------------------------------------------

MultiQueryFilter::MultiQueryFilter(const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2)
{
   (void) _children.AddTail(child1);
   (void) _children.AddTail(child2);
}

status_t MultiQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(QueryFilter::SaveToArchive(archive));
   const uint32 numChildren = _children.GetNumItems();
   for (uint32 i = 0; i < numChildren; i++)
   {
      const ConstQueryFilterRef & child = _children[i];
      if (child) TRETURN_ON_ERROR(AddChildArchive(archive, *child));
   }
   return B_NO_ERROR;
}

status_t MultiQueryFilter::SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(QueryFilter::SetFromArchive(archive));
   _children.Clear();
   MessageRef kid;
   for (uint32 i = 0; archive.FindMessage("kid", i, kid).IsOK(); i++)
   {
      const ConstQueryFilterRef child = CreateChildFilter(*kid);
      if (!child) return B_CREATE_QUERY_FILTER_FAILED;
      if (_children.AddTail(child) == nullptr) return B_OUT_OF_MEMORY;
   }
   return B_NO_ERROR;
}

status_t MinimumThresholdQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(MultiQueryFilter::SaveToArchive(archive));
   return AddOptionalUint32(archive, "min", _threshold, 0xFFFFFFFF);
}

status_t MinimumThresholdQueryFilter::SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(MultiQueryFilter::SetFromArchive(archive));
   _threshold = FindOptionalUint32(archive, "min", 0xFFFFFFFF);
   return B_NO_ERROR;
}

// Asks the children in order until it is certain whether more than
// min(threshold, n - 1) of them accept; returns that verdict. Not called
// without children.
static bool MoreThanThresholdMatch(const Queue<ConstQueryFilterRef> & children, uint32 threshold, ConstRef<Message> & msg, const DataNode * node)
{
   const uint32 numChildren = children.GetNumItems();
   const uint32 t = (threshold < numChildren - 1) ? threshold : (numChildren - 1);
   uint32 matches = 0;
   for (uint32 i = 0; i < numChildren; i++)
   {
      // The matches still needed can no longer be had from the children left.
      if (t + 1 - matches > numChildren - i) return false;

      const ConstQueryFilterRef & child = children[i];
      if ((child) && (child->Matches(msg, node)) && (++matches > t)) return true;
   }
   return false;
}

bool MinimumThresholdQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * node) const
{
   const Queue<ConstQueryFilterRef> & children = GetChildren();
   return children.IsEmpty() ? true : MoreThanThresholdMatch(children, _threshold, msg, node);
}

status_t MaximumThresholdQueryFilter::SaveToArchive(Message & archive) const
{
   TRETURN_ON_ERROR(MultiQueryFilter::SaveToArchive(archive));
   return AddOptionalUint32(archive, "max", _threshold, 0);
}

status_t MaximumThresholdQueryFilter::SetFromArchive(const Message & archive)
{
   TRETURN_ON_ERROR(MultiQueryFilter::SetFromArchive(archive));
   _threshold = FindOptionalUint32(archive, "max", 0);
   return B_NO_ERROR;
}

bool MaximumThresholdQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * node) const
{
   const Queue<ConstQueryFilterRef> & children = GetChildren();
   return children.IsEmpty() ? false : !MoreThanThresholdMatch(children, _threshold, msg, node);
}

bool XorQueryFilter::Matches(ConstRef<Message> & msg, const DataNode * node) const
{
   const Queue<ConstQueryFilterRef> & children = GetChildren();
   const uint32 numChildren = children.GetNumItems();
   uint32 matches = 0;
   for (uint32 i = 0; i < numChildren; i++)
   {
      const ConstQueryFilterRef & child = children[i];
      if ((child) && (child->Matches(msg, node))) matches++;
   }
   return ((matches % 2) == 1);
}

} // namespace tessel
