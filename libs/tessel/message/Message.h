#ifndef TESSEL_MESSAGE_MESSAGE_H
#define TESSEL_MESSAGE_MESSAGE_H

#include <cstdio>

#include "tessel/message/MessageField.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/ObjectPool.h"

namespace tessel {

class Message;
typedef Ref<Message> MessageRef;
typedef ConstRef<Message> ConstMessageRef;

// The pool type of Messages.
typedef ObjectPool<Message, 4096> MessagePool;

// The deepest nesting of Messages that any reader of outside data (the
// flattened form, argument files, zip archives) builds. Releasing a Message
// tree recurses once per level, so a deeper tree from a hostile peer or file
// could exhaust the stack when it is freed.
static const uint32 MAX_MESSAGE_NESTING_DEPTH = 128;

// The unit of every network exchange, archive, settings file and command: a
// 32-bit what-code plus an ordered set of named fields, each holding one or
// more items of one type (integers of 8 to 64 bits, bool, float, double,
// pointer, Point, Rect, String, nested Message, tag, or flattened objects of
// any other type code). Fields keep the order in which they were added; that
// order is the order of iteration, of the text dump and of the flattened form.
//
// Messages are counted objects that normally come from a pool
// (GetMessageFromPool()) and are handed around as MessageRef. A Message has no
// lock: one thread changes it at a time. Copies share nested Messages, byte
// buffers and tags; assignment gives the copy arrays of its own, while
// lightweight copies, ShareName() and MoveName() share item arrays until a
// holder calls EnsureFieldIsPrivate().
//
// Finders return "Data not Found" for a missing field; adders return "Type
// Mismatch" when the name holds a field of another type.
class Message : public FlatCountable, public Cloneable, private CountedObject<Message>
{
public:
   // The what-code: by convention four characters, the first in the most
   // significant byte. Callers read and write it directly.
   uint32 what;

   Message() : what(0) {/* empty */}
   explicit Message(uint32 whatCode) : what(whatCode) {/* empty */}
   Message(const Message & rhs) : FlatCountable(rhs), Cloneable(rhs), CountedObject<Message>(rhs), what(0) {*this = rhs;}
   virtual ~Message() {/* empty */}

   // Makes this Message a copy of rhs: what-code, fields and field order. Array
   // fields get arrays of their own; nested Messages, byte buffers and tags are
   // shared with rhs. Our reference count and owning pool stay as they were.
   Message & operator=(const Message & rhs);

   // Same what-code and the same fields with equal items (field order does not matter).
   bool operator==(const Message & rhs) const;
   bool operator!=(const Message & rhs) const {return !(*this == rhs);}

   // ---- Flattenable

   virtual bool IsFixedSize() const override {return false;}
   virtual uint32 TypeCode() const override {return B_MESSAGE_TYPE;}

   // The exact number of bytes Flatten() writes.
   virtual uint32 FlattenedSize() const override;

   // Writes the flattened form (little-endian; pointer and tag fields are not
   // written) into buffer, which must hold FlattenedSize() bytes.
   virtual void Flatten(uint8 * buffer) const override;

   // Replaces our whole content by the Message decoded from numBytes bytes.
   // Any bytes are safe: a malformed buffer gives an error status (with one
   // debug log line) and leaves a usable, possibly partly filled Message.
   virtual status_t Unflatten(const uint8 * buffer, uint32 numBytes) override;

   // A copy made with ordinary allocation (not from the pool), owned by the caller.
   virtual Message * Clone() const override;

   virtual status_t CopyFromImplementation(const Flattenable & copyFrom) override;

   // ---- Adding: each appends its item to the named field, creating the field
   // at the end of the field order when there is none.

