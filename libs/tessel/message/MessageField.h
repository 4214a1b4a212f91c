#ifndef TESSEL_MESSAGE_MESSAGEFIELD_H
#define TESSEL_MESSAGE_MESSAGEFIELD_H

#include <utility>

#include "tessel/message/AbstractDataArray.h"

namespace tessel {
namespace tessel_message_imp {

// The value stored under one name in a Message's field table: a type code and
// its items, held in one of three states. Most fields hold a single item, so
// the first item lives inside the field itself (no array, no pool call); the
// item array of the field's type is made only when a second item arrives, and
// from then on the field forwards every item operation to it. Copying a field
// shares its array; EnsurePrivate() gives a field an array of its own before
// it writes to one that another field (of this or another Message) still holds.
//
// Item pointers passed in and handed out point to one item in its in-memory
// form: a bool, an int32, a Point, a String, a MessageRef (for "MSGG"), a
// Ref<RefCountable> (for "MTAG") or a Ref<FlatCountable> (for raw and all other
// codes); numBytes is that form's size.
class MessageField
{
public:
   // The states of a field.
   enum
   {
      FIELD_STATE_EMPTY = 0,   // no items
      FIELD_STATE_INLINE,      // one item, held in the field
      FIELD_STATE_ARRAY        // an item array (whatever its item count)
   };

   // The kinds of the inline value holder; also the argument of ChangeType().
   enum
   {
      VALUE_KIND_NONE = 0,
      VALUE_KIND_BOOL,
      VALUE_KIND_DOUBLE,
      VALUE_KIND_FLOAT,
      VALUE_KIND_INT8,
      VALUE_KIND_INT16,
      VALUE_KIND_INT32,
      VALUE_KIND_INT64,
      VALUE_KIND_POINTER,
      VALUE_KIND_POINT,
      VALUE_KIND_RECT,
      VALUE_KIND_STRING,
      VALUE_KIND_REF          // a nested Message, a flattenable object, a tag, or the item array
   };

   MessageField() : _typeCode(0), _state(FIELD_STATE_EMPTY), _kind(VALUE_KIND_NONE) {/* empty */}

   // An empty field of the given type.
   explicit MessageField(uint32 typeCode) : _typeCode(typeCode), _state(FIELD_STATE_EMPTY), _kind(VALUE_KIND_NONE) {/* empty */}

   MessageField(const MessageField & rhs) : MessageField() {*this = rhs;}
   MessageField(MessageField && rhs) noexcept : MessageField() {*this = std::move(rhs);}
   ~MessageField() {ChangeType(VALUE_KIND_NONE);}

   // Empties this field and copies rhs: an array field shares rhs's array
   // (counting as rhs's reference does), a single item is copied (an object
   // item by its reference, so the object is shared).
   MessageField & operator=(const MessageField & rhs);
   MessageField & operator=(MessageField && rhs) noexcept;

   uint32 TypeCode() const {return _typeCode;}
   uint8 GetState() const {return _state;}
   uint8 GetValueKind() const {return _kind;}

   // The item array in the array state, else null.
   AbstractDataArray * GetArray() const {return (_state == FIELD_STATE_ARRAY) ? static_cast<AbstractDataArray *>(_value._ref.GetObjectPointer()) : nullptr;}

   // 0, 1, or the array's item count.
   uint32 GetNumItems() const;
   bool HasItems() const {return GetNumItems() > 0;}

   // The item operations: the array's in the array state, else the single-item ones below.
   status_t AddDataItem(const void * item, uint32 numBytes);
   status_t PrependDataItem(const void * item, uint32 numBytes);
   status_t RemoveDataItem(uint32 index);
   status_t FindDataItem(uint32 index, const void ** itemOut) const;
   status_t ReplaceDataItem(uint32 index, const void * item, uint32 numBytes);
   uint32 GetItemSize(uint32 index) const;
   uint32 FlattenedSize() const;
   void Flatten(uint8 * buffer) const;
   uint32 CalculateChecksum(bool includeUnflattenable) const;
   bool ElementsAreFixedSize() const;
   bool IsFlattenable() const;
   void AddToString(String & s, uint32 depthLimit, int indentDepth) const;

   // Puts the field in the inline state holding a copy of (*value), or the
   // type's default when value is null (for "MSGG" a new empty Message from
   // the pool; for other object types a null value leaves the holder as it was).
   void SingleSetValue(const void * value, uint32 numBytes);

   // Takes the item inline in the empty state; with one item held, moves both
   // into a new item array (the new item last, or first for the prepend form).
   // B_OUT_OF_MEMORY, with the field unchanged, when that fails.
   status_t SingleAddDataItem(const void * item, uint32 numBytes)     {return SingleInsertDataItem(item, numBytes, false);}
   status_t SinglePrependDataItem(const void * item, uint32 numBytes) {return SingleInsertDataItem(item, numBytes, true);}

   // Index 0 of an inline field only; anything else is B_BAD_ARGUMENT.
   status_t SingleRemoveDataItem(uint32 index);
   status_t SingleFindDataItem(uint32 index, const void ** itemOut) const;
   status_t SingleReplaceDataItem(uint32 index, const void * item, uint32 numBytes);

