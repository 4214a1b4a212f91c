#ifndef TESSEL_REGEX_QUERYFILTER_H
#define TESSEL_REGEX_QUERYFILTER_H

#include "tessel/message/MessageTypeCodes.h"
#include "tessel/regex/Archivable.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace tessel {

class DataNode;
class Message;
class StringMatcher;

// Type codes of the library's query filters: the what-code of each filter's
// archive, by which the factory rebuilds it.
enum {
   QUERY_FILTER_TYPE_WHATCODE    = 0x71666C30, // 'qfl0'
   QUERY_FILTER_TYPE_VALUEEXISTS = 0x71666C31, // 'qfl1'
   QUERY_FILTER_TYPE_BOOL        = 0x71666C32, // 'qfl2'
   QUERY_FILTER_TYPE_DOUBLE      = 0x71666C33, // 'qfl3'
   QUERY_FILTER_TYPE_FLOAT       = 0x71666C34, // 'qfl4'
   QUERY_FILTER_TYPE_INT64       = 0x71666C35, // 'qfl5'
   QUERY_FILTER_TYPE_INT32       = 0x71666C36, // 'qfl6'
   QUERY_FILTER_TYPE_INT16       = 0x71666C37, // 'qfl7'
   QUERY_FILTER_TYPE_INT8        = 0x71666C38, // 'qfl8'
   QUERY_FILTER_TYPE_POINT       = 0x71666C39, // 'qfl9'
   QUERY_FILTER_TYPE_RECT        = 0x71666C3A, // 'qfl:'
   QUERY_FILTER_TYPE_STRING      = 0x71666C3B, // 'qfl;'
   QUERY_FILTER_TYPE_MESSAGE     = 0x71666C3C, // 'qfl<'
   QUERY_FILTER_TYPE_RAWDATA     = 0x71666C3D, // 'qfl='
   QUERY_FILTER_TYPE_MAXMATCH    = 0x71666C3E, // 'qfl>'
   QUERY_FILTER_TYPE_MINMATCH    = 0x71666C3F, // 'qfl?'
   QUERY_FILTER_TYPE_XOR         = 0x71666C40, // 'qfl@'
   QUERY_FILTER_TYPE_CHILDCOUNT  = 0x71666C41  // 'qflA'
};

// Comparison operators. The numeric filters know 0 to 5, the raw-data
// filter 0 to 11, the string filter all of them; any other code matches
// nothing.
enum {
   QUERY_OP_EQUAL = 0,
   QUERY_OP_LESS,
   QUERY_OP_GREATER,
   QUERY_OP_LESS_OR_EQUAL,
   QUERY_OP_GREATER_OR_EQUAL,
   QUERY_OP_NOT_EQUAL,
   QUERY_OP_STARTS_WITH,
   QUERY_OP_ENDS_WITH,
   QUERY_OP_CONTAINS,
   QUERY_OP_IS_PREFIX_OF,
   QUERY_OP_IS_SUFFIX_OF,
   QUERY_OP_IS_PART_OF,
   QUERY_OP_EQUAL_IGNORE_CASE,
   QUERY_OP_LESS_IGNORE_CASE,
   QUERY_OP_GREATER_IGNORE_CASE,
   QUERY_OP_LESS_OR_EQUAL_IGNORE_CASE,
   QUERY_OP_GREATER_OR_EQUAL_IGNORE_CASE,
   QUERY_OP_NOT_EQUAL_IGNORE_CASE,
   QUERY_OP_STARTS_WITH_IGNORE_CASE,
   QUERY_OP_ENDS_WITH_IGNORE_CASE,
   QUERY_OP_CONTAINS_IGNORE_CASE,
   QUERY_OP_IS_PREFIX_OF_2,
   QUERY_OP_IS_SUFFIX_OF_2,
   QUERY_OP_IS_PART_OF_2,
   QUERY_OP_WILDCARD,
   QUERY_OP_REGEX,
   NUM_QUERY_OPS
};

// How a numeric filter combines the field's value with its mask before
// comparing.
enum {
   MASK_OP_NONE = 0,
   MASK_OP_AND,
   MASK_OP_OR,
   MASK_OP_XOR,
   MASK_OP_NAND,
   MASK_OP_NOR,
   MASK_OP_XNOR,
   NUM_MASK_OPS
};

// The number of child nodes of (node): 0 for a null node or one without a
// child table. The node database defines it; the query filters only call it.
uint32 GetDataNodeChildCount(const DataNode * node);

