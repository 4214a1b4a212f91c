#ifndef VEXA_DB_DBARCHIVEFIELDS_H
#define VEXA_DB_DBARCHIVEFIELDS_H

// Readers of single archive items for the records: each gives the item, or
// the field's archive default when the item is missing or stored with
// another type. A damaged field is never an error for a record.

#include "tessel/message/Message.h"

namespace vexa {

template <typename T> inline T FindRecordItem(const tessel::Message & msg, const char * key, tessel::uint32 index, tessel::uint32 typeCode, T def)
{
   T v;
   return msg.FindDataItemAux(key, index, typeCode, &v, sizeof(v)).IsOK() ? v : def;
}

inline tessel::int8  FindRecordInt8 (const tessel::Message & m, const char * key, tessel::int8 def, tessel::uint32 index = 0)  {return FindRecordItem<tessel::int8> (m, key, index, tessel::B_INT8_TYPE,  def);}
inline tessel::int16 FindRecordInt16(const tessel::Message & m, const char * key, tessel::int16 def, tessel::uint32 index = 0) {return FindRecordItem<tessel::int16>(m, key, index, tessel::B_INT16_TYPE, def);}
inline tessel::int32 FindRecordInt32(const tessel::Message & m, const char * key, tessel::int32 def, tessel::uint32 index = 0) {return FindRecordItem<tessel::int32>(m, key, index, tessel::B_INT32_TYPE, def);}
inline tessel::int64 FindRecordInt64(const tessel::Message & m, const char * key, tessel::int64 def, tessel::uint32 index = 0) {return FindRecordItem<tessel::int64>(m, key, index, tessel::B_INT64_TYPE, def);}
inline bool          FindRecordBool (const tessel::Message & m, const char * key, bool def, tessel::uint32 index = 0)          {return FindRecordItem<bool>         (m, key, index, tessel::B_BOOL_TYPE,  def);}
inline float         FindRecordFloat(const tessel::Message & m, const char * key, float def, tessel::uint32 index = 0)         {return FindRecordItem<float>        (m, key, index, tessel::B_FLOAT_TYPE, def);}

// The text item, or the empty text.
inline tessel::String FindRecordString(const tessel::Message & m, const char * key, tessel::uint32 index = 0)
{
   const tessel::String * s = nullptr;
   return (m.FindString(key, index, &s).IsOK()) ? *s : tessel::String();
}

} // namespace vexa

#endif
