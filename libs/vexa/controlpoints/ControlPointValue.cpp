#include "vexa/controlpoints/ControlPointValue.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/controlpoints/Config.h"
#include "vexa/controlpoints/ControlPointByteOrder.h"
#include "vexa/controlpoints/IControlPointValueSet.h"
#include "vexa/controlpoints/ListValueSet.h"

namespace vexa {

using namespace tessel;

// Flags byte of the flat form.
static const uint8 CPV_FLAG_TYPE_MASK    = 0x0F;
static const uint8 CPV_FLAG_NULL_REF     = 0x10;
static const uint8 CPV_FLAG_LONG_CONTEXT = 0x20;  // always written; marks the twelve-byte context
static const uint8 CPV_FLAG_HAS_CONTEXT  = 0x40;
static const uint8 CPV_FLAG_REPEAT       = 0x80;  // only in value lists

// A list value can hold lists, so hostile data could nest them deep enough to
// exhaust the stack while reading. Real trajectories and argument lists nest
// one or two levels.
static const uint32 MAX_VALUE_LIST_DECODE_DEPTH = 32;
static thread_local uint32 _valueListDecodeDepth = 0;

static_assert(sizeof(String) <= 16, "a String must fit the payload storage");
static_assert(sizeof(MessageRef) <= 16, "a reference must fit the payload storage");
static_assert(sizeof(ControlPointAddress) <= 16, "an address must fit the payload storage");
static_assert(sizeof(ControlPointValue) == 32, "a value keeps its fixed 32-byte layout");

const String ControlPointValue::_blankString;
const Point ControlPointValue::_blankPoint;
const MessageRef ControlPointValue::_blankMsg;
const Ref<Config> ControlPointValue::_blankConfig;
const Ref<ListValueSet> ControlPointValue::_blankVList;
const ConstRef<ByteBuffer> ControlPointValue::_blankByteBuffer;
const ControlPointAddress ControlPointValue::_blankAddress;
const ControlPointValue ControlPointValue::_defaultControlPointValue;

String ValueContextInfo :: ToString() const
{
   char buf[80];
   snprintf(buf, sizeof(buf), "ts=%lli clp=%i subcue=%i", static_cast<long long>(_timeStamp), static_cast<int>(_cueList), static_cast<int>(_subcue));
   return String(buf);
}

const ValueContextInfo & GetInvalidValueContextInfo()
{
   static const ValueContextInfo _invalid(-1, -2, -2);
   return _invalid;
}

static bool IsReferenceType(uint32 t)
{
   return (t == VALUE_TYPE_MESSAGE) || (t == VALUE_TYPE_CONFIG) || (t == VALUE_TYPE_VLIST) || (t == VALUE_TYPE_BYTES);
}

static uint32 HashOfBytes(const void * bytes, uint32 numBytes)
{
   static const uint8 _none = 0;
   return CalculateHashCode(bytes ? bytes : &_none, numBytes, 0);
}

static uint32 HashOfFloat(float f)
{
   uint8 b[4];
   WriteLittleEndianFloat(b, f);
   return HashOfBytes(b, sizeof(b));
}

static uint32 HashOfInt32(int32 i)
{
   uint8 b[4];
   WriteLittleEndianInt32(b, i);
   return HashOfBytes(b, sizeof(b));
}

static uint32 HashOfInt64(int64 i)
{
   uint8 b[8];
   WriteLittleEndianInt64(b, i);
   return HashOfBytes(b, sizeof(b));
}

static uint32 HashOfAddress(const ControlPointAddress & a)
{
   uint8 b[16];
   WriteFlatAddress(b, a);
   return HashOfBytes(b, sizeof(b));
}

static uint32 HashOfByteBuffer(const ConstRef<ByteBuffer> & bb)
{
   return bb.GetObjectPointer() ? HashOfBytes(bb.GetObjectPointer()->GetBuffer(), bb.GetObjectPointer()->GetNumBytes()) : 0;
}

// ---- Construction and payload management

ControlPointValue :: ControlPointValue(const char * str) : _timeStamp(0), _cueList(-1), _subcue(-1), _type(VALUE_TYPE_UNSET)
{
   ChangeType(VALUE_TYPE_STRING);
   (void) StringPayload().SetCstr(str ? str : "");
}

ControlPointValue :: ControlPointValue(const ControlPointValue & rhs) : _timeStamp(rhs._timeStamp), _cueList(rhs._cueList), _subcue(rhs._subcue), _type(VALUE_TYPE_UNSET)
{
   CopyPayloadFrom(rhs);
}

ControlPointValue & ControlPointValue :: operator=(const ControlPointValue & rhs)
{
   if (this != &rhs)
   {
      // rhs may be an entry of our own list payload, which may go away below.
      const ValueContextInfo ctx = rhs.GetContextInfo();
      if ((_type == rhs._type) && (_type < NUM_VALUE_TYPES))
      {
         switch(_type)
         {
            case VALUE_TYPE_STRING:  StringPayload() = rhs.StringPayload();                                                     break;
            case VALUE_TYPE_MESSAGE: RefPayload<MessageRef>() = rhs.RefPayload<MessageRef>();                                  break;
            case VALUE_TYPE_CONFIG:  RefPayload<Ref<Config> >() = rhs.RefPayload<Ref<Config> >();                              break;
            case VALUE_TYPE_VLIST:   RefPayload<Ref<ListValueSet> >() = rhs.RefPayload<Ref<ListValueSet> >();                  break;
            case VALUE_TYPE_BYTES:   RefPayload<ConstRef<ByteBuffer> >() = rhs.RefPayload<ConstRef<ByteBuffer> >();            break;
            default:                 memcpy(_u._raw, rhs._u._raw, sizeof(_u._raw));                                            break;
         }
      }
      else
      {
         const ControlPointValue keep(rhs);
         ReleasePayload();
         _type = VALUE_TYPE_UNSET;
         CopyPayloadFrom(keep);
      }
      SetContextInfo(ctx);
   }
   return *this;
}

void ControlPointValue :: CopyPayloadFrom(const ControlPointValue & rhs)
{
   // Called with no live payload.
   _type = (rhs._type < NUM_VALUE_TYPES) ? rhs._type : VALUE_TYPE_UNSET;
   switch(_type)
   {
      case VALUE_TYPE_STRING:  new (_u._raw) String(rhs.StringPayload());                                break;
      case VALUE_TYPE_MESSAGE: new (_u._raw) MessageRef(rhs.RefPayload<MessageRef>());                  break;
      case VALUE_TYPE_CONFIG:  new (_u._raw) Ref<Config>(rhs.RefPayload<Ref<Config> >());              break;
      case VALUE_TYPE_VLIST:   new (_u._raw) Ref<ListValueSet>(rhs.RefPayload<Ref<ListValueSet> >());  break;
      case VALUE_TYPE_BYTES:   new (_u._raw) ConstRef<ByteBuffer>(rhs.RefPayload<ConstRef<ByteBuffer> >()); break;
      default:                 memcpy(_u._raw, rhs._u._raw, sizeof(_u._raw));                            break;
   }
}

void ControlPointValue :: ReleasePayload()
{
   switch(_type)
   {
      case VALUE_TYPE_STRING:  StringPayload().~String();                                break;
      case VALUE_TYPE_MESSAGE: RefPayload<MessageRef>().~MessageRef();                   break;
      case VALUE_TYPE_CONFIG:  RefPayload<Ref<Config> >().~Ref<Config>();               break;
      case VALUE_TYPE_VLIST:   RefPayload<Ref<ListValueSet> >().~Ref<ListValueSet>();   break;
      case VALUE_TYPE_BYTES:   RefPayload<ConstRef<ByteBuffer> >().~ConstRef<ByteBuffer>(); break;
      default:                 /* plain payloads need nothing */                         break;
   }
}

void ControlPointValue :: InitPayload()
{
   switch(_type)
   {
      case VALUE_TYPE_STRING:  new (_u._raw) String();                break;
      case VALUE_TYPE_POINT:   new (_u._raw) Point();                 break;
      case VALUE_TYPE_ADDRESS: new (_u._raw) ControlPointAddress();   break;
      case VALUE_TYPE_MESSAGE: new (_u._raw) MessageRef();            break;
      case VALUE_TYPE_CONFIG:  new (_u._raw) Ref<Config>();           break;
      case VALUE_TYPE_VLIST:   new (_u._raw) Ref<ListValueSet>();     break;
      case VALUE_TYPE_BYTES:   new (_u._raw) ConstRef<ByteBuffer>();  break;
      default:                 memset(_u._raw, 0, sizeof(_u._raw));   break;
   }
}

void ControlPointValue :: ChangeType(ValueType t)
{
   if (t == _type) return;
   ReleasePayload();
   _type = t;
   InitPayload();
}

void ControlPointValue :: SetValueString(const String & s)
{
   if (_type == VALUE_TYPE_STRING) StringPayload() = s;
   else
   {
      const String copy(s);  // s may live inside our list payload
      ChangeType(VALUE_TYPE_STRING);
      StringPayload() = copy;
   }
}

void ControlPointValue :: SetValueMessage(const MessageRef & msg)
{
   const MessageRef keep(msg);
   ChangeType(VALUE_TYPE_MESSAGE);
   RefPayload<MessageRef>() = keep;
}

void ControlPointValue :: SetValueConfig(const Ref<Config> & cfg)
{
   const Ref<Config> keep(cfg);
   ChangeType(VALUE_TYPE_CONFIG);
   RefPayload<Ref<Config> >() = keep;
}

void ControlPointValue :: SetValueVList(const Ref<ListValueSet> & list)
{
   const Ref<ListValueSet> keep(list);
   ChangeType(VALUE_TYPE_VLIST);
   RefPayload<Ref<ListValueSet> >() = keep;
}

void ControlPointValue :: SetValueBytes(const ConstRef<ByteBuffer> & bytes)
{
   const ConstRef<ByteBuffer> keep(bytes);
   ChangeType(VALUE_TYPE_BYTES);
   RefPayload<ConstRef<ByteBuffer> >() = keep;
}

void ControlPointValue :: SetToDefaultForValueType(uint8 type)
{
   const ValueType t = (type < NUM_VALUE_TYPES) ? static_cast<ValueType>(type) : VALUE_TYPE_UNSET;
   switch(t)
   {
      case VALUE_TYPE_BOOL:    SetValueBool(false);                 break;
      case VALUE_TYPE_FLOAT:   SetValueFloat(0.0f);                 break;
      case VALUE_TYPE_INT32:   SetValueInt32(0);                    break;
      case VALUE_TYPE_INT64:   SetValueInt64(0);                    break;
      case VALUE_TYPE_STRING:  SetValueString(_blankString);        break;
      case VALUE_TYPE_POINT:   SetValuePoint(_blankPoint);          break;
      case VALUE_TYPE_ADDRESS: SetValueAddress(_blankAddress);      break;
      case VALUE_TYPE_MESSAGE: SetValueMessage(_blankMsg);          break;
      case VALUE_TYPE_CONFIG:  SetValueConfig(_blankConfig);        break;
      case VALUE_TYPE_VLIST:   SetValueVList(_blankVList);          break;
      case VALUE_TYPE_BYTES:   SetValueBytes(_blankByteBuffer);     break;
      default:                 ChangeType(VALUE_TYPE_UNSET);        break;
   }
}

bool ControlPointValue :: IsNullReference() const
{
   switch(_type)
   {
      case VALUE_TYPE_MESSAGE: return (RefPayload<MessageRef>().GetObjectPointer() == nullptr);
      case VALUE_TYPE_CONFIG:  return (RefPayload<Ref<Config> >().GetObjectPointer() == nullptr);
      case VALUE_TYPE_VLIST:   return (RefPayload<Ref<ListValueSet> >().GetObjectPointer() == nullptr);
      case VALUE_TYPE_BYTES:   return (RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer() == nullptr);
      default:                 return false;
   }
}

bool ControlPointValue :: IsDefaultValue() const
{
   switch(_type)
   {
      case VALUE_TYPE_BOOL:    return false;
      case VALUE_TYPE_FLOAT:   return (_u._float == 0.0f);
      case VALUE_TYPE_INT32:   return (_u._int32 == 0);
      case VALUE_TYPE_INT64:   return (_u._int64 == 0);
      case VALUE_TYPE_STRING:  return (StringPayload().Length() == 0);
      case VALUE_TYPE_POINT:   return (PointPayload().x() == 0.0f) && (PointPayload().y() == 0.0f);
      case VALUE_TYPE_ADDRESS: return (AddressPayload() == _blankAddress);
      case VALUE_TYPE_MESSAGE: case VALUE_TYPE_CONFIG: case VALUE_TYPE_VLIST: case VALUE_TYPE_BYTES: return IsNullReference();
      default:                 return true;
   }
}

// ---- Equality, ordering, hashing

bool ControlPointValue :: operator==(const ControlPointValue & rhs) const
{
   if (this == &rhs) return true;
   if ((_type != rhs._type) || (_type >= NUM_VALUE_TYPES)) return false;
   switch(_type)
   {
      case VALUE_TYPE_UNSET:   return true;
      case VALUE_TYPE_BOOL:    return (_u._bool == rhs._u._bool);
      case VALUE_TYPE_FLOAT:   return (_u._float == rhs._u._float);
      case VALUE_TYPE_INT32:   return (_u._int32 == rhs._u._int32);
      case VALUE_TYPE_INT64:   return (_u._int64 == rhs._u._int64);
      case VALUE_TYPE_STRING:  return (StringPayload() == rhs.StringPayload());
      case VALUE_TYPE_POINT:   return (PointPayload() == rhs.PointPayload());
      case VALUE_TYPE_ADDRESS: return (AddressPayload() == rhs.AddressPayload());
      case VALUE_TYPE_MESSAGE: return (RefPayload<MessageRef>() == rhs.RefPayload<MessageRef>());
      case VALUE_TYPE_CONFIG:  return (RefPayload<Ref<Config> >() == rhs.RefPayload<Ref<Config> >());
      case VALUE_TYPE_VLIST:   return (RefPayload<Ref<ListValueSet> >() == rhs.RefPayload<Ref<ListValueSet> >());
      case VALUE_TYPE_BYTES:   return (RefPayload<ConstRef<ByteBuffer> >() == rhs.RefPayload<ConstRef<ByteBuffer> >());
      default:                 return false;
   }
}

bool ControlPointValue :: IsDeeplyEqualTo(const ControlPointValue & rhs) const
{
   if (this == &rhs) return true;
   if ((_type != rhs._type) || (_timeStamp != rhs._timeStamp) || (_cueList != rhs._cueList) || (_subcue != rhs._subcue)) return false;
   if (IsReferenceType(_type) == false) return (*this == rhs);

   if (*this == rhs) return true;  // the same object, or both null
   if ((IsNullReference()) || (rhs.IsNullReference())) return false;
   switch(_type)
   {
      case VALUE_TYPE_MESSAGE: return (*RefPayload<MessageRef>().GetObjectPointer() == *rhs.RefPayload<MessageRef>().GetObjectPointer());
      case VALUE_TYPE_CONFIG:  return (*RefPayload<Ref<Config> >().GetObjectPointer() == *rhs.RefPayload<Ref<Config> >().GetObjectPointer());
      case VALUE_TYPE_VLIST:
      {
         const ListValueSet & a = *RefPayload<Ref<ListValueSet> >().GetObjectPointer();
         const ListValueSet & b = *rhs.RefPayload<Ref<ListValueSet> >().GetObjectPointer();
         if ((a.GetLoopIndex() != b.GetLoopIndex()) || (a.GetValueCount() != b.GetValueCount())) return false;
         const Queue<ControlPointValue> & av = a.GetValues();
         const Queue<ControlPointValue> & bv = b.GetValues();
         if (av.GetNumItems() != bv.GetNumItems()) return false;
         for (uint32 i = 0; i < av.GetNumItems(); i++) if (!(av[i] == bv[i])) return false;
         return true;
      }
      case VALUE_TYPE_BYTES:
      {
         const ByteBuffer & a = *RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer();
         const ByteBuffer & b = *rhs.RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer();
         return (a.GetNumBytes() == b.GetNumBytes()) && ((a.GetNumBytes() == 0) || (memcmp(a.GetBuffer(), b.GetBuffer(), a.GetNumBytes()) == 0));
      }
      default: return false;
   }
}

template <typename R> static bool ReferenceLess(const R & a, const R & b)
{
   return std::less<const void *>()(a.GetObjectPointer(), b.GetObjectPointer());
}

bool ControlPointValue :: operator<(const ControlPointValue & rhs) const
{
   if (this == &rhs) return false;
   if (_type != rhs._type) return (_type < rhs._type);
   switch(_type)
   {
      case VALUE_TYPE_BOOL:    return (_u._bool == false) && (rhs._u._bool);
      case VALUE_TYPE_FLOAT:   return (_u._float < rhs._u._float);
      case VALUE_TYPE_INT32:   return (_u._int32 < rhs._u._int32);
      case VALUE_TYPE_INT64:   return (_u._int64 < rhs._u._int64);
      case VALUE_TYPE_STRING:  return (strcmp(StringPayload().Cstr(), rhs.StringPayload().Cstr()) < 0);
      case VALUE_TYPE_POINT:
      {
         const Point & a = PointPayload();
         const Point & b = rhs.PointPayload();
         const float la = (a.x() * a.x()) + (a.y() * a.y());
         const float lb = (b.x() * b.x()) + (b.y() * b.y());
         return (la < lb);
      }
      case VALUE_TYPE_ADDRESS:
      {
         for (uint32 i = 0; i < CPA_NUM_TOKENS; i++)
         {
            const int16 a = AddressPayload().GetToken(i);
            const int16 b = rhs.AddressPayload().GetToken(i);
            if (a != b) return (a < b);
         }
         return false;
      }
      case VALUE_TYPE_MESSAGE: return ReferenceLess(RefPayload<MessageRef>(), rhs.RefPayload<MessageRef>());
      case VALUE_TYPE_CONFIG:  return ReferenceLess(RefPayload<Ref<Config> >(), rhs.RefPayload<Ref<Config> >());
      case VALUE_TYPE_VLIST:   return ReferenceLess(RefPayload<Ref<ListValueSet> >(), rhs.RefPayload<Ref<ListValueSet> >());
      case VALUE_TYPE_BYTES:   return ReferenceLess(RefPayload<ConstRef<ByteBuffer> >(), rhs.RefPayload<ConstRef<ByteBuffer> >());
      default:                 return false;
   }
}

uint32 ControlPointValue :: HashCode() const
{
   uint32 ret = (1u << (static_cast<uint32>(_type) % 32));
   switch(_type)
   {
      case VALUE_TYPE_BOOL:    ret += _u._bool ? 1 : 0;                                                    break;
      case VALUE_TYPE_FLOAT:   ret += HashOfFloat(_u._float);                                              break;
      case VALUE_TYPE_INT32:   ret += HashOfInt32(_u._int32);                                              break;
      case VALUE_TYPE_INT64:   ret += HashOfInt64(_u._int64);                                              break;
      case VALUE_TYPE_STRING:  ret += HashOfBytes(StringPayload().Cstr(), StringPayload().Length());       break;
      case VALUE_TYPE_POINT:   ret += HashOfFloat(PointPayload().x()) + HashOfFloat(PointPayload().y());   break;
      case VALUE_TYPE_ADDRESS: ret += HashOfAddress(AddressPayload());                                     break;
      case VALUE_TYPE_MESSAGE: {const Message * m = RefPayload<MessageRef>().GetObjectPointer(); if (m) ret += m->CalculateChecksum(false);} break;
      case VALUE_TYPE_CONFIG:  {const Config * c = RefPayload<Ref<Config> >().GetObjectPointer(); if (c) ret += c->CalculateChecksum();} break;
      case VALUE_TYPE_VLIST:   {const ListValueSet * l = RefPayload<Ref<ListValueSet> >().GetObjectPointer(); if (l) ret += l->CalculateChecksum();} break;
      case VALUE_TYPE_BYTES:   ret += HashOfByteBuffer(RefPayload<ConstRef<ByteBuffer> >());             break;
      default:                 /* nothing added */                                                         break;
   }
   return ret;
}

uint32 ControlPointValue :: CalculateChecksum() const
{
   uint32 base;
   switch(_type)
   {
      case VALUE_TYPE_BOOL:    base = _u._bool ? 2 : 1;                                                   break;
      case VALUE_TYPE_FLOAT:   base = HashOfFloat(_u._float + 0.0f) + 2;                                  break;  // + 0.0f turns -0 into 0
      case VALUE_TYPE_INT32:   base = static_cast<uint32>(_u._int32) + 3;                                 break;
      case VALUE_TYPE_STRING:  base = HashOfBytes(StringPayload().Cstr(), StringPayload().Length()) + 4;  break;
      case VALUE_TYPE_POINT:   base = HashOfFloat(PointPayload().x() + 0.0f) + (3 * HashOfFloat(PointPayload().y() + 0.0f)) + 5; break;
      case VALUE_TYPE_MESSAGE: {const Message * m = RefPayload<MessageRef>().GetObjectPointer(); base = (m ? m->CalculateChecksum(false) : 0) + 6;} break;
      case VALUE_TYPE_CONFIG:  {const Config * c = RefPayload<Ref<Config> >().GetObjectPointer(); base = (c ? c->CalculateChecksum() : 0) + 7;} break;
      case VALUE_TYPE_ADDRESS: base = AddressPayload().CalculateChecksum() + 8;                           break;
      case VALUE_TYPE_INT64:   base = HashOfInt64(_u._int64) + 9;                                         break;
      case VALUE_TYPE_VLIST:   {const ListValueSet * l = RefPayload<Ref<ListValueSet> >().GetObjectPointer(); base = (l ? l->CalculateChecksum() : 0) + 10;} break;
      case VALUE_TYPE_BYTES:   base = HashOfByteBuffer(RefPayload<ConstRef<ByteBuffer> >()) + 11;        break;
      default:                 base = static_cast<uint32>(_type);                                         break;
   }
   return base + HashOfInt64(_timeStamp) + static_cast<uint32>(static_cast<int32>(_cueList)) + static_cast<uint32>(static_cast<int32>(_subcue));
}

// ---- Arithmetic

// Integer arithmetic wraps around: it is done on the unsigned type.
template <typename T, typename U> static T WrapAdd(T a, T b) {return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));}
template <typename T, typename U> static T WrapSub(T a, T b) {return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));}
template <typename T, typename U> static T WrapMul(T a, T b) {return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));}