   status_t AddString(const String & name, const String & val)   {return AddItem(name, B_STRING_TYPE, &val, sizeof(val), false);}
   status_t AddInt8(const String & name, int8 val)               {return AddItem(name, B_INT8_TYPE, &val, sizeof(val), false);}
   status_t AddInt16(const String & name, int16 val)             {return AddItem(name, B_INT16_TYPE, &val, sizeof(val), false);}
   status_t AddInt32(const String & name, int32 val)             {return AddItem(name, B_INT32_TYPE, &val, sizeof(val), false);}
   status_t AddInt64(const String & name, int64 val)             {return AddItem(name, B_INT64_TYPE, &val, sizeof(val), false);}
   status_t AddBool(const String & name, bool val)               {return AddItem(name, B_BOOL_TYPE, &val, sizeof(val), false);}
   status_t AddFloat(const String & name, float val)             {return AddItem(name, B_FLOAT_TYPE, &val, sizeof(val), false);}
   status_t AddDouble(const String & name, double val)           {return AddItem(name, B_DOUBLE_TYPE, &val, sizeof(val), false);}
   status_t AddPointer(const String & name, const void * ptr)    {void * p = const_cast<void *>(ptr); return AddItem(name, B_POINTER_TYPE, &p, sizeof(p), false);}
   status_t AddPoint(const String & name, const Point & point)   {return AddItem(name, B_POINT_TYPE, &point, sizeof(point), false);}
   status_t AddRect(const String & name, const Rect & rect)      {return AddItem(name, B_RECT_TYPE, &rect, sizeof(rect), false);}

   // Shares the nested Message (not copied). B_BAD_ARGUMENT for a null reference.
   status_t AddMessage(const String & name, const MessageRef & msg);

   // Stores a reference to any counted object (in memory only, never
   // flattened). B_BAD_ARGUMENT for a null reference.
   status_t AddTag(const String & name, const Ref<RefCountable> & tag);

   // Stores a flattenable object in a field of its own TypeCode(): a Message
   // goes to a "MSGG" field as by AddMessage(). B_BAD_ARGUMENT for a null
   // reference (or an object claiming "MSGG" that is not a Message);
   // B_TYPE_MISMATCH for an object claiming one of the value type codes or "MTAG".
   status_t AddFlat(const String & name, const Ref<FlatCountable> & obj) {return AddFlatRouted(name, obj, false);}

   // Stores the object reference in a field of (typeCode), appended or (with
   // prepend) prepended. B_TYPE_MISMATCH for a null reference, for a value type
   // code, or for "MSGG" with an object that is not a Message.
   status_t AddFlatAux(const String & name, const Ref<FlatCountable> & obj, uint32 typeCode, bool prepend);

   // Adds raw in-memory items of (typeCode): numBytes bytes at data, stepped by
   // GetElementSize(typeCode); a string is one zero-terminated text; any other
   // code takes all the bytes as one ByteBuffer item. A null data adds default
   // items. B_BAD_ARGUMENT for numBytes 0, a size that is not a multiple of the
   // element size, or a null nested Message; items added before a failure stay.
   status_t AddDataAux(const String & name, const void * data, uint32 numBytes, uint32 typeCode, bool prepend);
   status_t AddData(const String & name, uint32 typeCode, const void * data, uint32 numBytes) {return AddDataAux(name, data, numBytes, typeCode, false);}
   status_t PrependData(const String & name, uint32 typeCode, const void * data, uint32 numBytes) {return AddDataAux(name, data, numBytes, typeCode, true);}

   // ---- Prepending: as the Add family, but before the field's first item.

   status_t PrependString(const String & name, const String & val)   {return AddItem(name, B_STRING_TYPE, &val, sizeof(val), true);}
   status_t PrependInt8(const String & name, int8 val)               {return AddItem(name, B_INT8_TYPE, &val, sizeof(val), true);}
   status_t PrependInt16(const String & name, int16 val)             {return AddItem(name, B_INT16_TYPE, &val, sizeof(val), true);}
   status_t PrependInt32(const String & name, int32 val)             {return AddItem(name, B_INT32_TYPE, &val, sizeof(val), true);}
   status_t PrependInt64(const String & name, int64 val)             {return AddItem(name, B_INT64_TYPE, &val, sizeof(val), true);}
   status_t PrependBool(const String & name, bool val)               {return AddItem(name, B_BOOL_TYPE, &val, sizeof(val), true);}
   status_t PrependFloat(const String & name, float val)             {return AddItem(name, B_FLOAT_TYPE, &val, sizeof(val), true);}
   status_t PrependDouble(const String & name, double val)           {return AddItem(name, B_DOUBLE_TYPE, &val, sizeof(val), true);}
   status_t PrependPointer(const String & name, const void * ptr)    {void * p = const_cast<void *>(ptr); return AddItem(name, B_POINTER_TYPE, &p, sizeof(p), true);}
   status_t PrependPoint(const String & name, const Point & point)   {return AddItem(name, B_POINT_TYPE, &point, sizeof(point), true);}
   status_t PrependRect(const String & name, const Rect & rect)      {return AddItem(name, B_RECT_TYPE, &rect, sizeof(rect), true);}
   status_t PrependMessage(const String & name, const MessageRef & msg);
   status_t PrependTag(const String & name, const Ref<RefCountable> & tag);
   status_t PrependFlat(const String & name, const Ref<FlatCountable> & obj) {return AddFlatRouted(name, obj, true);}