// A predicate over a Message, optionally together with the database node
// that holds it. Filters guard path patterns, so that subscriptions and
// queries see only nodes whose data passes. A client builds a filter, sends
// its archive (what-code = the filter's type code), and the server rebuilds
// it through the global QueryFilterFactory. Once built a filter is shared,
// read-only, through ConstRef<QueryFilter>; it has no lock.
class QueryFilter : public RefCountable, public Archivable
{
public:
   QueryFilter() {/* empty */}
   virtual ~QueryFilter() {/* empty */}

   // Sets the archive's what-code to TypeCode().
   virtual status_t SaveToArchive(Message & archive) const override;

   // B_TYPE_MISMATCH unless AcceptsTypeCode() takes the archive's what-code.
   virtual status_t SetFromArchive(const Message & archive) override;

   // This filter's type code (QUERY_FILTER_TYPE_*, or an application's own).
   virtual uint32 TypeCode() const = 0;

   // True when the filter accepts (msg), which the caller guarantees is not
   // null. (node) is the database node that holds it, or null. A filter may
   // point (msg) at a modified message, which the caller then uses.
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const = 0;

   // True when (typeCode) equals TypeCode().
   virtual bool AcceptsTypeCode(uint32 typeCode) const {return typeCode == TypeCode();}
};

typedef Ref<QueryFilter> QueryFilterRef;
typedef ConstRef<QueryFilter> ConstQueryFilterRef;

// Accepts a message whose what-code lies in [minimum, maximum] (unsigned).
class WhatCodeQueryFilter : public QueryFilter
{
public:
   WhatCodeQueryFilter() : _minWhatCode(0), _maxWhatCode(0) {/* empty */}
   WhatCodeQueryFilter(uint32 minWhatCode, uint32 maxWhatCode) : _minWhatCode(minWhatCode), _maxWhatCode(maxWhatCode) {/* empty */}

   virtual status_t SaveToArchive(Message & archive) const override;
   virtual status_t SetFromArchive(const Message & archive) override;
   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_WHATCODE;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   void SetWhatCodeRange(uint32 minWhatCode, uint32 maxWhatCode) {_minWhatCode = minWhatCode; _maxWhatCode = maxWhatCode;}
   uint32 GetMinimumWhatCode() const {return _minWhatCode;}
   uint32 GetMaximumWhatCode() const {return _maxWhatCode;}

private:
   uint32 _minWhatCode;
   uint32 _maxWhatCode;
};

// Base of every filter that looks at one field of the message: its name and
// which item of it is tested.
class ValueQueryFilter : public QueryFilter
{
public:
   ValueQueryFilter() : _index(0) {/* empty */}
   ValueQueryFilter(const String & fieldName, uint32 index) : _fieldName(fieldName), _index(index) {/* empty */}

   // Writes "fn" and, when not 0, "idx".
   virtual status_t SaveToArchive(Message & archive) const override;

   // Reads "idx" (0 when missing) and "fn" (required).
   virtual status_t SetFromArchive(const Message & archive) override;

   void SetFieldName(const String & fieldName) {_fieldName = fieldName;}
   const String & GetFieldName() const {return _fieldName;}
   void SetIndex(uint32 index) {_index = index;}
   uint32 GetIndex() const {return _index;}

private:
   String _fieldName;
   uint32 _index;
};

// Accepts a message that holds a first item in the named field, of the
// given type (B_ANY_TYPE: of any type). The item index is not used.
class ValueExistsQueryFilter : public ValueQueryFilter
{
public:
   ValueExistsQueryFilter() : _typeCode(B_ANY_TYPE) {/* empty */}
   ValueExistsQueryFilter(const String & fieldName, uint32 typeCode = B_ANY_TYPE, uint32 index = 0) : ValueQueryFilter(fieldName, index), _typeCode(typeCode) {/* empty */}

   virtual status_t SaveToArchive(Message & archive) const override;
   virtual status_t SetFromArchive(const Message & archive) override;
   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_VALUEEXISTS;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   void SetValueTypeCode(uint32 typeCode) {_typeCode = typeCode;}
   uint32 GetValueTypeCode() const {return _typeCode;}

private:
   uint32 _typeCode;
};

// Applies a child filter to a nested message: accepts a message whose named
// message field has the item at the index and, when there is a child
// filter, whose nested message the child accepts.
class MessageQueryFilter : public ValueQueryFilter
{
public:
   MessageQueryFilter() {/* empty */}
   MessageQueryFilter(const ConstQueryFilterRef & childFilter, const String & fieldName, uint32 index = 0) : ValueQueryFilter(fieldName, index), _childFilter(childFilter) {/* empty */}

   virtual status_t SaveToArchive(Message & archive) const override;
   virtual status_t SetFromArchive(const Message & archive) override;
   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_MESSAGE;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   void SetChildFilter(const ConstQueryFilterRef & childFilter) {_childFilter = childFilter;}
   const ConstQueryFilterRef & GetChildFilter() const {return _childFilter;}

private:
   ConstQueryFilterRef _childFilter;
};