   // The size of the inline item as the field reports it; 0 for an index
   // other than 0 or an empty field.
   uint32 SingleGetItemSize(uint32 index) const;

   // The flattened data of a field without an array (one item, or none).
   uint32 SingleFlattenedSize() const;
   void SingleFlatten(uint8 * buffer) const;

   // Decodes one inline item from a field's data; the inline state on success.
   status_t SingleUnflatten(const uint8 * data, uint32 numBytes);

   uint32 SingleCalculateChecksum(bool includeUnflattenable) const;
   bool SingleElementsAreFixedSize() const;
   bool SingleIsFlattenable() const;
   void SingleAddToString(String & s, uint32 depthLimit, int indentDepth) const;

   // Sets up the value holder for another kind, releasing what it held. Does
   // not touch the state or the type code.
   void ChangeType(uint8 newKind);

   // Empties the field (its type code stays).
   void Clear() {ChangeType(VALUE_KIND_NONE); _state = FIELD_STATE_EMPTY;}

   // A new, empty item array for (typeCode) from its class's pool; a null
   // reference when the pool has none.
   AbstractDataArrayRef CreateDataArray(uint32 typeCode) const;

   // Makes sure no other field shares our item array, cloning it if needed.
   // B_OUT_OF_MEMORY, with the field unchanged, when no clone can be had.
   status_t EnsurePrivate();

   // Replaces our items by the ones decoded from a field's flattened data.
   // The field is emptied first and stays empty on failure.
   status_t Unflatten(const uint8 * data, uint32 numBytes);

   // How many items a field's flattened data holds, judged by our type code
   // ("MSGG" answers 0, 1 or 2 for more than one).
   uint32 GetNumItemsInFlattenedBuffer(const uint8 * data, uint32 numBytes) const;

   // Same type code and item count and, with deepCompare, equal items in order.
   bool IsEqualTo(const MessageField & rhs, bool deepCompare) const;

   // Item (index) of a string, point or rectangle field (the inline item in the
   // inline state); the type's shared default object for any other field.
   const String & GetItemAtAsString(uint32 index) const;
   const Point & GetItemAtAsPoint(uint32 index) const;
   const Rect & GetItemAtAsRect(uint32 index) const;

   // Item (index) as a reference to the same object; a null reference for
   // value items and for an empty field.
   Ref<RefCountable> GetItemAtAsRefCountableRef(uint32 index) const;

   // Replaces an object item: B_DATA_NOT_FOUND for an empty field; in an array
   // of raw data (ref must be a ByteBuffer, else B_TYPE_MISMATCH) or of tags;
   // B_BAD_OBJECT for any other array.
   status_t ReplaceFlatCountableDataItem(uint32 index, const Ref<FlatCountable> & ref);

   // ---- The templated form (see Message::TemplatedFlatten()), always called
   // on the template's field. (payloadField) is the payload's field of the
   // same name and type code, or null when the payload has none.

   // The size of this field's templated data.
   uint32 TemplatedFlattenedSize(const MessageField * payloadField) const;

   // Writes this field's templated data at (out) and advances (out) past it.
   void TemplatedFlatten(const MessageField * payloadField, uint8 * & out) const;

   // Decodes one field's templated data from (in) into (target) under
   // (fieldName), advancing (in) and lowering (bytesLeft) by the bytes used.
   status_t TemplatedUnflatten(Message & target, const String & fieldName, const uint8 * & in, uint32 & bytesLeft) const;

   // The inline value kind of a type code.
   static uint8 GetValueKindForTypeCode(uint32 typeCode);

   // True for the codes whose items all have one size.
   static bool IsFixedSizeTypeCode(uint32 typeCode);

   // The flattened size of one item of a fixed-size type code, 0 for others.
   static uint32 GetFlatItemSizeForTypeCode(uint32 typeCode);

   // Writes one in-memory item of a fixed-size type code in its flattened
   // layout (GetFlatItemSizeForTypeCode() bytes); nothing for other codes.
   static void FlattenFixedSizeItem(uint32 typeCode, const void * item, uint8 * out);

private:
   // The body of SingleAddDataItem() and SinglePrependDataItem().
   status_t SingleInsertDataItem(const void * item, uint32 numBytes, bool prepend);

   // Puts the field in the array state, holding (array).
   void SetArray(const AbstractDataArrayRef & array);

   // Copies rhs's inline item into our holder (the kinds are equal).
   void CopyInlineValueFrom(const MessageField & rhs);

   // Adds our inline item to (array) in the array's in-memory item form.
   status_t AddInlineItemToArray(AbstractDataArray & array) const;

   // The inline object reference as the flattenable it is, or null.
   const Flattenable * GetInlineFlattenable() const;

   union ValueStorage
   {
      ValueStorage() {/* empty */}
      ~ValueStorage() {/* empty */}

      bool _bool;
      double _double;
      float _float;
      int8 _int8;
      int16 _int16;
      int32 _int32;
      int64 _int64;
      void * _pointer;
      Point _point;
      Rect _rect;
      String _string;
      Ref<RefCountable> _ref;
   };

   uint32 _typeCode;
   uint8 _state;
   uint8 _kind;
   ValueStorage _value;
};

} // namespace tessel_message_imp
} // namespace tessel

#endif