   // ---- Finding. Pointers handed out stay valid only until the field changes.

   // Copies valueSize bytes of item (index) of a field of (typeCode) to
   // valueOut (never more than the item holds). B_DATA_NOT_FOUND for a missing
   // field, another type, or an index past the end of an array field;
   // B_BAD_ARGUMENT for an index other than 0 of a field holding one item.
   status_t FindDataItemAux(const String & name, uint32 index, uint32 typeCode, void * valueOut, uint32 valueSize) const;

   status_t FindBool(const String & name, uint32 index, bool & ret) const       {return FindDataItemAux(name, index, B_BOOL_TYPE, &ret, sizeof(ret));}
   status_t FindInt8(const String & name, uint32 index, int8 & ret) const       {return FindDataItemAux(name, index, B_INT8_TYPE, &ret, sizeof(ret));}
   status_t FindInt16(const String & name, uint32 index, int16 & ret) const     {return FindDataItemAux(name, index, B_INT16_TYPE, &ret, sizeof(ret));}
   status_t FindInt32(const String & name, uint32 index, int32 & ret) const     {return FindDataItemAux(name, index, B_INT32_TYPE, &ret, sizeof(ret));}
   status_t FindInt64(const String & name, uint32 index, int64 & ret) const     {return FindDataItemAux(name, index, B_INT64_TYPE, &ret, sizeof(ret));}
   status_t FindFloat(const String & name, uint32 index, float & ret) const     {return FindDataItemAux(name, index, B_FLOAT_TYPE, &ret, sizeof(ret));}
   status_t FindDouble(const String & name, uint32 index, double & ret) const   {return FindDataItemAux(name, index, B_DOUBLE_TYPE, &ret, sizeof(ret));}
   status_t FindPointer(const String & name, uint32 index, void * & ret) const  {return FindDataItemAux(name, index, B_POINTER_TYPE, &ret, sizeof(ret));}

   // The typed finders below need a field of exactly their type holding more
   // than index items; anything else is B_DATA_NOT_FOUND.
   status_t FindString(const String & name, uint32 index, const char * & ret) const;
   status_t FindString(const String & name, uint32 index, const String ** ret) const;
   status_t FindString(const String & name, uint32 index, String & ret) const;
   status_t FindPoint(const String & name, uint32 index, Point & ret) const;
   status_t FindRect(const String & name, uint32 index, Rect & ret) const;
   status_t FindTag(const String & name, uint32 index, Ref<RefCountable> & ret) const;

   // B_BAD_OBJECT for a null stored item. The second form assigns a copy of
   // the nested Message to ret.
   status_t FindMessage(const String & name, uint32 index, MessageRef & ret) const;
   status_t FindMessage(const String & name, uint32 index, Message & ret) const;

   // Item (index) of a field of any type, when it is a flattenable object;
   // otherwise ret is cleared and the result is B_TYPE_MISMATCH.
   status_t FindFlat(const String & name, uint32 index, Ref<FlatCountable> & ret) const;

   // The bytes behind item (index) of (field): a ByteBuffer's bytes; for
   // another flattenable object no bytes and (*objectOut) set; for anything
   // else the item's in-memory address and size. Null for an empty field or
   // an index past the end.
   const uint8 * FindFlatAux(const tessel_message_imp::MessageField * field, uint32 index, uint32 & byteCountOut, const FlatCountable ** objectOut) const;