// Compares an item of a string field with a value. Operators QUERY_OP_EQUAL
// to QUERY_OP_IS_PART_OF_2 compare bytes (some ignoring case);
// QUERY_OP_WILDCARD and QUERY_OP_REGEX match the item against the value as a
// simple-syntax pattern or an extended regular expression, compiled once on
// first use into a matcher the filter keeps. That cache is built inside the
// const Matches(), so one such filter object must be matched by one thread
// at a time.
class StringQueryFilter : public ValueQueryFilter
{
public:
   StringQueryFilter() : _op(QUERY_OP_EQUAL), _assumeDefault(false), _matcher(nullptr) {/* empty */}
   StringQueryFilter(const String & fieldName, uint8 op, const String & value, uint32 index = 0) : ValueQueryFilter(fieldName, index), _value(value), _op(op), _assumeDefault(false), _matcher(nullptr) {/* empty */}

   // Copies the settings; the copy builds its own matcher when it needs one.
   StringQueryFilter(const StringQueryFilter & rhs);
   StringQueryFilter & operator=(const StringQueryFilter & rhs);

   virtual ~StringQueryFilter();

   virtual status_t SaveToArchive(Message & archive) const override;
   virtual status_t SetFromArchive(const Message & archive) override;
   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_STRING;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   // The verdict of the pattern operators on (s): builds the matcher from the
   // value on first use. False when no matcher can be allocated (logged).
   bool DoMatch(const String & s) const;

   // Drops the cached matcher.
   void FreeMatcher();

   void SetValue(const String & value) {_value = value; FreeMatcher();}
   const String & GetValue() const {return _value;}
   void SetOperator(uint8 op) {_op = op; FreeMatcher();}
   uint8 GetOperator() const {return _op;}

   // A message without the item is tested as if it held (value).
   void SetAssumedDefault(const String & value) {_default = value; _assumeDefault = true;}
   void UnsetAssumedDefault() {_default.Clear(); _assumeDefault = false;}
   bool IsAssumedDefaultSet() const {return _assumeDefault;}
   const String & GetAssumedDefault() const {return _default;}

private:
   String _value;
   uint8 _op;
   bool _assumeDefault;
   String _default;
   mutable StringMatcher * _matcher;
};

// Compares the bytes of the first item of a field (a raw-data buffer, or the
// in-memory bytes of a typed item, a string with its NUL) with a byte
// buffer, by operators QUERY_OP_EQUAL to QUERY_OP_IS_PART_OF. The item index
// is not used.
class RawDataQueryFilter : public ValueQueryFilter
{
public:
   RawDataQueryFilter() : _op(QUERY_OP_EQUAL), _typeCode(B_ANY_TYPE) {/* empty */}
   RawDataQueryFilter(const String & fieldName, uint8 op, const ByteBufferRef & value, uint32 typeCode = B_ANY_TYPE, uint32 index = 0) : ValueQueryFilter(fieldName, index), _value(value), _op(op), _typeCode(typeCode) {/* empty */}

   virtual status_t SaveToArchive(Message & archive) const override;
   virtual status_t SetFromArchive(const Message & archive) override;
   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_RAWDATA;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   void SetValue(const ByteBufferRef & value) {_value = value;}
   const ByteBufferRef & GetValue() const {return _value;}
   void SetOperator(uint8 op) {_op = op;}
   uint8 GetOperator() const {return _op;}
   void SetValueTypeCode(uint32 typeCode) {_typeCode = typeCode;}
   uint32 GetValueTypeCode() const {return _typeCode;}

   // A message without the item is tested as if it held (value)'s bytes; a
   // null reference removes the default.
   void SetDefault(const ByteBufferRef & value) {_default = value;}
   const ByteBufferRef & GetDefault() const {return _default;}

private:
   ByteBufferRef _value;
   uint8 _op;
   uint32 _typeCode;
   ByteBufferRef _default;
};

// Base of the filters that combine child filters. Null children are allowed
// and never match.
class MultiQueryFilter : public QueryFilter
{
public:
   MultiQueryFilter() {/* empty */}
   MultiQueryFilter(const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2);
   explicit MultiQueryFilter(const Queue<ConstQueryFilterRef> & children) : _children(children) {/* empty */}

   // Writes one "kid" message per non-null child, in order.
   virtual status_t SaveToArchive(Message & archive) const override;

   // Rebuilds the children from "kid" 0, 1, 2... through the global factory.
   virtual status_t SetFromArchive(const Message & archive) override;