// Truncates toward zero; 0 for a zero divisor; the most negative value
// divided by -1 stays the most negative value.
template <typename T> static T SafeDivide(T a, T b)
{
   if (b == 0) return 0;
   if ((b == -1) && (a == std::numeric_limits<T>::min())) return a;
   return a / b;
}

enum {ARITH_ADD = 0, ARITH_SUB, ARITH_MUL, ARITH_DIV};

static int16 TokenArithmetic(int op, int16 a, int16 b)
{
   const int32 x = a;
   const int32 y = b;
   int32 r;
   switch(op)
   {
      case ARITH_ADD: r = x + y;                  break;
      case ARITH_SUB: r = x - y;                  break;
      case ARITH_MUL: r = x * y;                  break;
      default:        r = (y == 0) ? 0 : (x / y); break;
   }
   return static_cast<int16>(static_cast<uint16>(static_cast<uint32>(r)));
}

static float FloatArithmetic(int op, float a, float b)
{
   switch(op)
   {
      case ARITH_ADD: return a + b;
      case ARITH_SUB: return a - b;
      case ARITH_MUL: return a * b;
      default:        return a / b;
   }
}

// The one body of the four compound operators.
static void DoArithmetic(ControlPointValue & lhs, const ControlPointValue & rhs, int op)
{
   if (lhs.GetValueType() != rhs.GetValueType()) return;
   switch(lhs.GetValueType())
   {
      case VALUE_TYPE_BOOL:
      {
         const bool a = lhs.GetValueBool(false);
         const bool b = rhs.GetValueBool(false);
         switch(op)
         {
            case ARITH_ADD: lhs.SetValueBool(a || b);         break;
            case ARITH_SUB: if (b) lhs.SetValueBool(false);   break;
            case ARITH_MUL: if (!b) lhs.SetValueBool(false);  break;
            default:        /* unchanged */                   break;
         }
      }
      break;

      case VALUE_TYPE_FLOAT:
         lhs.SetValueFloat(FloatArithmetic(op, lhs.GetValueFloat(0.0f), rhs.GetValueFloat(0.0f)));
      break;

      case VALUE_TYPE_INT32:
      {
         const int32 a = lhs.GetValueInt32(0);
         const int32 b = rhs.GetValueInt32(0);
         switch(op)
         {
            case ARITH_ADD: lhs.SetValueInt32(WrapAdd<int32, uint32>(a, b)); break;
            case ARITH_SUB: lhs.SetValueInt32(WrapSub<int32, uint32>(a, b)); break;
            case ARITH_MUL: lhs.SetValueInt32(WrapMul<int32, uint32>(a, b)); break;
            default:        lhs.SetValueInt32(SafeDivide(a, b));             break;
         }
      }
      break;

      case VALUE_TYPE_INT64:
      {
         const int64 a = lhs.GetValueInt64(0);
         const int64 b = rhs.GetValueInt64(0);
         switch(op)
         {
            case ARITH_ADD: lhs.SetValueInt64(WrapAdd<int64, uint64>(a, b)); break;
            case ARITH_SUB: lhs.SetValueInt64(WrapSub<int64, uint64>(a, b)); break;
            case ARITH_MUL: lhs.SetValueInt64(WrapMul<int64, uint64>(a, b)); break;
            default:        lhs.SetValueInt64(SafeDivide(a, b));             break;
         }
      }
      break;

      case VALUE_TYPE_STRING:
      {
         if ((op != ARITH_ADD) && (op != ARITH_SUB)) break;
         String s = lhs.GetValueString();
         if (op == ARITH_ADD) s += rhs.GetValueString();
                         else s -= rhs.GetValueString();
         lhs.SetValueString(s);
      }
      break;

      case VALUE_TYPE_POINT:
      {
         const Point & a = lhs.GetValuePoint();
         const Point & b = rhs.GetValuePoint();
         lhs.SetValuePoint(Point(FloatArithmetic(op, a.x(), b.x()), FloatArithmetic(op, a.y(), b.y())));
      }
      break;

      case VALUE_TYPE_ADDRESS:
      {
         const ControlPointAddress & a = lhs.GetValueAddress();
         const ControlPointAddress & b = rhs.GetValueAddress();
         ControlPointAddress r;
         for (uint32 i = 0; i < CPA_NUM_TOKENS; i++) r.SetToken(i, TokenArithmetic(op, a.GetToken(i), b.GetToken(i)));
         lhs.SetValueAddress(r);
      }
      break;

      default:
         /* no arithmetic for this type */
      break;
   }
}