   // Points (*data) at item (index) of a field of (typeCode) ("ANYT": any) and
   // reports its size: the value for numbers, points and rectangles, the
   // MessageRef of a nested Message, a string's characters (length + 1), or a
   // ByteBuffer's bytes for raw fields (an empty buffer gives 0 bytes at a
   // valid address; B_TYPE_MISMATCH for any other object or a null item).
   status_t FindData(const String & name, uint32 typeCode, uint32 index, const void ** data, uint32 * byteCountOut = nullptr) const;
   status_t FindDataPointer(const String & name, uint32 typeCode, uint32 index, void ** data, uint32 * byteCountOut = nullptr);

   // ---- Replacing item (index). Without addIfMissing the field must exist with
   // the item's type (else B_DATA_NOT_FOUND) and the index must exist (else
   // B_BAD_ARGUMENT). With addIfMissing an item that is not there is appended
   // as by the matching Add call.

   status_t ReplaceString(bool addIfMissing, const String & name, uint32 index, const String & val)  {return ReplaceItem(addIfMissing, name, index, B_STRING_TYPE, &val, sizeof(val));}
   status_t ReplaceInt8(bool addIfMissing, const String & name, uint32 index, int8 val)              {return ReplaceItem(addIfMissing, name, index, B_INT8_TYPE, &val, sizeof(val));}
   status_t ReplaceInt16(bool addIfMissing, const String & name, uint32 index, int16 val)            {return ReplaceItem(addIfMissing, name, index, B_INT16_TYPE, &val, sizeof(val));}
   status_t ReplaceInt32(bool addIfMissing, const String & name, uint32 index, int32 val)            {return ReplaceItem(addIfMissing, name, index, B_INT32_TYPE, &val, sizeof(val));}
   status_t ReplaceInt64(bool addIfMissing, const String & name, uint32 index, int64 val)            {return ReplaceItem(addIfMissing, name, index, B_INT64_TYPE, &val, sizeof(val));}
   status_t ReplaceBool(bool addIfMissing, const String & name, uint32 index, bool val)              {return ReplaceItem(addIfMissing, name, index, B_BOOL_TYPE, &val, sizeof(val));}
   status_t ReplaceFloat(bool addIfMissing, const String & name, uint32 index, float val)            {return ReplaceItem(addIfMissing, name, index, B_FLOAT_TYPE, &val, sizeof(val));}
   status_t ReplaceDouble(bool addIfMissing, const String & name, uint32 index, double val)          {return ReplaceItem(addIfMissing, name, index, B_DOUBLE_TYPE, &val, sizeof(val));}
   status_t ReplacePointer(bool addIfMissing, const String & name, uint32 index, const void * ptr)   {void * p = const_cast<void *>(ptr); return ReplaceItem(addIfMissing, name, index, B_POINTER_TYPE, &p, sizeof(p));}
   status_t ReplacePoint(bool addIfMissing, const String & name, uint32 index, const Point & point)  {return ReplaceItem(addIfMissing, name, index, B_POINT_TYPE, &point, sizeof(point));}
   status_t ReplaceRect(bool addIfMissing, const String & name, uint32 index, const Rect & rect)     {return ReplaceItem(addIfMissing, name, index, B_RECT_TYPE, &rect, sizeof(rect));}

   // B_BAD_ARGUMENT for a null reference.
   status_t ReplaceMessage(bool addIfMissing, const String & name, uint32 index, const MessageRef & msg);
   status_t ReplaceTag(bool addIfMissing, const String & name, uint32 index, const Ref<RefCountable> & tag);

   // Replaces an object item of the field of the object's TypeCode(). B_BAD_ARGUMENT
   // for a null reference, a value type code, or (without addIfMissing) a
   // missing field; a Message goes to ReplaceMessage().
   status_t ReplaceFlat(bool addIfMissing, const String & name, uint32 index, const Ref<FlatCountable> & obj);

   // As ReplaceFlat() for a field of (typeCode) ("ANYT": any); adds as AddFlatAux().
   status_t ReplaceFlatAux(bool addIfMissing, const String & name, uint32 index, const Ref<FlatCountable> & obj, uint32 typeCode);

   // Replaces items index, index + 1, ... by the raw in-memory items at data
   // (cut as by AddDataAux()); the first failure ends it.
   status_t ReplaceData(bool addIfMissing, const String & name, uint32 typeCode, uint32 index, const void * data, uint32 numBytes);