   // The children, in order; callers append to it.
   Queue<ConstQueryFilterRef> & GetChildren() {return _children;}
   const Queue<ConstQueryFilterRef> & GetChildren() const {return _children;}

private:
   Queue<ConstQueryFilterRef> _children;
};

// Accepts when more than min(threshold, children - 1) children accept, and
// when there are no children. Children are asked in order only until the
// outcome is certain.
class MinimumThresholdQueryFilter : public MultiQueryFilter
{
public:
   explicit MinimumThresholdQueryFilter(uint32 threshold = 0) : _threshold(threshold) {/* empty */}
   MinimumThresholdQueryFilter(uint32 threshold, const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2) : MultiQueryFilter(child1, child2), _threshold(threshold) {/* empty */}
   MinimumThresholdQueryFilter(uint32 threshold, const Queue<ConstQueryFilterRef> & children) : MultiQueryFilter(children), _threshold(threshold) {/* empty */}

   virtual status_t SaveToArchive(Message & archive) const override;
   virtual status_t SetFromArchive(const Message & archive) override;
   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_MINMATCH;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   void SetThreshold(uint32 threshold) {_threshold = threshold;}
   uint32 GetThreshold() const {return _threshold;}

private:
   uint32 _threshold;
};

// The exact negation of MinimumThresholdQueryFilter with the same threshold
// and children: accepts when at most min(threshold, children - 1) children
// accept; no children: no match.
class MaximumThresholdQueryFilter : public MultiQueryFilter
{
public:
   explicit MaximumThresholdQueryFilter(uint32 threshold = 0) : _threshold(threshold) {/* empty */}
   MaximumThresholdQueryFilter(uint32 threshold, const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2) : MultiQueryFilter(child1, child2), _threshold(threshold) {/* empty */}
   MaximumThresholdQueryFilter(uint32 threshold, const Queue<ConstQueryFilterRef> & children) : MultiQueryFilter(children), _threshold(threshold) {/* empty */}

   virtual status_t SaveToArchive(Message & archive) const override;
   virtual status_t SetFromArchive(const Message & archive) override;
   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_MAXMATCH;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;

   void SetThreshold(uint32 threshold) {_threshold = threshold;}
   uint32 GetThreshold() const {return _threshold;}

private:
   uint32 _threshold;
};

// Accepts when every child accepts (a null child never does); no children:
// match. Its archive is that of a MinimumThresholdQueryFilter.
class AndQueryFilter : public MinimumThresholdQueryFilter
{
public:
   AndQueryFilter() : MinimumThresholdQueryFilter(0xFFFFFFFF) {/* empty */}
   AndQueryFilter(const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2) : MinimumThresholdQueryFilter(0xFFFFFFFF, child1, child2) {/* empty */}
   explicit AndQueryFilter(const Queue<ConstQueryFilterRef> & children) : MinimumThresholdQueryFilter(0xFFFFFFFF, children) {/* empty */}
};

// Accepts when any child accepts; no children: match. Its archive is that
// of a MinimumThresholdQueryFilter.
class OrQueryFilter : public MinimumThresholdQueryFilter
{
public:
   OrQueryFilter() : MinimumThresholdQueryFilter(0) {/* empty */}
   OrQueryFilter(const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2) : MinimumThresholdQueryFilter(0, child1, child2) {/* empty */}
   explicit OrQueryFilter(const Queue<ConstQueryFilterRef> & children) : MinimumThresholdQueryFilter(0, children) {/* empty */}
};

// Accepts when no child accepts; no children: no match. Its archive is that
// of a MaximumThresholdQueryFilter.
class NorQueryFilter : public MaximumThresholdQueryFilter
{
public:
   NorQueryFilter() : MaximumThresholdQueryFilter(0) {/* empty */}
   NorQueryFilter(const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2) : MaximumThresholdQueryFilter(0, child1, child2) {/* empty */}
   explicit NorQueryFilter(const Queue<ConstQueryFilterRef> & children) : MaximumThresholdQueryFilter(0, children) {/* empty */}
};

// Accepts when an odd number of children accept; every child is asked.
class XorQueryFilter : public MultiQueryFilter
{
public:
   XorQueryFilter() {/* empty */}
   XorQueryFilter(const ConstQueryFilterRef & child1, const ConstQueryFilterRef & child2) : MultiQueryFilter(child1, child2) {/* empty */}
   explicit XorQueryFilter(const Queue<ConstQueryFilterRef> & children) : MultiQueryFilter(children) {/* empty */}

   virtual uint32 TypeCode() const override {return QUERY_FILTER_TYPE_XOR;}
   virtual bool Matches(ConstRef<Message> & msg, const DataNode * node) const override;
};

} // namespace tessel

#endif
