#ifndef TESSEL_MESSAGE_ABSTRACTDATAARRAY_H
#define TESSEL_MESSAGE_ABSTRACTDATAARRAY_H

#include <type_traits>
#include <typeinfo>

#include "tessel/message/MessageTypeCodes.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/FlatCountable.h"
#include "tessel/util/Point.h"
#include "tessel/util/Queue.h"
#include "tessel/util/Rect.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace tessel {

class Message;
typedef Ref<Message> MessageRef;

namespace tessel_message_imp {

// The item array of a Message field that holds more than one item: all items
// of one item type, with the operations that depend on that type (adding,
// finding, replacing, sorting, comparing, checksums, text and byte forms).
// Fields share arrays through counted handles and clone one before changing it
// while another field still holds it. Every concrete class comes from its own
// object pool, so building and dropping Messages does not reach the allocator
// in the steady state.
class AbstractDataArray : public FlatCountable, private CountedObject<AbstractDataArray>
{
public:
   AbstractDataArray() {/* empty */}
   AbstractDataArray(const AbstractDataArray & rhs) : FlatCountable(rhs), CountedObject<AbstractDataArray>(rhs) {/* empty */}
   virtual ~AbstractDataArray() {/* empty */}

   AbstractDataArray & operator=(const AbstractDataArray &) {return *this;}

   // Appends a copy of the item at (item), which is one item in its in-memory
   // form (the default value when item is null). B_BAD_ARGUMENT unless
   // numBytes is the in-memory item size; B_OUT_OF_MEMORY when the array
   // cannot grow. Either failure leaves the array unchanged.
   virtual status_t AddDataItem(const void * item, uint32 numBytes) = 0;

   // Removes the item at (index); B_BAD_ARGUMENT when index >= GetNumItems().
   virtual status_t RemoveDataItem(uint32 index) = 0;

   // As AddDataItem(), but inserts before the first item.
   virtual status_t PrependDataItem(const void * item, uint32 numBytes) = 0;

   // Appends (numItems) items that lie one after another at (items), in their
   // in-memory form (not necessarily aligned), with one copy where the item
   // type allows it. B_OUT_OF_MEMORY, with the array unchanged, when it cannot grow.
   virtual status_t AddDataItems(const void * items, uint32 numItems) = 0;

   // Removes every item; with (releaseStorage) also frees the heap storage.
   virtual void Clear(bool releaseStorage) = 0;

   // Makes the items contiguous in storage, in order, so that a caller can hand
   // out one pointer to all of them.
   virtual void Normalize() = 0;

   // Stable sort of the items in [from, min(to, GetNumItems())).
   virtual void Sort(uint32 from, uint32 to) = 0;

   // Points (*itemOut) at the stored item; B_DATA_NOT_FOUND when index is past the end.
   virtual status_t FindDataItem(uint32 index, const void ** itemOut) const = 0;

   // Assigns a copy of (*item) to the item at (index). B_BAD_ARGUMENT unless
   // numBytes is the in-memory item size and index < GetNumItems(). item must
   // not be null.
   virtual status_t ReplaceDataItem(uint32 index, const void * item, uint32 numBytes) = 0;

   // The size of item (index) as the field reports it (its flattened size for
   // strings, raw data and Messages). index must be below GetNumItems().
   virtual uint32 GetItemSize(uint32 index) const = 0;

   virtual uint32 GetNumItems() const = 0;

   // TypeCode() + GetNumItems() + the sum of (i + 1) x the checksum of item i,
   // in wrapping 32-bit arithmetic. Only Message arrays use the flag.
   virtual uint32 CalculateChecksum(bool includeUnflattenable) const = 0;

   // True when every item has the same size.
   virtual bool ElementsAreFixedSize() const = 0;

   virtual bool IsFixedSize() const override {return false;}

   // A new array of the same class from that class's pool holding copies of our
   // items (references are copied, so referenced objects are shared). An empty
   // reference when no array or no item storage could be had.
   virtual Ref<AbstractDataArray> Clone() const = 0;

   // False for the in-memory-only arrays (tags, pointers), which Messages never flatten.
   virtual bool IsFlattenable() const = 0;