   // ---- Removing

   // Removes item (index); a field left without items is removed (and the
   // result is then success). B_DATA_NOT_FOUND for a missing field.
   status_t RemoveData(const String & name, uint32 index = 0);

   // Removes the whole field; B_DATA_NOT_FOUND when there is none.
   status_t RemoveName(const String & name) {return _entries.Remove(name);}

   // Removes every field; the what-code stays.
   void Clear(bool releaseCachedBuffers = false) {_entries.Clear(releaseCachedBuffers);}

   // ---- Field information

   // The field of that name when it exists with (typeCode) (or typeCode is "ANYT"), else null.
   const tessel_message_imp::MessageField * GetMessageField(const String & name, uint32 typeCode) const;
   tessel_message_imp::MessageField * GetMessageField(const String & name, uint32 typeCode);

   // The existing field when its type matches (or typeCode is "ANYT"); null when
   // a field of another type has that name or the table cannot grow; otherwise
   // a new empty field at the end of the field order.
   tessel_message_imp::MessageField * GetOrCreateMessageField(const String & name, uint32 typeCode);

   // The field and its type code when it holds more than index items, else null.
   const tessel_message_imp::MessageField * GetMessageFieldAndTypeCode(const String & name, uint32 index, uint32 * typeCodeOut) const;

   // The type code, item count and fixed-size flag of a field (each given only
   // when asked for). B_DATA_NOT_FOUND when there is no such field.
   status_t GetInfo(const String & name, uint32 * typeOut = nullptr, uint32 * countOut = nullptr, bool * fixedOut = nullptr) const;

   // The item count; 0 when missing or of another type than typeCode ("ANYT": any).
   uint32 GetNumValuesInName(const String & name, uint32 typeCode = B_ANY_TYPE) const;

   // The field's type code, or fallbackTypeCode when there is no such field.
   uint32 GetFieldTypeForName(const String & name, uint32 fallbackTypeCode) const;

   // The number of fields (of typeCode, or all for "ANYT").
   uint32 GetNumNames(uint32 typeCode = B_ANY_TYPE) const;

   // The in-memory size of one item of typeCode, by which the raw-data calls
   // step; 0 for tags, raw data and other object types.
   static uint32 GetElementSize(uint32 typeCode);

   // The address of a field's first item with all items contiguous after it
   // (an array field is normalized first); null for an empty, missing or
   // other-typed field. countOut (if given) receives the item count.
   void * GetPointerToNormalizedFieldData(const String & name, uint32 * countOut, uint32 typeCode);

   // Sorts items [from, to) of an array field; other fields are left alone.
   void SortDataInField(const String & name, uint32 from = 0, uint32 to = 0xFFFFFFFF);

   // Gives the field an item array of its own (see EnsurePrivate()).
   status_t EnsureFieldIsPrivate(const String & name);

   // ---- Whole fields. A field stored under a name that exists replaces that
   // field in its position; otherwise it goes to the end of the field order.

   status_t Rename(const String & oldName, const String & newName);

   // Stores a copy of the field in targetMessage, with an array of its own.
   status_t CopyName(const String & oldName, Message & targetMessage, const String & newName) const;
   status_t CopyName(const String & name, Message & targetMessage) const {return CopyName(name, targetMessage, name);}

   // As CopyName(), but an array field shares its array with targetMessage.
   status_t ShareName(const String & oldName, Message & targetMessage, const String & newName) const;
   status_t ShareName(const String & name, Message & targetMessage) const {return ShareName(name, targetMessage, name);}

   // Stores the field (its array shared) in targetMessage, then removes it here.
   status_t MoveName(const String & oldName, Message & targetMessage, const String & newName);
   status_t MoveName(const String & name, Message & targetMessage) {return MoveName(name, targetMessage, name);}

   // Exchanges the fields of that name between this Message and other (or
   // moves the one that exists to the Message that lacks it).
   status_t SwapName(const String & name, Message & other);

   // ---- Whole Messages

   // True when every field of ours exists in rhs under the same name with the
   // same type and item count and, with deepCompare, equal items.
   bool FieldsAreSubsetOf(const Message & rhs, bool deepCompare) const;