ControlPointValue & ControlPointValue :: operator+=(const ControlPointValue & rhs) {DoArithmetic(*this, rhs, ARITH_ADD); return *this;}
ControlPointValue & ControlPointValue :: operator-=(const ControlPointValue & rhs) {DoArithmetic(*this, rhs, ARITH_SUB); return *this;}
ControlPointValue & ControlPointValue :: operator*=(const ControlPointValue & rhs) {DoArithmetic(*this, rhs, ARITH_MUL); return *this;}
ControlPointValue & ControlPointValue :: operator/=(const ControlPointValue & rhs) {DoArithmetic(*this, rhs, ARITH_DIV); return *this;}

ControlPointValue ControlPointValue :: AbsoluteValue() const
{
   ControlPointValue ret;
   switch(_type)
   {
      case VALUE_TYPE_FLOAT: ret.SetValueFloat(fabsf(_u._float));                                                          break;
      case VALUE_TYPE_INT32: ret.SetValueInt32((_u._int32 < 0) ? WrapSub<int32, uint32>(0, _u._int32) : _u._int32);        break;
      case VALUE_TYPE_INT64: ret.SetValueInt64((_u._int64 < 0) ? WrapSub<int64, uint64>(0, _u._int64) : _u._int64);        break;
      case VALUE_TYPE_POINT: ret.SetValuePoint(Point(fabsf(PointPayload().x()), fabsf(PointPayload().y())));               break;
      default:               ret = *this;                                                                                  break;
   }
   return ret;
}

