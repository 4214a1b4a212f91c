#include "vexa/repdb/HeartbeatInfo.h"

#include "tessel/syslog/SysLog.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "vexa/util/ReleaseVersion.h"

using namespace tessel;

namespace vexa {

namespace {

void Put16(uint8 * & p, uint16 v) {p[0] = (uint8)v; p[1] = (uint8)(v >> 8); p += 2;}
void Put32(uint8 * & p, uint32 v) {for (int i = 0; i < 4; i++) *p++ = (uint8)(v >> (8 * i));}
void Put64(uint8 * & p, uint64 v) {for (int i = 0; i < 8; i++) *p++ = (uint8)(v >> (8 * i));}
void PutString(uint8 * & p, const String & s) {memcpy(p, s.Cstr(), s.Length() + 1); p += s.Length() + 1;}

uint16 Get16(const uint8 * p) {return (uint16)(p[0] | (p[1] << 8));}
uint32 Get32(const uint8 * p) {uint32 v = 0; for (int i = 3; i >= 0; i--) v = (v << 8) | p[i]; return v;}
uint64 Get64(const uint8 * p) {uint64 v = 0; for (int i = 7; i >= 0; i--) v = (v << 8) | p[i]; return v;}

uint32 Hash64(uint64 v)
{
   uint8 b[8];
   uint8 * p = b;
   Put64(p, v);
   return CalculateHashCode(b, sizeof(b), 0);
}

uint32 HashString(const String & s) {return CalculateHashCode(s.Cstr(), s.Length(), 0);}

// Reads a string that ends at its NUL or at the end of the data; returns
// the offset just past the NUL.
uint32 ReadString(const uint8 * buffer, uint32 size, uint32 offset, String & out)
{
   if (offset >= size) return offset;
   const uint8 * start = buffer + offset;
   const uint8 * nul = static_cast<const uint8 *>(memchr(start, 0, size - offset));
   const uint32 len = nul ? (uint32)(nul - start) : (size - offset);
   (void) out.SetCstr(reinterpret_cast<const char *>(start), len);
   return offset + len + 1;
}

} // namespace

HeartbeatInfo::HeartbeatInfo()
   : _basePort(0), _unicastPort(0), _peerID(0), _processID(0), _portKey(0), _upTimeSeconds(0), _networkSyncTime(0)
   , _databaseValid(0), _moduleType(0), _releaseVersion(0), _primaryMAC(0), _expirationTime(0)
{
   // empty
}

HeartbeatInfo::HeartbeatInfo(uint16 basePort, uint16 unicastPort, uint32 peerID, uint32 processID, uint32 portKey, uint32 moduleType, uint64 releaseVersion, uint64 primaryMAC, const String & systemName, const String & moduleName, const String & hostName)
   : _basePort(basePort), _unicastPort(unicastPort), _peerID(peerID), _processID(processID), _portKey(portKey), _upTimeSeconds(0), _networkSyncTime(0)
   , _databaseValid(0), _moduleType(moduleType), _releaseVersion(releaseVersion), _primaryMAC(primaryMAC)
   , _systemName(systemName), _moduleName(moduleName), _hostName(hostName), _expirationTime(0)
{
   // empty
}

uint32 HeartbeatInfo::FlattenedSize() const
{
   return HEARTBEAT_INFO_MIN_FLATTENED_SIZE + _systemName.Length() + _moduleName.Length() + _hostName.Length() + 4 * _peerOrder.GetNumItems();
}

void HeartbeatInfo::Flatten(uint8 * buffer) const
{
   uint8 * p = buffer;
   Put32(p, CalculateChecksum());
   Put16(p, _basePort);
   Put16(p, _unicastPort);
   Put32(p, _peerID);
   Put32(p, _processID);
   Put32(p, _portKey);
   Put32(p, _upTimeSeconds);
   Put64(p, _networkSyncTime);
   Put32(p, _databaseValid);
   Put32(p, _moduleType);
   Put64(p, _releaseVersion);
   Put64(p, _primaryMAC);
   PutString(p, _systemName);
   PutString(p, _moduleName);
   PutString(p, _hostName);
   for (uint32 i = 0; i < _peerOrder.GetNumItems(); i++) Put32(p, _peerOrder[i]);
}

status_t HeartbeatInfo::Unflatten(const uint8 * buffer, uint32 size)
{
   _systemName.Clear();
   _moduleName.Clear();
   _hostName.Clear();
   _peerOrder.Clear();
   if (size < HEARTBEAT_INFO_MIN_FLATTENED_SIZE) return B_BAD_DATA;

   const uint32 receivedChecksum = Get32(buffer);
   _basePort        = Get16(buffer + 4);
   _unicastPort     = Get16(buffer + 6);
   _peerID          = Get32(buffer + 8);
   _processID       = Get32(buffer + 12);
   _portKey         = Get32(buffer + 16);
   _upTimeSeconds   = Get32(buffer + 20);
   _networkSyncTime = Get64(buffer + 24);
   _databaseValid   = Get32(buffer + 32);
   _moduleType      = Get32(buffer + 36);
   _releaseVersion  = Get64(buffer + 40);
   _primaryMAC      = Get64(buffer + 48);

   uint32 offset = ReadString(buffer, size, 56, _systemName);
   offset = ReadString(buffer, size, offset, _moduleName);
   offset = ReadString(buffer, size, offset, _hostName);
   while ((offset < size) && (size - offset >= 4))
   {
      if (_peerOrder.AddTail(Get32(buffer + offset)) == nullptr) return B_OUT_OF_MEMORY;
      offset += 4;
   }

   const uint32 computed = CalculateChecksum();
   if (computed != receivedChecksum)
   {
      LogTime(TESSEL_LOG_ERROR, "HeartbeatInfo:  Checksum mismatch!   Expected %u, received %u, Received [%s]\n", computed, receivedChecksum, ToString().Cstr());
      return B_BAD_DATA;
   }
   return B_NO_ERROR;
}

uint32 HeartbeatInfo::CalculateChecksum() const
{
   uint32 sum = _basePort;
   sum += _unicastPort;
   sum += _peerID;
   sum += _processID;
   sum += _portKey;
   sum += _upTimeSeconds;
   sum += Hash64(_networkSyncTime);
   sum += _databaseValid;
   sum += _moduleType;
   sum += Hash64(_releaseVersion);
   sum += Hash64(_primaryMAC);
   sum += HashString(_systemName);
   sum += HashString(_moduleName);
   sum += HashString(_hostName);
   for (uint32 i = 0; i < _peerOrder.GetNumItems(); i++) sum += _peerOrder[i];
   return sum;
}

bool HeartbeatInfo::IsEqualToIgnoreTransients(const HeartbeatInfo & o) const
{
   return (_basePort == o._basePort) && (_unicastPort == o._unicastPort) && (_peerID == o._peerID)
       && (_processID == o._processID) && (_portKey == o._portKey) && (_moduleType == o._moduleType)
       && (_releaseVersion == o._releaseVersion) && (_systemName == o._systemName)
       && (_moduleName == o._moduleName) && (_hostName == o._hostName);
}

String HeartbeatInfo::ToString() const
{
   const ModuleTypeInfo * mti = GetModuleTypeInfoByType(_moduleType);
   const String typeName = mti ? GetModuleTypeString(_moduleType, false) : String("???");
   char versionBuf[KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE];
   char buf[256];
   snprintf(buf, sizeof(buf), "#%s PID=%u PK=%s UT=%u DBV=%u MT=%s MAC=%llu",
            SerialNumberToString(_peerID).Cstr(), _processID, PortKeyToString(_portKey).Cstr(), _upTimeSeconds,
            _databaseValid, typeName.Cstr(), (unsigned long long) _primaryMAC);
   String ret(buf);
   ret += " V#=(";
   ret += GetKalvexReleaseVersionString(_releaseVersion, true, versionBuf);
   ret += ") BP=";
   ret += String("%1").Arg((uint32) _basePort);
   ret += " UniP=(";
   ret += String("%1").Arg((uint32) _unicastPort);
   ret += ") Sys=(";
   ret += _systemName;
   ret += ") Module=(";
   ret += _moduleName;
   ret += ") Host=(";
   ret += _hostName;
   ret += ") Loc=(";
   ret += _sourceAddress.ToString();
   ret += ")";
   return ret;
}

static ObjectPool<HeartbeatInfo> & GetHeartbeatInfoPool()
{
   static ObjectPool<HeartbeatInfo> _pool(100);
   return _pool;
}

HeartbeatInfoRef GetHeartbeatInfoFromPool()
{
   HeartbeatInfoRef ret(GetHeartbeatInfoPool().ObtainObject());
   if (!ret) TWARN_OUT_OF_MEMORY;
   return ret;
}

uint16 GetBasePortFromFlattenedHeartbeatInfo(const uint8 * buffer, uint32 size)
{
   return (size >= 6) ? Get16(buffer + 4) : 0;
}

} // namespace vexa