   // Exchanges the what-codes and the field tables.
   void SwapContents(Message & other);

   // A 32-bit checksum of the what-code and the fields (pointer and tag fields
   // count only with includeUnflattenable).
   uint32 CalculateChecksum(bool includeUnflattenable = false) const;

   // Appends the text dump to s; depthLimit bounds the nesting of Messages shown.
   void AddToString(String & s, uint32 depthLimit = 0xFFFFFFFF, int indentDepth = 0) const;
   String ToString(uint32 depthLimit = 0xFFFFFFFF, int indentDepth = 0) const;

   // Writes the text dump to stream (standard output when null).
   void PrintToStream(FILE * stream = nullptr, uint32 depthLimit = 0xFFFFFFFF, int indentDepth = 0) const;

   // ---- Templates and the templated form
   //
   // Many Messages of one kind share a shape: the same field names in the
   // same order with the same type codes and item counts, differing only in
   // values. The templated form leaves out everything the shape already tells
   // (names, type codes, field headers and, for fixed-size types, item
   // counts), so a Message of 3 int32 fields costs 4 + 12 bytes instead of
   // about 70. Sender and receiver each hold a template, an ordinary Message
   // of that shape (made by CreateMessageTemplate()); TemplateHashCode64()
   // lets them check that they hold the same one.
   //
   // Layout against a template T, all integers 32-bit little-endian: the
   // what-code, then for each flattenable field F of T in T's order, with N
   // its item count:
   //   - "MSGG": N, then per item its size and the sub-message's templated
   //     form against F's sub-message at that index;
   //   - fixed-size types: exactly the N items in the type's flattened layout;
   //   - every other type: the field data as the flattened form writes it (N,
   //     then per item its size and bytes).
   // Item i comes from the payload's field of F's name and type code when that
   // field has an item i, else from F itself; payload items past N are dropped.
   //
   // Nothing is cached: every call walks the template again. Templates are
   // read only; a template must not be owned by the Message decoded into it.

   // A new pooled Message with our what-code and shape: for every flattenable
   // field, in order, a field of the same name, type code and item count
   // holding placeholders (sub-message templates, empty strings, default
   // values; byte-buffer items become one shared empty buffer, other objects
   // stay shared with us). String and message fields without items are left
   // out. An empty reference on any failure.
   MessageRef CreateMessageTemplate() const;

   // A hash of our shape (field names, type codes, item counts and the
   // fields' positions in a pre-order walk of the whole tree), ignoring the
   // what-code and every value. Never 0: a sum of 0 is returned as 1.
   uint64 TemplateHashCode64() const;

   // The raw sum behind TemplateHashCode64(); (fieldCounter) is the position
   // of the last field visited and runs on through the sub-messages.
   uint64 TemplateHashCode64Aux(uint32 & fieldCounter) const;

   // The exact number of bytes TemplatedFlatten() writes for us against (templateMsg).
   uint32 TemplatedFlattenedSize(const Message & templateMsg) const;

   // Writes our templated form against (templateMsg) into (buffer), which
   // must hold TemplatedFlattenedSize(templateMsg) bytes; exactly that many
   // are written. Cannot fail.
   void TemplatedFlatten(const Message & templateMsg, uint8 * buffer) const;

   // Replaces our what-code and fields by the Message decoded from (numBytes)
   // bytes of templated form against (templateMsg). Any bytes are safe: "Bad
   // Data" when the bytes are short or a count or size does not agree with
   // the template, "Out of Memory" when a field or sub-message cannot be had,
   // else the field decoder's error; each failure logs one debug line and
   // leaves us usable, holding the fields decoded before it. Using ourselves
   // as the template is refused with "Bad Data", our content unchanged.
   // Bytes after the last field are ignored.
   status_t TemplatedUnflatten(const Message & templateMsg, const uint8 * buffer, uint32 numBytes);

private:
   friend class MessageFieldNameIterator;
   friend MessageRef GetLightweightCopyOfMessageFromPool(MessagePool & pool, const Message & copySource);

   typedef Hashtable<String, tessel_message_imp::MessageField> FieldTable;

   // The field of (typeCode) ("ANYT": any) when it holds more than (index) items, else null.
   const tessel_message_imp::MessageField * GetFieldWithItem(const String & name, uint32 typeCode, uint32 index) const;