ControlPointValue operator-(const ControlPointValue & v)
{
   ControlPointValue ret;
   switch(v.GetValueType())
   {
      case VALUE_TYPE_FLOAT: ret.SetValueFloat(-v.GetValueFloat(0.0f));                                                   break;
      case VALUE_TYPE_INT32: ret.SetValueInt32(WrapSub<int32, uint32>(0, v.GetValueInt32(0)));                            break;
      case VALUE_TYPE_INT64: ret.SetValueInt64(WrapSub<int64, uint64>(0, v.GetValueInt64(0)));                            break;
      case VALUE_TYPE_POINT: ret.SetValuePoint(Point(-v.GetValuePoint().x(), -v.GetValuePoint().y()));                    break;
      default:               ret = v;                                                                                     break;
   }
   return ret;
}

uint32 ControlPointValue :: GetBits(float f)
{
   uint32 bits;
   memcpy(&bits, &f, sizeof(bits));
   return bits;
}

// ---- Diagnostic text

String ControlPointValue :: ToString() const
{
   char buf[128];
   String ret;
   switch(_type)
   {
      case VALUE_TYPE_UNSET:   ret = "unset"; break;
      case VALUE_TYPE_BOOL:    snprintf(buf, sizeof(buf), "value(b)=%i", _u._bool ? 1 : 0);                           ret = buf; break;
      case VALUE_TYPE_FLOAT:   snprintf(buf, sizeof(buf), "value(f)=%f", static_cast<double>(_u._float));             ret = buf; break;
      case VALUE_TYPE_INT32:   snprintf(buf, sizeof(buf), "value(i)=%i", static_cast<int>(_u._int32));                ret = buf; break;
      case VALUE_TYPE_INT64:   snprintf(buf, sizeof(buf), "value(L)=%lli", static_cast<long long>(_u._int64));        ret = buf; break;
      case VALUE_TYPE_STRING:  ret = "value(s)="; ret += StringPayload(); break;
      case VALUE_TYPE_POINT:   snprintf(buf, sizeof(buf), "value(p)=%f,%f", static_cast<double>(PointPayload().x()), static_cast<double>(PointPayload().y())); ret = buf; break;
      case VALUE_TYPE_MESSAGE: snprintf(buf, sizeof(buf), "value(m)=%p", static_cast<const void *>(RefPayload<MessageRef>().GetObjectPointer())); ret = buf; break;
      case VALUE_TYPE_CONFIG:
      {
         const Config * c = RefPayload<Ref<Config> >().GetObjectPointer();
         ret = "value(c)=";
         ret += c ? c->ToString(true) : String("(No Config Present)");
      }
      break;
      case VALUE_TYPE_ADDRESS: ret = "value(a)="; ret += AddressPayload().ToString(false); break;
      case VALUE_TYPE_VLIST:
      {
         const ListValueSet * l = RefPayload<Ref<ListValueSet> >().GetObjectPointer();
         ret = "value(v)=";
         ret += l ? l->ToString() : String("(null)");
      }
      break;
      case VALUE_TYPE_BYTES:
      {
         const ByteBuffer * b = RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer();
         snprintf(buf, sizeof(buf), "value(B)=(hash=%u,size=%u)", b ? HashOfBytes(b->GetBuffer(), b->GetNumBytes()) : 0u, b ? b->GetNumBytes() : 0u);
         ret = buf;
      }
      break;
      default: snprintf(buf, sizeof(buf), "type=%u???", static_cast<unsigned>(_type)); ret = buf; break;
   }

   if (HasContext())
   {
      ret += " (";
      ret += GetContextInfo().ToString();
      ret += ')';
   }
   return ret;
}

