#ifndef VEXA_DB_DBOBJECTTYPECODES_H
#define VEXA_DB_DBOBJECTTYPECODES_H

#include "tessel/util/TesselSupport.h"

namespace vexa {

// The type codes of the project-database records: the what-code of each
// record's archive, as stored in project files and in the database's nodes.
// 'dboa', 'dbon', 'dbou' and 'dbov' are not used.
enum : tessel::uint32
{
   VEXA_DBOBJECT_TYPE_CUE_LIST               = 0x64626F62,  // 'dbob'
   VEXA_DBOBJECT_TYPE_CUE_ENTRY              = 0x64626F63,  // 'dboc'
   VEXA_DBOBJECT_TYPE_CUE                    = 0x64626F64,  // 'dbod'
   VEXA_DBOBJECT_TYPE_SUBCUE_HEADER          = 0x64626F65,  // 'dboe'
   VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY           = 0x64626F66,  // 'dbof'
   VEXA_DBOBJECT_TYPE_VOXFIELD               = 0x64626F67,  // 'dbog'
   VEXA_DBOBJECT_TYPE_SPACE_NODE             = 0x64626F68,  // 'dboh'
   VEXA_DBOBJECT_TYPE_TRISET                 = 0x64626F69,  // 'dboi'
   VEXA_DBOBJECT_TYPE_TRAJECTORY             = 0x64626F6A,  // 'dboj'
   VEXA_DBOBJECT_TYPE_TRAJECTORY_NODE        = 0x64626F6B,  // 'dbok'
   VEXA_DBOBJECT_TYPE_PARAMETER_SET          = 0x64626F6C,  // 'dbol'
   VEXA_DBOBJECT_TYPE_CHANNEL_SET            = 0x64626F6D,  // 'dbom'
   VEXA_DBOBJECT_TYPE_SPACE_LINK             = 0x64626F6F,  // 'dboo'
   VEXA_DBOBJECT_TYPE_STUB                   = 0x64626F70,  // 'dbop': the standard window's stub record
   VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_HEADER     = 0x64626F71,  // 'dboq'
   VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_DATA       = 0x64626F72,  // 'dbor'
   VEXA_DBOBJECT_TYPE_LOG_ENTRY              = 0x64626F73,  // 'dbos'
   VEXA_DBOBJECT_TYPE_KEY_MAPPING            = 0x64626F74,  // 'dbot'
   VEXA_DBOBJECT_TYPE_DRIVE_INFO             = 0x64626F77,  // 'dbow'
   VEXA_DBOBJECT_TYPE_SPACE_PIC              = 0x64626F78,  // 'dbox'
   VEXA_DBOBJECT_TYPE_SUPPORT_FILE_HEADER    = 0x64626F79,  // 'dboy'
   VEXA_DBOBJECT_TYPE_ACCESS_POLICY_HEADER   = 0x64626F7A,  // 'dboz'
   VEXA_DBOBJECT_TYPE_ACCESS_POLICY_DATA     = 0x64626F7B,  // 'dbo{'
   VEXA_DBOBJECT_TYPE_CHAT_ENTRY             = 0x64626F7C,  // 'dbo|'
   VEXA_DBOBJECT_TYPE_KALVEX_CONFIG          = 0x64626F7D,  // 'dbo}'
   VEXA_DBOBJECT_TYPE_KALVEX_VENUE           = 0x64626F7E,  // 'dbo~'
   VEXA_DBOBJECT_TYPE_KALVEX_MODULE          = 0x64626F7F,
   VEXA_DBOBJECT_TYPE_KALVEX_IO_POINT        = 0x64626F80,
   VEXA_DBOBJECT_TYPE_MARKUP                 = 0x64626F81,
   VEXA_DBOBJECT_TYPE_KALVEX_ALIAS           = 0x64626F82,
   VEXA_DBOBJECT_TYPE_KALVEX_AVB_CHANNEL     = 0x64626F83,
   VEXA_DBOBJECT_TYPE_KALVEX_EVENT_TRIGGER   = 0x64626F84,
};

} // namespace vexa

#endif