   status_t AddItem(const String & name, uint32 typeCode, const void * item, uint32 numBytes, bool prepend);
   status_t ReplaceItem(bool addIfMissing, const String & name, uint32 index, uint32 typeCode, const void * item, uint32 numBytes);
   status_t AddFlatRouted(const String & name, const Ref<FlatCountable> & obj, bool prepend);
   status_t ReplaceObjectItem(tessel_message_imp::MessageField & field, uint32 index, const Ref<FlatCountable> & obj);
   status_t UnflattenFields(const uint8 * buffer, uint32 numBytes, uint32 numEntries);

   FieldTable _entries;
};

// Walks the field names of a Message in its field order, skipping the fields
// whose type code differs from the one given (unless it is "ANYT"). Flags are
// the hash-table iterator flags (HTIT_FLAG_BACKWARDS, HTIT_FLAG_NOREGISTER).
class MessageFieldNameIterator
{
public:
   MessageFieldNameIterator() : _typeCode(B_ANY_TYPE) {/* empty */}
   explicit MessageFieldNameIterator(const Message & msg, uint32 typeCode = B_ANY_TYPE, uint32 flags = 0) : _typeCode(typeCode), _iter(msg._entries, flags) {SkipNonMatchingFieldNames();}

   // True while the iterator stands on a field.
   bool HasData() const {return _iter.HasData();}

   // The current field's name and the field itself; HasData() must be true.
   const String & GetFieldName() const {return _iter.GetKey();}
   const tessel_message_imp::MessageField & GetField() const {return _iter.GetValue();}

   MessageFieldNameIterator & operator++() {++_iter; SkipNonMatchingFieldNames(); return *this;}
   void operator++(int) {++(*this);}

private:
   void SkipNonMatchingFieldNames()
   {
      if (_typeCode != B_ANY_TYPE) while ((_iter.HasData()) && (_iter.GetValue().TypeCode() != _typeCode)) ++_iter;
   }

   uint32 _typeCode;
   HashtableIterator<String, tessel_message_imp::MessageField> _iter;
};

// The process-wide pool of Messages.
MessagePool & GetMessagePool();

// An empty Message with the given what-code from the pool (the process-wide
// one unless given); a null reference when the pool has none.
MessageRef GetMessageFromPool(uint32 what = 0);
MessageRef GetMessageFromPool(MessagePool & pool, uint32 what = 0);

// A pooled copy of copySource (by the assignment rule).
MessageRef GetMessageFromPool(const Message & copySource);
MessageRef GetMessageFromPool(MessagePool & pool, const Message & copySource);

// A pooled Message unflattened from the bytes; a null reference when they do
// not decode.
MessageRef GetMessageFromPool(const uint8 * flatBytes, uint32 numBytes);
MessageRef GetMessageFromPool(MessagePool & pool, const uint8 * flatBytes, uint32 numBytes);

// A pooled copy of copySource whose array fields share copySource's arrays.
MessageRef GetLightweightCopyOfMessageFromPool(const Message & copySource);
MessageRef GetLightweightCopyOfMessageFromPool(MessagePool & pool, const Message & copySource);

// An uncounted reference to one static empty Message; it must only be read.
const MessageRef & GetEmptyMessageRef();

// Tighter limits for the Messages this thread unflattens while an object of
// this class lives, for a reader of data from a peer that should not be able
// to make one message cost the process more than its share: at most
// (maxFields) fields and Messages in all (each Message decoded counts one,
// and one more per field it holds, nested ones included), and nesting at
// most (maxDepth) levels (the outermost Message is level 1; never beyond
// MAX_MESSAGE_NESTING_DEPTH). A Message past either fails with "Bad Data",
// before the table for its fields is made. 0xFFFFFFFF leaves a limit as it
// was. Scopes nest: an inner one can only tighten.
class MessageDecodeLimits : private NotCopyable
{
public:
   MessageDecodeLimits(uint32 maxFields, uint32 maxDepth);
   ~MessageDecodeLimits();

private:
   uint32 _oldFieldsLeft;
   uint32 _oldMaxDepth;
};

} // namespace tessel

#endif