void ControlPointValue :: PrintToStream() const
{
   if (HasContext()) printf("CPV (@%s) ", GetContextInfo().ToString().Cstr());
                else printf("CPV ");

   switch(_type)
   {
      case VALUE_TYPE_UNSET:   printf("unset\n"); break;
      case VALUE_TYPE_BOOL:    printf("value(b)=%i\n", _u._bool ? 1 : 0); break;
      case VALUE_TYPE_FLOAT:   printf("value(f)=%f\n", static_cast<double>(_u._float)); break;
      case VALUE_TYPE_INT32:   printf("value(i)=%i\n", static_cast<int>(_u._int32)); break;
      case VALUE_TYPE_INT64:   printf("value(L)=%lli\n", static_cast<long long>(_u._int64)); break;
      case VALUE_TYPE_STRING:  printf("value(s)=%s\n", StringPayload().Cstr()); break;
      case VALUE_TYPE_POINT:   printf("value(p)=%f,%f\n", static_cast<double>(PointPayload().x()), static_cast<double>(PointPayload().y())); break;
      case VALUE_TYPE_ADDRESS: printf("value(a)=%s\n", AddressPayload().ToString(false).Cstr()); break;
      case VALUE_TYPE_MESSAGE:
      {
         const Message * m = RefPayload<MessageRef>().GetObjectPointer();
         printf("value(m)=%s\n", m ? "" : "<null>");
         if (m) m->PrintToStream();
      }
      break;
      case VALUE_TYPE_CONFIG:
      {
         const Config * c = RefPayload<Ref<Config> >().GetObjectPointer();
         printf("value(c)=%s\n", c ? "" : "<null>");
         if (c)
         {
            const String s = c->ToString(false);
            printf("%s%s", s.Cstr(), s.EndsWith('\n') ? "" : "\n");
         }
      }
      break;
      case VALUE_TYPE_VLIST:
      {
         const ListValueSet * l = RefPayload<Ref<ListValueSet> >().GetObjectPointer();
         printf("value(v)=");
         if (l) l->PrintToStream();
           else printf("<null>\n");
      }
      break;
      case VALUE_TYPE_BYTES:
      {
         const ByteBuffer * b = RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer();
         printf("value(B)=");
         if (b) PrintHexBytes(*b, nullptr, 16);
           else printf("<null>\n");
      }
      break;
      default: printf("type=%u???\n", static_cast<unsigned>(_type)); break;
   }
}

