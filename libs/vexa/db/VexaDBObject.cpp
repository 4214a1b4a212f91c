#include <stdio.h>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/db/DBArchiveFields.h"
#include "vexa/db/VexaDBObject.h"
#include "vexa/norm/IControlPointValueNormalizer.h"

namespace vexa {

using namespace tessel;

VexaDBObject::VexaDBObject()
   : _creationTime(0)
   , _modificationTime(0)
   , _permissionBits(VEXA_PERMISSION_ALL)
   , _useCount(0)
   , _icon(0)
{
   // empty
}

VexaDBObject::VexaDBObject(const VexaDBObject & rhs)
   : RefCountable(rhs)
   , _name(rhs._name)
   , _comment(rhs._comment)
   , _creationTime(rhs._creationTime)
   , _modificationTime(rhs._modificationTime)
   , _creatorName(rhs._creatorName)
   , _modifierName(rhs._modifierName)
   , _permissionBits(rhs._permissionBits)
   , _useCount(rhs._useCount)
   , _icon(rhs._icon)
{
   // empty
}

VexaDBObject & VexaDBObject::operator=(const VexaDBObject & rhs)
{
   _name             = rhs._name;
   _comment          = rhs._comment;
   _creationTime     = rhs._creationTime;
   _modificationTime = rhs._modificationTime;
   _creatorName      = rhs._creatorName;
   _modifierName     = rhs._modifierName;
   _permissionBits   = rhs._permissionBits;
   _useCount         = rhs._useCount;
   _icon             = rhs._icon;
   return *this;
}

VexaDBObject::~VexaDBObject()
{
   // empty
}

status_t VexaDBObject::SaveToArchive(Message & archive) const
{
   archive.what = GetTypeCode();

   if (KeepsAttribution())
   {
      if ((archive.AddInt64(VEXA_DBOBJECT_KEY_DATES, static_cast<int64>(_creationTime)).IsError())
       || (archive.AddInt64(VEXA_DBOBJECT_KEY_DATES, static_cast<int64>(_modificationTime)).IsError())
       || (archive.AddString(VEXA_DBOBJECT_KEY_NAMES, _creatorName).IsError())
       || (archive.AddString(VEXA_DBOBJECT_KEY_NAMES, _modifierName).IsError())) return B_ERROR;
   }

   status_t ret;
   if (_name.HasChars())                      ret |= archive.AddString(VEXA_DBOBJECT_KEY_NAME, _name);
   if (_comment.HasChars())                   ret |= archive.AddString(VEXA_DBOBJECT_KEY_COMMENT, _comment);
   if (_useCount != 0)                        ret |= archive.AddInt32(VEXA_DBOBJECT_KEY_USE_COUNT, static_cast<int32>(_useCount));
   if (_icon != 0)                            ret |= archive.AddInt32(VEXA_DBOBJECT_KEY_ICON, static_cast<int32>(_icon));
   if (_permissionBits != VEXA_PERMISSION_ALL) ret |= archive.AddInt32(VEXA_DBOBJECT_KEY_PERMISSIONS, static_cast<int32>(_permissionBits));
   return ret;
}

status_t VexaDBObject::SetFromArchive(const Message & archive)
{
   if ((archive.what != 0) && (AcceptsTypeCode(archive.what) == false)) return B_ERROR;

   _name           = FindRecordString(archive, VEXA_DBOBJECT_KEY_NAME);
   _comment        = FindRecordString(archive, VEXA_DBOBJECT_KEY_COMMENT);
   _icon           = static_cast<uint32>(FindRecordInt32(archive, VEXA_DBOBJECT_KEY_ICON, 0));
   _permissionBits = static_cast<uint32>(FindRecordInt32(archive, VEXA_DBOBJECT_KEY_PERMISSIONS, -1));
   _useCount       = static_cast<uint32>(FindRecordInt32(archive, VEXA_DBOBJECT_KEY_USE_COUNT, 0));
   if (KeepsAttribution())
   {
      _creationTime     = static_cast<uint64>(FindRecordInt64(archive, VEXA_DBOBJECT_KEY_DATES, 0, 0));
      _modificationTime = static_cast<uint64>(FindRecordInt64(archive, VEXA_DBOBJECT_KEY_DATES, 0, 1));
      _creatorName      = FindRecordString(archive, VEXA_DBOBJECT_KEY_NAMES, 0);
      _modifierName     = FindRecordString(archive, VEXA_DBOBJECT_KEY_NAMES, 1);
   }
   else
   {
      _creationTime = _modificationTime = 0;
      _creatorName.Clear();
      _modifierName.Clear();
   }
   return B_NO_ERROR;
}

uint32 VexaDBObject::CalculateChecksum() const
{
   uint32 ret = GetTextChecksum(_name) + GetTextChecksum(_comment) + _permissionBits + _useCount + _icon;
   if (KeepsAttribution()) ret += GetUint64Checksum(_creationTime) + GetUint64Checksum(_modificationTime) + GetTextChecksum(_creatorName) + GetTextChecksum(_modifierName);
   return ret;
}

bool VexaDBObject::IsEqualTo(const VexaDBObject & rhs) const
{
   if (GetTypeCode() != rhs.GetTypeCode()) return false;
   if (this == &rhs) return true;
   if ((_name != rhs._name) || (_comment != rhs._comment)) return false;
   if ((_icon != rhs._icon) || (_useCount != rhs._useCount) || (_permissionBits != rhs._permissionBits)) return false;
   if (KeepsAttribution())
   {
      if ((_creationTime != rhs._creationTime) || (_modificationTime != rhs._modificationTime)) return false;
      if ((_creatorName != rhs._creatorName) || (_modifierName != rhs._modifierName)) return false;
   }
   return true;
}

void VexaDBObject::SetPermissionBit(uint32 bit)
{
   if (bit < 32) _permissionBits |= (1u << bit);
}

void VexaDBObject::ClearPermissionBit(uint32 bit)
{
   if (bit < 32) _permissionBits &= ~(1u << bit);
}

String VexaDBObject::ToString() const
{
   String ret = FormatRecordText("%1: name=[%2]", {GetClassName(), SanitizeBrackets(_name)});
   if (_comment.HasChars())                    ret += FormatRecordText(" comment=[%1]", {SanitizeBrackets(_comment)});
   if (_icon != 0)                             ret += FormatRecordText(" icon=[%1]", {UnsignedText(_icon)});
   if (_permissionBits != VEXA_PERMISSION_ALL) ret += FormatRecordText(" perms=[%1]", {GetPermissionsString()});
   return ret;
}

String VexaDBObject::ToReportString() const
{
   String ret = _name.HasChars() ? _name : String("(Unnamed)");
   ret += "\n";
   if (_name.HasChars())                       ret += FormatRecordText("Name:\t%1\n", {_name});
   if (_comment.HasChars())                    ret += FormatRecordText("Comment:\t%1\n", {_comment});
   if (_icon != 0)                             ret += FormatRecordText("Icon:\t%1\n", {UnsignedText(_icon)});
   if (_creationTime != 0)                     ret += FormatRecordText("Created:\t%1\n", {GetDateAndAttributionString(false)});
   if (_modificationTime != 0)                 ret += FormatRecordText("Modified:\t%1\n", {GetDateAndAttributionString(true)});
   if (_permissionBits != VEXA_PERMISSION_ALL) ret += FormatRecordText("Flags:\t%1\n", {GetPermissionsString()});
   return ret;
}

void VexaDBObject::PrintToStream() const
{
   printf("%s\n", ToString().Cstr());
}

String VexaDBObject::GetPermissionsString() const
{
   static const char * const words[] = {"NoRead", "Locked", "Disabled", "NoDelete", "NoUnlock", "Hidden"};
   String ret;
   for (uint32 i = 0; i < TARRAYITEMS(words); i++) if ((_permissionBits & (1u << i)) == 0) ret = ret.AppendWord(words[i], " ");
   return ret;
}

String VexaDBObject::GetDateAndAttributionString(bool modified) const
{
   return modified ? vexa::GetDateAndAttributionString(_modificationTime, _modifierName) : vexa::GetDateAndAttributionString(_creationTime, _creatorName);
}

MessageRef GetDBObjectArchive(const VexaDBObject & object)
{
   MessageRef msg = GetMessageFromPool();
   if ((msg.GetObjectPointer()) && (object.SaveToArchive(*msg).IsOK())) return msg;
   return MessageRef();
}

MessageRef MakeDBObjectMessage(const Hashtable<int32, VexaDBObjectRef> & objects)
{
   if (objects.IsEmpty()) return MessageRef();

   MessageRef msg = GetMessageFromPool();
   if (msg.GetObjectPointer() == nullptr) return MessageRef();

   for (HashtableIterator<int32, VexaDBObjectRef> iter(objects); iter.HasData(); iter++)
   {
      const VexaDBObject * obj = iter.GetValue().GetObjectPointer();
      if (obj == nullptr) return MessageRef();
      msg->what = obj->GetTypeCode();
      if (msg->AddInt32(VEXA_DRAG_KEY_KEYS, iter.GetKey()).IsError()) return MessageRef();
      if (msg->AddMessage(VEXA_DRAG_KEY_OBJECTS, GetDBObjectArchive(*obj)).IsError()) return MessageRef();
   }
   return msg;
}

status_t AddDBObjectDescription(Message & msg, const String & singular, const String & plural)
{
   return msg.AddString(VEXA_DRAG_KEY_DESCRIPTION, (msg.GetNumValuesInName(VEXA_DRAG_KEY_OBJECTS) == 1) ? singular : plural);
}

status_t ParseDBObjectDescription(const Message & msg, String & out)
{
   return msg.FindString(VEXA_DRAG_KEY_DESCRIPTION, 0, out);
}

status_t ParseDBObjectMessage(const Message & msg, Hashtable<int32, MessageRef> & out)
{
   MessageRef archive;
   for (uint32 n = 0; msg.FindMessage(VEXA_DRAG_KEY_OBJECTS, n, archive).IsOK(); n++)
   {
      int32 key;
      if (msg.FindInt32(VEXA_DRAG_KEY_KEYS, n, key).IsError()) return B_ERROR;
      if (out.Put(key, archive).IsError()) return B_ERROR;
   }
   return B_NO_ERROR;
}

const String & GetCreateObjectMagicIDToken()
{
   static const String token("^TBD^");
   return token;
}

static const char LAST_GENERATED_ID_PREFIX[] = "%lgid=";

String GetLastGeneratedIDTokenForType(const String & typePath)
{
   String ret(LAST_GENERATED_ID_PREFIX);
   ret += typePath;
   ret += '%';
   (void) ret.Replace('/', '_');
   return ret;
}

status_t ExpandLastGeneratedIDTokens(String & s, const Hashtable<String, uint32> & lastIDs, bool inCommandBatch)
{
   const uint32 prefixLength = sizeof(LAST_GENERATED_ID_PREFIX) - 1;
   String work(s);
   while (true)
   {
      if (work.IsEmpty()) break;
      const int32 start = work.IndexOf(LAST_GENERATED_ID_PREFIX);
      if (start < 0) break;

      // The path is at least one character long, so the closing "%" is
      // looked for from the second character after the prefix on.
      const uint32 pathStart = static_cast<uint32>(start) + prefixLength;
      if (pathStart + 1 >= work.Length()) break;
      const int32 end = work.IndexOf('%', pathStart + 1);
      if (end < 0) break;

      if (inCommandBatch == false)
      {
         LogTime(TESSEL_LOG_CRITICALERROR, "ExpandLastGeneratedIDTokens:  Tried to expand [%s] outside of a command batch!\n", s.Cstr());
         return B_ERROR;
      }

      const String token = work.Substring(static_cast<uint32>(start), static_cast<uint32>(end) + 1);
      const String path  = work.Substring(pathStart, static_cast<uint32>(end)).WithReplacements('_', '/');
      const uint32 * id = lastIDs.Get(path);
      if (id == nullptr)
      {
         LogTime(TESSEL_LOG_ERROR, "ExpandLastGeneratedIDTokens:  No record was created under [%s] in this batch, cannot expand [%s]\n", path.Cstr(), token.Cstr());
         return B_ERROR;
      }

      char buf[16];
      snprintf(buf, sizeof(buf), "%u", *id);
      if (work.Replace(token, String(buf)) <= 0) return B_ERROR;
   }
   s.SwapContents(work);
   return B_NO_ERROR;
}

String SanitizeBrackets(const String & s)
{
   int32 depth = 0, lowest = 0;
   const char * p = s.Cstr();
   for (uint32 i = 0; i < s.Length(); i++)
   {
      if (p[i] == '[') depth++;
      else if (p[i] == ']') {depth--; if (depth < lowest) lowest = depth;}
   }
   if ((depth == 0) && (lowest == 0)) return s;

   const uint32 numOpen  = static_cast<uint32>(-lowest);
   const uint32 numClose = static_cast<uint32>(depth + static_cast<int32>(numOpen));
   String ret;
   if (numOpen > 0) ret = s.Prepend("[", numOpen);
               else ret = s;
   return (numClose > 0) ? ret.Append("]", numClose) : ret;
}

String GetDateAndAttributionString(uint64 time, const String & name)
{
   String ret;
   if (time != 0) ret = GetHumanReadableTimeString(time, TIME_TYPE_LOCAL);
   return ret.AppendWord(name, " by ");
}

String FormatRecordText(const char * tmpl, std::initializer_list<String> args, uint32 firstNumber)
{
   String ret;
   for (const char * p = tmpl; *p; p++)
   {
      if ((p[0] == '%') && (p[1] >= '0') && (p[1] <= '9'))
      {
         const uint32 n = static_cast<uint32>(p[1] - '0');
         if ((n >= firstNumber) && (n - firstNumber < args.size()))
         {
            ret += *(args.begin() + (n - firstNumber));
            p++;
            continue;
         }
      }
      ret += *p;
   }
   return ret;
}

String SignedText(int64 v)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "%lli", static_cast<long long>(v));
   return buf;
}

String UnsignedText(uint64 v)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(v));
   return buf;
}

String BoolText(bool v)
{
   return v ? "true" : "false";
}

String DecimalText(double v)
{
   return String("%1").Arg(v, 0, 0xFFFFFFFF);
}

uint32 GetTextChecksum(const String & s)
{
   return CalculateHashCode(s.Cstr(), s.Length(), 0);
}

uint32 GetUint64Checksum(uint64 v)
{
   uint8 bytes[8];
   for (uint32 i = 0; i < 8; i++) bytes[i] = static_cast<uint8>(v >> (8 * i));
   return CalculateHashCode(bytes, sizeof(bytes), 0);
}

uint32 GetFloatChecksum(float f)
{
   return GetNormalizerFloatChecksum(f);
}

uint32 GetPointChecksum(const Point & p)
{
   return GetFloatChecksum(p.x()) + 3 * GetFloatChecksum(p.y());
}

uint32 GetRectChecksum(const Rect & r)
{
   return GetFloatChecksum(r.left()) + 3 * GetFloatChecksum(r.top()) + 5 * GetFloatChecksum(r.right()) + 7 * GetFloatChecksum(r.bottom());
}

} // namespace vexa
