#include "vexa/db/config/KalvexVenue.h"

#include "tessel/util/HashFunctions.h"
#include "vexa/db/DBArchiveFields.h"

namespace vexa {

using namespace tessel;

static const char * const KALVEX_VENUE_KEY_SYSTEM_IP   = "gv_sip";
static const char * const KALVEX_VENUE_KEY_PLAYERS     = "gv_nclp";
static const char * const KALVEX_VENUE_KEY_BUSES       = "gv_nb";
static const char * const KALVEX_VENUE_KEY_ASSIGNS     = "gv_na";
static const char * const KALVEX_VENUE_KEY_VGROUPS     = "gv_nv";
static const char * const KALVEX_VENUE_KEY_AVB_BITS    = "gv_afb";
static const char * const KALVEX_VENUE_KEY_CHECKSUM    = "gv_vc";

KalvexVenue :: KalvexVenue()
   : _numCueListPlayers(0)
   , _numBuses(0)
   , _numAssigns(0)
   , _numVGroups(0)
   , _avbBits(1)
   , _venueChecksum(0)
{
   // empty
}

status_t KalvexVenue :: SaveToArchive(Message & archive) const
{
   if (VexaDBObject::SaveToArchive(archive).IsError()) return B_ERROR;
   status_t ret;
   if (_systemIP.HasChars())     ret |= archive.AddString(KALVEX_VENUE_KEY_SYSTEM_IP, _systemIP);
   if (_numCueListPlayers != 0)  ret |= archive.AddInt16(KALVEX_VENUE_KEY_PLAYERS, (int16) _numCueListPlayers);
   if (_numBuses != 0)           ret |= archive.AddInt16(KALVEX_VENUE_KEY_BUSES, (int16) _numBuses);
   if (_numAssigns != 0)         ret |= archive.AddInt16(KALVEX_VENUE_KEY_ASSIGNS, (int16) _numAssigns);
   if (_numVGroups != 0)         ret |= archive.AddInt16(KALVEX_VENUE_KEY_VGROUPS, (int16) _numVGroups);
   if (_avbBits != 1)            ret |= archive.AddInt32(KALVEX_VENUE_KEY_AVB_BITS, (int32) _avbBits);
   if (_venueChecksum != 0)      ret |= archive.AddInt64(KALVEX_VENUE_KEY_CHECKSUM, (int64) _venueChecksum);
   return ret.IsError() ? B_ERROR : B_NO_ERROR;
}

status_t KalvexVenue :: SetFromArchive(const Message & archive)
{
   if (VexaDBObject::SetFromArchive(archive).IsError()) return B_ERROR;
   _systemIP          = FindRecordString(archive, KALVEX_VENUE_KEY_SYSTEM_IP);
   _numCueListPlayers = (uint16) FindRecordInt16(archive, KALVEX_VENUE_KEY_PLAYERS, 0);
   _numBuses          = (uint16) FindRecordInt16(archive, KALVEX_VENUE_KEY_BUSES, 0);
   _numAssigns        = (uint16) FindRecordInt16(archive, KALVEX_VENUE_KEY_ASSIGNS, 0);
   _numVGroups        = (uint16) FindRecordInt16(archive, KALVEX_VENUE_KEY_VGROUPS, 0);
   _avbBits           = (uint32) FindRecordInt32(archive, KALVEX_VENUE_KEY_AVB_BITS, 1);
   _venueChecksum     = (uint64) FindRecordInt64(archive, KALVEX_VENUE_KEY_CHECKSUM, 0);
   return B_NO_ERROR;
}

uint32 KalvexVenue :: CalculateChecksum() const
{
   return VexaDBObject::CalculateChecksum() + GetTextChecksum(_systemIP) + _numCueListPlayers + _numBuses + _numAssigns + _numVGroups + _avbBits + GetUint64Checksum(_venueChecksum);
}

bool KalvexVenue :: IsEqualTo(const VexaDBObject & rhs) const
{
   const KalvexVenue * v = dynamic_cast<const KalvexVenue *>(&rhs);
   return (v)&&(VexaDBObject::IsEqualTo(rhs))&&(_systemIP == v->_systemIP)&&(_numCueListPlayers == v->_numCueListPlayers)
       &&(_numBuses == v->_numBuses)&&(_numAssigns == v->_numAssigns)&&(_numVGroups == v->_numVGroups)&&(_avbBits == v->_avbBits);
}

String KalvexVenue :: ToString() const
{
   return VexaDBObject::ToString() + FormatRecordText(" systemIP=[%1] clp=[%2] buses=[%3] assigns=[%4] vgroups=[%5] vchk=[%6] avbBits=[%7]",
      {SanitizeBrackets(_systemIP), UnsignedText(_numCueListPlayers), UnsignedText(_numBuses), UnsignedText(_numAssigns),
       UnsignedText(_numVGroups), UnsignedText(_venueChecksum), UnsignedText(_avbBits)});
}

String KalvexVenue :: ToReportString() const
{
   String ret = VexaDBObject::ToReportString() + FormatRecordText("Lattix Failover:\t%1\n", {(_avbBits != 0) ? "Enabled" : "Disabled"});
   if (_systemIP.HasChars()) ret += FormatRecordText("System IP:\t%1\n", {_systemIP});
   return ret + FormatRecordText("# Players:\t%1\n# Buses:\t%2\n# Assigns:\t%3\n# VGroups:\t%4\n",
      {UnsignedText(_numCueListPlayers), UnsignedText(_numBuses), UnsignedText(_numAssigns), UnsignedText(_numVGroups)});
}

void KalvexVenue :: SetToFactoryDefaults()
{
   _numCueListPlayers = 32;
   _numBuses          = 32;
   _numAssigns        = 16;
   _numVGroups        = 32;
   _systemIP.Clear();
   _avbBits           = 1;
   _venueChecksum     = CalculateKalvexVenueChecksum();
}

uint64 KalvexVenue :: CalculateKalvexVenueChecksum() const
{
   return CalculateHashCode64(_systemIP.Cstr(), _systemIP.Length(), 0) + _numCueListPlayers + _numBuses + _numAssigns + _numVGroups + _avbBits;
}

} // namespace vexa