// ---- Flat form of one value

// The archive a configuration value flattens as; false when it cannot be made.
static bool GetConfigArchive(const Config & cfg, Message & archive)
{
   return cfg.SaveToArchive(archive).IsOK();
}

// The bytes a configuration value's payload takes, 4096 when its archive
// cannot be made.
static uint32 GetConfigPayloadSize(const Config & cfg)
{
   Message archive;
   if (GetConfigArchive(cfg, archive)) return archive.FlattenedSize();

   LogTime(TESSEL_LOG_CRITICALERROR, "ControlPointValue:  could not determine flattened size for config!!!\n");
   return 4096;
}

uint32 ControlPointValue :: PayloadFlattenedSize() const
{
   switch(_type)
   {
      case VALUE_TYPE_BOOL:    return 1;
      case VALUE_TYPE_FLOAT:   return 4;
      case VALUE_TYPE_INT32:   return 4;
      case VALUE_TYPE_STRING:  return StringPayload().Length() + 1;
      case VALUE_TYPE_POINT:   return 8;
      case VALUE_TYPE_ADDRESS: return 16;
      case VALUE_TYPE_INT64:   return 8;
      case VALUE_TYPE_MESSAGE: {const Message * m = RefPayload<MessageRef>().GetObjectPointer(); return m ? m->FlattenedSize() : 0;}
      case VALUE_TYPE_CONFIG:  {const Config * c = RefPayload<Ref<Config> >().GetObjectPointer(); return c ? GetConfigPayloadSize(*c) : 0;}
      case VALUE_TYPE_VLIST:   {const ListValueSet * l = RefPayload<Ref<ListValueSet> >().GetObjectPointer(); return l ? (4 + l->FlattenedSize()) : 0;}
      case VALUE_TYPE_BYTES:   {const ByteBuffer * b = RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer(); return b ? (4 + b->GetNumBytes()) : 0;}
      default:                 return 0;
   }
}

uint32 ControlPointValue :: FlattenedSize() const
{
   return 1 + (HasContext() ? 12 : 0) + PayloadFlattenedSize();
}

void ControlPointValue :: Flatten(uint8 * out) const
{
   const bool hasContext = HasContext();
   const bool isNull     = IsNullReference();
   out[0] = static_cast<uint8>((static_cast<uint32>(_type) & CPV_FLAG_TYPE_MASK) | CPV_FLAG_LONG_CONTEXT | (hasContext ? CPV_FLAG_HAS_CONTEXT : 0) | (isNull ? CPV_FLAG_NULL_REF : 0));
   uint8 * p = out + 1;
   if (hasContext)
   {
      WriteLittleEndianInt64(p, _timeStamp);
      WriteLittleEndianInt16(p + 8, _cueList);
      WriteLittleEndianInt16(p + 10, _subcue);
      p += 12;
   }
   if (isNull) return;

   switch(_type)
   {
      case VALUE_TYPE_BOOL:    *p = _u._bool ? 1 : 0;                                               break;
      case VALUE_TYPE_FLOAT:   WriteLittleEndianFloat(p, _u._float);                                break;
      case VALUE_TYPE_INT32:   WriteLittleEndianInt32(p, _u._int32);                                break;
      case VALUE_TYPE_INT64:   WriteLittleEndianInt64(p, _u._int64);                                break;
      case VALUE_TYPE_STRING:  memcpy(p, StringPayload().Cstr(), StringPayload().Length() + 1);     break;
      case VALUE_TYPE_POINT:   WriteLittleEndianFloat(p, PointPayload().x()); WriteLittleEndianFloat(p + 4, PointPayload().y()); break;
      case VALUE_TYPE_ADDRESS: WriteFlatAddress(p, AddressPayload());                               break;
      case VALUE_TYPE_MESSAGE: RefPayload<MessageRef>().GetObjectPointer()->Flatten(p);                              break;
      case VALUE_TYPE_CONFIG:
      {
         Message archive;
         if (GetConfigArchive(*RefPayload<Ref<Config> >().GetObjectPointer(), archive)) archive.Flatten(p);
         else
         {
            // FlattenedSize() promised 4096 bytes: mark the value null and
            // leave no stale memory behind.
            out[0] |= CPV_FLAG_NULL_REF;
            memset(p, 0, 4096);
         }
      }
      break;
      case VALUE_TYPE_VLIST:
      {
         const ListValueSet * l = RefPayload<Ref<ListValueSet> >().GetObjectPointer();
         const uint32 n = l->FlattenedSize();
         WriteLittleEndianUint32(p, n);
         l->Flatten(p + 4);
      }
      break;
      case VALUE_TYPE_BYTES:
      {
         const ByteBuffer * b = RefPayload<ConstRef<ByteBuffer> >().GetObjectPointer();
         WriteLittleEndianUint32(p, b->GetNumBytes());
         if (b->GetNumBytes() > 0) memcpy(p + 4, b->GetBuffer(), b->GetNumBytes());
      }
      break;
      default: /* no payload */ break;
   }
}