   // Appends one line per item: (indent) spaces, "    <i>. ", the item's text,
   // a line feed. Only Message arrays use (depthLimit).
   virtual void AddToString(String & s, uint32 depthLimit, int indent) const = 0;

   // Item (index) as a reference to the same object, for the arrays of object
   // references; an empty reference for every other array. index must be below
   // GetNumItems().
   virtual Ref<RefCountable> GetItemAtAsRefCountableRef(uint32 index) const {(void) index; return Ref<RefCountable>();}

   // Writes the first min(GetNumItems(), maxItems) items in the field-data
   // layout of the array's type code.
   virtual void Flatten(uint8 * buffer, uint32 maxItems) const = 0;

   // Writes all items (exactly FlattenedSize() bytes).
   virtual void Flatten(uint8 * buffer) const override {Flatten(buffer, 0xFFFFFFFF);}

   // Item-wise comparison with an array of the same class and item count,
   // last item first. False when (other) is null or of another class.
   virtual bool IsEqualTo(const AbstractDataArray * other) const = 0;
};

typedef Ref<AbstractDataArray> AbstractDataArrayRef;

// Appends printf-formatted text to (s).
void AppendFormatted(String & s, const char * fmt, ...) __attribute__((format(printf, 2, 3)));

// Appends (count) spaces to (s); a negative count appends none.
void AppendIndent(String & s, int count);

// Appends the prefix of item (index) of a text dump: "    <index>. ".
void AppendItemIndexPrefix(String & s, uint32 index);

// Writes the four characters of (code), most significant byte first, each byte
// outside 0x20..0x7E shown as '?', and a terminating NUL into (out).
void TypeCodeToChars(uint32 code, char out[5]);

// The item checksums that fields and arrays share.
uint32 CalculateFloatChecksum(float value);
uint32 CalculateDoubleChecksum(double value);
uint32 CalculateInt64Checksum(int64 value);
uint32 CalculateStringChecksum(const String & s);
uint32 CalculatePointChecksum(const Point & p);
uint32 CalculateRectChecksum(const Rect & r);

// The checksum of an object item of a raw-data field: the hash of a
// ByteBuffer's bytes, 0 for any other object and for null.
uint32 CalculateObjectChecksum(const RefCountable * object);

// Appends the text of one raw-data item of an array: a ByteBuffer or another
// flattenable object by its bytes, "[NULL]" for null.
void AppendFlatObjectText(String & s, const FlatCountable * object);

// Appends the text of one byte buffer: "[flattenedSize=<n>] " and then, when
// it has bytes, its first bytes (at most 10) in hexadecimal between brackets.
void AppendByteBufferText(String & s, const uint8 * bytes, uint32 numBytes);

// Appends the line of a nested Message item (its summary and line feed, then,
// when depthLimit > 0, its own dump one level deeper); "[NULL]\n" for null.
void AppendMessageItemText(String & s, const Message * msg, uint32 depthLimit, int indent);

// True when the two referenced objects are equal as raw-data items: both
// null, the same object, or two ByteBuffers holding the same bytes.
bool AreFlatObjectItemsEqual(const RefCountable * a, const RefCountable * b);

// True when the two nested-Message items are equal: both null, the same
// Message, or two Messages equal by Message::operator==.
bool AreMessageItemsEqual(const Message * a, const Message * b);

// The per-item-type rules of the arrays: checksum term, equality, sort order
// and text of one item. Specialised for every item type below.
template <typename ItemType> struct DataArrayItemTraits;

template <typename IntType> struct IntegerItemTraits
{
   static uint32 Checksum(const IntType & v, bool) {return static_cast<uint32>(static_cast<int32>(v));}
   static bool AreEqual(const IntType & a, const IntType & b) {return a == b;}
   static int Compare(const IntType & a, const IntType & b) {return (a < b) ? -1 : ((b < a) ? 1 : 0);}
   static void AppendText(String & s, const IntType & v, uint32, int) {AppendFormatted(s, "[%i]", static_cast<int>(v));}
};

template <> struct DataArrayItemTraits<int8>  : public IntegerItemTraits<int8>  {};
template <> struct DataArrayItemTraits<int16> : public IntegerItemTraits<int16> {};
template <> struct DataArrayItemTraits<int32> : public IntegerItemTraits<int32> {};

template <> struct DataArrayItemTraits<bool>
{
   static uint32 Checksum(const bool & v, bool) {return v ? 1 : 0;}
   static bool AreEqual(const bool & a, const bool & b) {return a == b;}
   static int Compare(const bool & a, const bool & b) {return static_cast<int>(a) - static_cast<int>(b);}
   static void AppendText(String & s, const bool & v, uint32, int) {AppendFormatted(s, "[%i]", v ? 1 : 0);}
};

template <> struct DataArrayItemTraits<int64>
{
   static uint32 Checksum(const int64 & v, bool) {return CalculateInt64Checksum(v);}
   static bool AreEqual(const int64 & a, const int64 & b) {return a == b;}
   static int Compare(const int64 & a, const int64 & b) {return (a < b) ? -1 : ((b < a) ? 1 : 0);}
   static void AppendText(String & s, const int64 & v, uint32, int) {AppendFormatted(s, "[%lli]", static_cast<long long>(v));}
};

template <> struct DataArrayItemTraits<float>
{
   static uint32 Checksum(const float & v, bool) {return CalculateFloatChecksum(v);}
   static bool AreEqual(const float & a, const float & b) {return a == b;}
   static int Compare(const float & a, const float & b) {return (a < b) ? -1 : ((b < a) ? 1 : 0);}
   static void AppendText(String & s, const float & v, uint32, int) {AppendFormatted(s, "[%f]", static_cast<double>(v));}
};

template <> struct DataArrayItemTraits<double>
{
   static uint32 Checksum(const double & v, bool) {return CalculateDoubleChecksum(v);}
   static bool AreEqual(const double & a, const double & b) {return a == b;}
   static int Compare(const double & a, const double & b) {return (a < b) ? -1 : ((b < a) ? 1 : 0);}
   static void AppendText(String & s, const double & v, uint32, int) {AppendFormatted(s, "[%lf]", v);}
};

template <> struct DataArrayItemTraits<void *>
{
   static uint32 Checksum(void * const &, bool) {return 0;}
   static bool AreEqual(void * const & a, void * const & b) {return a == b;}
   static int Compare(void * const & a, void * const & b)
   {
      const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
      return (x < y) ? -1 : ((y < x) ? 1 : 0);
   }
   static void AppendText(String & s, void * const & v, uint32, int) {AppendFormatted(s, "[%p]", v);}
};

// Points and rectangles: the very same stored item is equal to itself even
// when a coordinate is NaN; otherwise the coordinates compare as floats.
template <> struct DataArrayItemTraits<Point>
{
   static uint32 Checksum(const Point & p, bool) {return CalculatePointChecksum(p);}
   static bool AreEqual(const Point & a, const Point & b) {return (&a == &b) || (a == b);}
   static int Compare(const Point & a, const Point & b)
   {
      if (a.x() < b.x()) return -1;
      if (b.x() < a.x()) return 1;
      return (a.y() < b.y()) ? -1 : ((b.y() < a.y()) ? 1 : 0);
   }
   static void AppendText(String & s, const Point & p, uint32, int) {AppendFormatted(s, "Point: x=%f y=%f", static_cast<double>(p.x()), static_cast<double>(p.y()));}
};

template <> struct DataArrayItemTraits<Rect>
{
   static uint32 Checksum(const Rect & r, bool) {return CalculateRectChecksum(r);}
   static bool AreEqual(const Rect & a, const Rect & b) {return (&a == &b) || (a == b);}
   static int Compare(const Rect & a, const Rect & b)
   {
      const float av[4] = {a.left(), a.top(), a.right(), a.bottom()};
      const float bv[4] = {b.left(), b.top(), b.right(), b.bottom()};
      for (uint32 i = 0; i < 4; i++)
      {
         if (av[i] < bv[i]) return -1;
         if (bv[i] < av[i]) return 1;
      }
      return 0;
   }
   static void AppendText(String & s, const Rect & r, uint32, int)
   {
      AppendFormatted(s, "Rect: leftTop=(%f,%f) rightBottom=(%f,%f)", static_cast<double>(r.left()), static_cast<double>(r.top()), static_cast<double>(r.right()), static_cast<double>(r.bottom()));
   }
};

template <> struct DataArrayItemTraits<String>
{
   static uint32 Checksum(const String & v, bool) {return CalculateStringChecksum(v);}
   static bool AreEqual(const String & a, const String & b) {return (&a == &b) || ((a.Length() == b.Length()) && (memcmp(a.Cstr(), b.Cstr(), a.Length()) == 0));}
   static int Compare(const String & a, const String & b) {return strcmp(a.Cstr(), b.Cstr());}
   static void AppendText(String & s, const String & v, uint32, int) {s += '['; s += v; s += ']';}
};

// References sort by the address of the referenced object.
inline int CompareObjectAddresses(const void * a, const void * b)
{
   const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
   return (x < y) ? -1 : ((y < x) ? 1 : 0);
}

template <> struct DataArrayItemTraits<Ref<RefCountable> >
{
   static uint32 Checksum(const Ref<RefCountable> &, bool) {return 0;}
   static bool AreEqual(const Ref<RefCountable> & a, const Ref<RefCountable> & b) {return a.GetObjectPointer() == b.GetObjectPointer();}
   static int Compare(const Ref<RefCountable> & a, const Ref<RefCountable> & b) {return CompareObjectAddresses(a.GetObjectPointer(), b.GetObjectPointer());}
   static void AppendText(String & s, const Ref<RefCountable> & v, uint32, int) {AppendFormatted(s, "%p", static_cast<const void *>(v.GetObjectPointer()));}
};

template <> struct DataArrayItemTraits<Ref<FlatCountable> >
{
   static uint32 Checksum(const Ref<FlatCountable> & v, bool) {return CalculateObjectChecksum(v.GetObjectPointer());}
   static bool AreEqual(const Ref<FlatCountable> & a, const Ref<FlatCountable> & b) {return AreFlatObjectItemsEqual(a.GetObjectPointer(), b.GetObjectPointer());}
   static int Compare(const Ref<FlatCountable> & a, const Ref<FlatCountable> & b) {return CompareObjectAddresses(a.GetObjectPointer(), b.GetObjectPointer());}
   static void AppendText(String & s, const Ref<FlatCountable> & v, uint32, int) {AppendFlatObjectText(s, v.GetObjectPointer());}
};

template <> struct DataArrayItemTraits<MessageRef>
{
   static uint32 Checksum(const MessageRef & v, bool includeUnflattenable);
   static bool AreEqual(const MessageRef & a, const MessageRef & b) {return AreMessageItemsEqual(a.GetObjectPointer(), b.GetObjectPointer());}
   static int Compare(const MessageRef & a, const MessageRef & b) {return CompareObjectAddresses(a.GetObjectPointer(), b.GetObjectPointer());}

   // Brings its own line feed (and the nested dump), unlike the other item texts.
   static void AppendText(String & s, const MessageRef & v, uint32 depthLimit, int indent) {AppendMessageItemText(s, v.GetObjectPointer(), depthLimit, indent);}
};

// The base of every concrete array: the items in one Queue, in logical order,
// and the item operations implemented once for all item types. Despite the
// name it also serves the arrays whose items differ in flattened size.
template <typename ItemType> class FixedSizeDataArray : public AbstractDataArray
{
public:
   typedef DataArrayItemTraits<ItemType> Traits;

   FixedSizeDataArray() {/* empty */}

   // Assigning an empty array (as the pool does when it takes an array back)
   // also frees the item storage.
   FixedSizeDataArray & operator=(const FixedSizeDataArray & rhs)
   {
      if (this != &rhs)
      {
         if (rhs._data.IsEmpty()) _data.Clear(true);
                             else _data = rhs._data;
      }
      return *this;
   }

   virtual status_t AddDataItem(const void * item, uint32 numBytes) override
   {
      if (numBytes != sizeof(ItemType)) return B_BAD_ARGUMENT;
      return _data.AddTail(item ? *static_cast<const ItemType *>(item) : GetDefaultObjectForType<ItemType>()) ? B_NO_ERROR : B_OUT_OF_MEMORY;
   }

   virtual status_t PrependDataItem(const void * item, uint32 numBytes) override
   {
      if (numBytes != sizeof(ItemType)) return B_BAD_ARGUMENT;
      return _data.AddHead(item ? *static_cast<const ItemType *>(item) : GetDefaultObjectForType<ItemType>()) ? B_NO_ERROR : B_OUT_OF_MEMORY;
   }

   virtual status_t AddDataItems(const void * items, uint32 numItems) override
   {
      if constexpr (std::is_trivially_copyable<ItemType>::value) return _data.AddTailMulti(static_cast<const ItemType *>(items), numItems);
      else
      {
         const uint32 oldCount = _data.GetNumItems();
         for (uint32 i = 0; i < numItems; i++)
         {
            if (_data.AddTail(static_cast<const ItemType *>(items)[i]) == nullptr)
            {
               _data.TruncateToLength(oldCount);
               return B_OUT_OF_MEMORY;
            }
         }
         return B_NO_ERROR;
      }
   }

   virtual status_t RemoveDataItem(uint32 index) override {return _data.RemoveItemAt(index);}

   virtual void Clear(bool releaseStorage) override {_data.Clear(releaseStorage);}

   virtual void Normalize() override {_data.Normalize();}

   virtual void Sort(uint32 from, uint32 to) override
   {
      _data.Sort([](const ItemType & a, const ItemType & b) {return Traits::Compare(a, b);}, from, to);
   }

   virtual status_t FindDataItem(uint32 index, const void ** itemOut) const override
   {
      const ItemType * p = _data.GetItemPointer(index);
      if (p == nullptr) return B_DATA_NOT_FOUND;
      *itemOut = p;
      return B_NO_ERROR;
   }

   virtual status_t ReplaceDataItem(uint32 index, const void * item, uint32 numBytes) override
   {
      if ((numBytes != sizeof(ItemType)) || (index >= _data.GetNumItems())) return B_BAD_ARGUMENT;
      return _data.ReplaceItemAt(index, *static_cast<const ItemType *>(item));
   }

   virtual uint32 GetNumItems() const override {return _data.GetNumItems();}

   virtual uint32 CalculateChecksum(bool includeUnflattenable) const override
   {
      const uint32 numItems = _data.GetNumItems();
      uint32 ret = TypeCode() + numItems;
      for (uint32 i = 0; i < numItems; i++) ret += (i + 1) * Traits::Checksum(_data[i], includeUnflattenable);
      return ret;
   }

   virtual void AddToString(String & s, uint32 depthLimit, int indent) const override
   {
      const uint32 numItems = _data.GetNumItems();
      for (uint32 i = 0; i < numItems; i++)
      {
         AppendIndent(s, indent);
         AppendItemIndexPrefix(s, i);
         Traits::AppendText(s, _data[i], depthLimit, indent);
         if (std::is_same<ItemType, MessageRef>::value == false) s += '\n';
      }
   }

   virtual bool IsEqualTo(const AbstractDataArray * other) const override
   {
      if ((other == nullptr) || (typeid(*other) != typeid(*this))) return false;
      const Queue<ItemType> & his = static_cast<const FixedSizeDataArray<ItemType> *>(other)->_data;
      for (uint32 i = _data.GetNumItems(); i > 0; i--) if (Traits::AreEqual(_data[i - 1], his[i - 1]) == false) return false;
      return true;
   }

   // The items, for the field code and for tests.
   const Queue<ItemType> & GetItems() const {return _data;}

   // Replaces our items by copies of (rhs)'s; B_OUT_OF_MEMORY, with our items
   // unchanged, when the storage cannot grow.
   status_t CopyItemsFrom(const FixedSizeDataArray & rhs)
   {
      if (this == &rhs) return B_NO_ERROR;
      if (rhs._data.IsEmpty()) {_data.Clear(); return B_NO_ERROR;}
      _data = rhs._data;
      return (_data.GetNumItems() == rhs._data.GetNumItems()) ? B_NO_ERROR : B_OUT_OF_MEMORY;
   }

protected:
   Queue<ItemType> _data;
};

} // namespace tessel_message_imp
} // namespace tessel

#endif
