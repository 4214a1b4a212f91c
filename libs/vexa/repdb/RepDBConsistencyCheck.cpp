// Where a junior's copy of a database differed from the senior's: the local
// copy is saved into a message tree and walked side by side with the
// senior's complete copy, logging each difference with the path of the node
// where it was found. Only logs, bounded by a limit (the daemons use 10), so
// that a badly diverged copy cannot flood the log.

#include <stdio.h>
#include <string.h>
#include <math.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/Diagnostics.h"
#include "tessel/util/Point.h"
#include "tessel/util/Rect.h"
#include "vexa/repdb/RepDBPeer.h"

using namespace tessel;

namespace vexa {

static String ChildPath(const String & path, const String & fieldName, uint32 index)
{
   String ret = path + "/" + fieldName;
   if (index > 0) ret += String("(@%1)").Arg(index);
   return ret;
}

static const char * TypeNameFor(uint32 type)
{
   switch (type)
   {
      case B_BOOL_TYPE:   return "bool";
      case B_INT8_TYPE:   return "int8";
      case B_INT16_TYPE:  return "int16";
      case B_INT32_TYPE:  return "int32";
      case B_INT64_TYPE:  return "int64";
      case B_FLOAT_TYPE:  return "float";
      case B_DOUBLE_TYPE: return "double";
      case B_POINT_TYPE:  return "Point";
      case B_RECT_TYPE:   return "Rect";
      case B_STRING_TYPE: return "String";
      default:            return "Data Item";
   }
}

// Reads item (index) of field (name) in (type): its value text, and a key
// that is equal for equal values (NaN never equals: the key is then unique).
static bool ReadItem(const Message & m, const String & name, uint32 type, uint32 index, String & retText, String & retKey)
{
   static uint32 _nanCounter = 0;
   auto floatKey = [](double v) {return isnan(v) ? String("nan#%1").Arg(++_nanCounter) : String("%1").Arg(v, "%.17g");};
   switch (type)
   {
      case B_BOOL_TYPE:   {bool v;   if (m.FindBool(name, index, v).IsError()) return false;  retText = v ? "true" : "false"; retKey = retText; return true;}
      case B_INT8_TYPE:   {int8 v;   if (m.FindInt8(name, index, v).IsError()) return false;  retText = String("%1").Arg((int32) v); retKey = retText; return true;}
      case B_INT16_TYPE:  {int16 v;  if (m.FindInt16(name, index, v).IsError()) return false; retText = String("%1").Arg((int32) v); retKey = retText; return true;}
      case B_INT32_TYPE:  {int32 v;  if (m.FindInt32(name, index, v).IsError()) return false; retText = String("%1").Arg(v); retKey = retText; return true;}
      case B_INT64_TYPE:  {int64 v;  if (m.FindInt64(name, index, v).IsError()) return false; retText = String("%1").Arg(v); retKey = retText; return true;}
      case B_FLOAT_TYPE:  {float v;  if (m.FindFloat(name, index, v).IsError()) return false; retText = String("%1").Arg(v); retKey = floatKey(v); return true;}
      case B_DOUBLE_TYPE: {double v; if (m.FindDouble(name, index, v).IsError()) return false; retText = String("%1").Arg(v, (uint32) 0); retKey = floatKey(v); return true;}
      case B_POINT_TYPE:
      {
         Point p;
         if (m.FindPoint(name, index, p).IsError()) return false;
         char buf[128];
         snprintf(buf, sizeof(buf), "%f,%f", p.x(), p.y());
         retText = buf;
         retKey = floatKey(p.x()) + "," + floatKey(p.y());
         return true;
      }
      case B_RECT_TYPE:
      {
         Rect r;
         if (m.FindRect(name, index, r).IsError()) return false;
         char buf[256];
         snprintf(buf, sizeof(buf), "%f,%f,%f,%f", r.left(), r.top(), r.right(), r.bottom());
         retText = buf;
         retKey = floatKey(r.left()) + "," + floatKey(r.top()) + "," + floatKey(r.right()) + "," + floatKey(r.bottom());
         return true;
      }
      case B_STRING_TYPE: {if (m.FindString(name, index, retText).IsError()) return false; retKey = retText; return true;}
      default:
      {
         const void * data;
         uint32 numBytes = 0;
         if (m.FindData(name, type, index, &data, &numBytes).IsError()) return false;
         retText = String("%1 bytes: ").Arg(numBytes) + HexBytesToString(static_cast<const uint8 *>(data), (numBytes > 10) ? 10 : numBytes);
         if (numBytes > 10) retText += "...";
         retKey = String("%1:").Arg(numBytes) + HexBytesToString(static_cast<const uint8 *>(data), numBytes);
         return true;
      }
   }
}

// Compares one item; a difference (or a read that fails) is reported and
// takes one from (remaining).
static void CompareDataItems(const String & dbName, const Message & senior, const Message & junior, const String & path, const String & fieldName, uint32 type, uint32 index, uint32 & remaining)
{
   String seniorText, seniorKey, juniorText, juniorKey;
   const bool sOK = ReadItem(senior, fieldName, type, index, seniorText, seniorKey);
   const bool jOK = ReadItem(junior, fieldName, type, index, juniorText, juniorKey);
   if ((sOK) && (jOK) && (seniorKey == juniorKey)) return;
   const char * typeName = TypeNameFor(type);
   LogTime(TESSEL_LOG_ERROR, "DBCheck(%s):  Junior %s (%s) didn't match senior %s (%s) at [%s] (type=%u)!\n", dbName.Cstr(), typeName, juniorText.Cstr(), typeName, seniorText.Cstr(), ChildPath(path, fieldName, index).Cstr(), type);
   if (remaining > 0) remaining--;
}

static void LogLimitReached() {LogTime(TESSEL_LOG_ERROR, "Maximum-differences-result limit reached, ending check.\n");}

void RepDBPeer::DefaultLogDiffs(const String & dbName, const Message & seniorDB, uint32 maxDiffs) const
{
   MessageRef junior = GetMessageFromPool(0);
   if ((!junior) || (SaveLocalDatabaseToMessage(dbName, junior).IsError()) || (!junior))
   {
      LogTime(TESSEL_LOG_ERROR, "DBCheck(%s): Error saving junior database, can't compare it with senior database!\n", dbName.Cstr());
      return;
   }
   uint32 remaining = maxDiffs, visited = 0;
   DefaultLogDiffsAux(dbName, String(), seniorDB, *junior, remaining, visited);
   LogTime(TESSEL_LOG_INFO, "DBCheck(%s):  Checked %u message-nodes, %u inconsistencies detected.\n", dbName.Cstr(), visited, maxDiffs - remaining);
}

void RepDBPeer::DefaultLogDiffsAux(const String & dbName, const String & path, const Message & senior, const Message & junior, uint32 & remaining, uint32 & visited) const
{
   visited++;
   if (remaining == 0) return;

   for (MessageFieldNameIterator iter(senior, B_MESSAGE_TYPE); iter.HasData(); iter++)
   {
      const String & fieldName = iter.GetFieldName();
      MessageRef s;
      for (uint32 i = 0; senior.FindMessage(fieldName, i, s).IsOK(); i++)
      {
         const String child = ChildPath(path, fieldName, i);
         MessageRef j;
         bool ownReport = false;
         if ((junior.FindMessage(fieldName, i, j).IsError()) || (!j))
         {
            LogTime(TESSEL_LOG_ERROR, "DBCheck(%s):  Junior DB had no matching message for Senior DB at [%s]!\n", dbName.Cstr(), child.Cstr());
            remaining--;
            ownReport = true;
         }
         else if (s) DefaultLogDiffsAux(dbName, child, *s, *j, remaining, visited);
         if (remaining == 0)
         {
            if (ownReport) LogLimitReached();
            return;
         }
      }
   }

   for (MessageFieldNameIterator iter(senior); iter.HasData(); iter++)
   {
      const String & fieldName = iter.GetFieldName();
      uint32 sType = 0, sCount = 0;
      (void) senior.GetInfo(fieldName, &sType, &sCount);
      if (sType == B_MESSAGE_TYPE) continue;

      const String fieldPath = path + "/" + fieldName;
      uint32 jType = 0, jCount = 0;
      bool ownReport = false;
      if (junior.GetInfo(fieldName, &jType, &jCount).IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "DBCheck(%s):  Junior DB had no field matching the Senior DB's field at [%s]!\n", dbName.Cstr(), fieldPath.Cstr());
         remaining--;
         ownReport = true;
      }
      else if (jType != sType)
      {
         LogTime(TESSEL_LOG_ERROR, "DBCheck(%s):  Senior field type [%u] didn't match junior field type [%u] (counts=%u,%u) at [%s]!\n", dbName.Cstr(), sType, jType, sCount, jCount, fieldPath.Cstr());
         remaining--;
         ownReport = true;
      }
      else
      {
         if (jCount < sCount)
         {
            LogTime(TESSEL_LOG_ERROR, "DBCheck(%s):  Senior field count [%u] didn't match junior field count [%u] (type=%u) at [%s]!\n", dbName.Cstr(), sCount, jCount, sType, fieldPath.Cstr());
            remaining--;
            ownReport = true;
         }
         const uint32 both = (jCount < sCount) ? jCount : sCount;
         for (uint32 i = 0; (i < both) && (remaining > 0); i++) CompareDataItems(dbName, senior, junior, path, fieldName, sType, i, remaining);
      }
      if (remaining == 0)
      {
         if (ownReport) LogLimitReached();
         return;
      }
   }

   for (MessageFieldNameIterator iter(junior); iter.HasData(); iter++)
   {
      const String & fieldName = iter.GetFieldName();
      uint32 jCount = 0, sCount = 0;
      (void) junior.GetInfo(fieldName, nullptr, &jCount);
      (void) senior.GetInfo(fieldName, nullptr, &sCount);
      if (sCount < jCount)
      {
         LogTime(TESSEL_LOG_ERROR, "DBCheck(%s):  Senior DB had no matching items for Junior DB at [%s]! (seniorLen=%u, juniorLen=%u)\n", dbName.Cstr(), (path + "/" + fieldName).Cstr(), sCount, jCount);
         remaining--;
         if (remaining == 0)
         {
            LogLimitReached();
            return;
         }
      }
   }
}

} // namespace vexa