// Counts one level of list nesting while a list payload is read.
class ValueListDepthGuard
{
public:
   ValueListDepthGuard() {_valueListDecodeDepth++;}
   ~ValueListDepthGuard() {_valueListDecodeDepth--;}
   bool IsTooDeep() const {return (_valueListDecodeDepth > MAX_VALUE_LIST_DECODE_DEPTH);}
};

status_t ControlPointValue :: Unflatten(const uint8 * data, uint32 numBytes, uint32 * optBytesRead)
{
   if (numBytes == 0) return B_ERROR;

   const uint8 flags = data[0];
   uint32 pos = 1;
   if (flags & CPV_FLAG_HAS_CONTEXT)
   {
      if (flags & CPV_FLAG_LONG_CONTEXT)
      {
         if (numBytes - pos < 12) return B_ERROR;
         _timeStamp = ReadLittleEndianInt64(data + pos);
         _cueList   = ReadLittleEndianInt16(data + pos + 8);
         _subcue    = ReadLittleEndianInt16(data + pos + 10);
         pos += 12;
      }
      else
      {
         // The older form carried the time stamp only.
         if (numBytes - pos < 8) return B_ERROR;
         _timeStamp = ReadLittleEndianInt64(data + pos);
         _cueList   = -1;
         _subcue    = -1;
         pos += 8;
      }
   }
   else
   {
      _timeStamp = 0;
      _cueList   = -1;
      _subcue    = -1;
   }

   const uint32 type = flags & CPV_FLAG_TYPE_MASK;
   if (type >= NUM_VALUE_TYPES) return B_ERROR;

   const uint8 * p      = data + pos;
   const uint32 r       = numBytes - pos;
   const bool isNullRef = ((flags & CPV_FLAG_NULL_REF) != 0);
   uint32 consumed      = 0;
   switch(type)
   {
      case VALUE_TYPE_UNSET:
         ChangeType(VALUE_TYPE_UNSET);
      break;

      case VALUE_TYPE_BOOL:
         if (r < 1) return B_ERROR;
         SetValueBool(p[0] != 0);
         consumed = 1;
      break;

      case VALUE_TYPE_FLOAT:
         if (r < 4) return B_ERROR;
         SetValueFloat(ReadLittleEndianFloat(p));
         consumed = 4;
      break;

      case VALUE_TYPE_INT32:
         if (r < 4) return B_ERROR;
         SetValueInt32(ReadLittleEndianInt32(p));
         consumed = 4;
      break;

      case VALUE_TYPE_STRING:
      {
         const void * nul = memchr(p, 0, r);
         const uint32 len = nul ? static_cast<uint32>(static_cast<const uint8 *>(nul) - p) : r;
         ChangeType(VALUE_TYPE_STRING);
         if (StringPayload().SetCstr(reinterpret_cast<const char *>(p), len).IsError()) return B_ERROR;
         consumed = nul ? (len + 1) : len;  // a text cut off by the end of the data consumes only what was there
      }
      break;

      case VALUE_TYPE_POINT:
         if (r < 8) return B_ERROR;
         SetValuePoint(Point(ReadLittleEndianFloat(p), ReadLittleEndianFloat(p + 4)));
         consumed = 8;
      break;

      case VALUE_TYPE_ADDRESS:
         if (r < 16) return B_ERROR;
         SetValueAddress(ReadFlatAddress(p));
         consumed = 16;
      break;

      case VALUE_TYPE_INT64:
         if (r < 8) return B_ERROR;
         SetValueInt64(ReadLittleEndianInt64(p));
         consumed = 8;
      break;

      case VALUE_TYPE_MESSAGE:
      {
         if ((r == 0) || (isNullRef)) {SetValueMessage(MessageRef()); break;}
         MessageRef msg = GetMessageFromPool();
         if ((msg.GetObjectPointer() == nullptr) || (msg.GetObjectPointer()->Unflatten(p, r).IsError())) return B_ERROR;
         consumed = msg.GetObjectPointer()->FlattenedSize();
         if (consumed > r) return B_ERROR;  // not a form we could have written
         SetValueMessage(msg);
      }
      break;

      case VALUE_TYPE_CONFIG:
      {
         if ((r == 0) || (isNullRef)) {SetValueConfig(Ref<Config>()); break;}
         Message archive;
         if (archive.Unflatten(p, r).IsError()) return B_ERROR;
         consumed = archive.FlattenedSize();
         if (consumed > r) return B_ERROR;
         Config * cfg = new (std::nothrow) Config;
         if (cfg == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
         const Ref<Config> cfgRef(cfg);
         if (cfg->SetFromArchive(archive).IsError()) return B_ERROR;
         SetValueConfig(cfgRef);
      }
      break;

      case VALUE_TYPE_VLIST:
      {
         if ((r < 4) || (isNullRef)) {SetValueVList(Ref<ListValueSet>()); break;}
         const uint32 n     = ReadLittleEndianUint32(p);
         const uint32 avail = (n < r - 4) ? n : (r - 4);
         ValueListDepthGuard depth;
         if (depth.IsTooDeep()) return B_ERROR;
         ListValueSet * list = new (std::nothrow) ListValueSet;
         if (list == nullptr) {TWARN_OUT_OF_MEMORY; return B_ERROR;}
         const Ref<ListValueSet> listRef(list);
         if (list->Unflatten(p + 4, avail).IsError()) return B_ERROR;
         SetValueVList(listRef);
         consumed = 4 + avail;  // never claims bytes beyond the data
      }
      break;

      case VALUE_TYPE_BYTES:
      {
         if ((r < 4) || (isNullRef)) {SetValueBytes(ConstRef<ByteBuffer>()); break;}
         const uint32 n     = ReadLittleEndianUint32(p);
         const uint32 avail = (n < r - 4) ? n : (r - 4);
         ByteBufferRef buf = GetByteBufferFromPool(avail, p + 4);
         if (buf.GetObjectPointer() == nullptr) return B_ERROR;
         SetValueBytes(buf);
         consumed = 4 + avail;
      }
      break;

      default:
         return B_ERROR;
   }

   if (optBytesRead) *optBytesRead = pos + consumed;
   return B_NO_ERROR;
}

// ---- Value lists

namespace {

// Yields the values of a set through its cursor; pointers last only until
// the next call.
class CursorValueSource
{
public:
   explicit CursorValueSource(ControlPointValueSetIterator & iter) : _iter(iter) {/* empty */}
   const ControlPointValue * Next() {return _iter.GetNextValue();}
   static constexpr bool POINTERS_ARE_STABLE = false;

private:
   ControlPointValueSetIterator & _iter;
};

// Yields the values of a queue; pointers stay valid while the queue is unchanged.
class QueueValueSource
{
public:
   explicit QueueValueSource(const Queue<ControlPointValue> & q) : _queue(q), _next(0) {/* empty */}
   const ControlPointValue * Next() {return _queue.GetItemPointer(_next++);}
   static constexpr bool POINTERS_ARE_STABLE = true;

private:
   const Queue<ControlPointValue> & _queue;
   uint32 _next;
};

bool IsRepeatOf(const ControlPointValue & v, const ControlPointValue & prev)
{
   return (v.GetTimeStamp() == prev.GetTimeStamp()) && (v.GetCueList() == prev.GetCueList()) && (v.GetSubcue() == prev.GetSubcue()) && (v == prev);
}

// Writes (or, with a null out, only measures) the value-list form of up to
// (count) values from (src) and returns its size. Should the source run dry
// before (count) values, the count written is the number of values actually
// described, so that the result always reads back.
template <class Source> uint32 WriteValueList(Source & src, uint32 count, uint8 * out)
{
   uint32 pos = 4;
   uint32 numWritten = 0;
   bool lastWasRepeat = false;
   uint32 repeatPos = 0;
   uint8 repeatByte = 0;
   const ControlPointValue * prev = nullptr;
   ControlPointValue prevCopy;

   while (numWritten < count)
   {
      const ControlPointValue * v = src.Next();
      if (v == nullptr) break;

      if ((prev) && (IsRepeatOf(*v, *prev)))
      {
         if ((lastWasRepeat) && (repeatByte < 0xFF))
         {
            repeatByte++;
            if (out) out[repeatPos] = repeatByte;
         }
         else
         {
            repeatByte = CPV_FLAG_REPEAT;
            repeatPos  = pos;
            if (out) out[pos] = repeatByte;
            pos++;
         }
         lastWasRepeat = true;
         // (prev) stays: the repeat equals it in everything that is compared
      }
      else
      {
         if (out) v->Flatten(out + pos);
         pos += v->FlattenedSize();
         lastWasRepeat = false;
         if (Source::POINTERS_ARE_STABLE) prev = v;
         else
         {
            prevCopy = *v;
            prev = &prevCopy;
         }
      }
      numWritten++;
   }

   if (out) WriteLittleEndianUint32(out, numWritten);
   return pos;
}

} // namespace

uint32 GetFlattenedControlPointValuesSize(const IControlPointValueSet & set)
{
   uint32 count;
   ControlPointValueSetIterator iter;
   if ((set.GetNumValues(count).IsError()) || (set.GetIterator(iter).IsError())) return 4;
   CursorValueSource src(iter);
   return WriteValueList(src, count, nullptr);
}

uint32 FlattenControlPointValuesToBuffer(const IControlPointValueSet & set, uint8 * out)
{
   uint32 count;
   ControlPointValueSetIterator iter;
   if ((set.GetNumValues(count).IsError()) || (set.GetIterator(iter).IsError())) return 0;
   CursorValueSource src(iter);
   return WriteValueList(src, count, out);
}

uint32 GetFlattenedControlPointValueQueueSize(const Queue<ControlPointValue> & values)
{
   QueueValueSource src(values);
   return WriteValueList(src, values.GetNumItems(), nullptr);
}

uint32 FlattenControlPointValueQueueToBuffer(const Queue<ControlPointValue> & values, uint8 * out)
{
   QueueValueSource src(values);
   return WriteValueList(src, values.GetNumItems(), out);
}

status_t UnflattenControlPointValuesFromBuffer(Queue<ControlPointValue> & queue, const uint8 * data, uint32 numBytes)
{
   if (numBytes <= 3) return B_NO_ERROR;

   const uint32 count = ReadLittleEndianUint32(data);

   // Every value takes at least one byte, so no more than that many entries
   // are set aside ahead: a hostile count cannot make us allocate for it.
   // Runs of repeats grow the queue as they are read.
   const uint32 firstIndex = queue.GetNumItems();
   const uint32 maxFull    = numBytes - 4;
   const uint32 reserve    = (count < maxFull) ? count : maxFull;
   if ((reserve > 0xFFFFFFFF - firstIndex) || (queue.EnsureSize(firstIndex + reserve).IsError())) return B_ERROR;

   uint32 numRead = 0;
   uint32 pos = 4;
   while (pos < numBytes)
   {
      const uint8 b = data[pos];
      if (b & CPV_FLAG_REPEAT)
      {
         const uint32 k = (b & 0x7F) + 1;
         if ((numRead == 0) || (k > count - numRead)) return B_ERROR;
         const ControlPointValue prev = queue.Tail();  // a copy: the queue may move while growing
         for (uint32 i = 0; i < k; i++) if (queue.AddTail(prev) == nullptr) return B_ERROR;
         numRead += k;
         pos++;
      }
      else
      {
         if (numRead == count) return B_ERROR;
         ControlPointValue * v = queue.AddTail();
         if (v == nullptr) return B_ERROR;
         uint32 used = 0;
         if (v->Unflatten(data + pos, numBytes - pos, &used).IsError())
         {
            (void) queue.RemoveTail();  // the half-read value
            return B_ERROR;
         }
         numRead++;
         pos += used;
      }
   }
   return (numRead == count) ? B_NO_ERROR : B_ERROR;
}

} // namespace vexa
