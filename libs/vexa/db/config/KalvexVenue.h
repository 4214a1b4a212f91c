#ifndef VEXA_DB_CONFIG_KALVEXVENUE_H
#define VEXA_DB_CONFIG_KALVEXVENUE_H

// The venue-dependent settings of a system: its IP address, the numbers of
// cue-list players, buses, assigns and VGroups, and the AVB bits (any
// non-zero value enables failover on the module network). The stored venue
// checksum identifies the settings; it takes no part in equality.

#include "vexa/db/VexaDBObject.h"

namespace vexa {

class KalvexVenue : public VexaDBObject
{
public:
   KalvexVenue();

   // Base fields, then each own field unless it holds its archive default.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KALVEX_VENUE;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "KalvexVenue";}

   const tessel::String & GetSystemIP() const {return _systemIP;}
   void SetSystemIP(const tessel::String & ip) {_systemIP = ip;}
   tessel::uint16 GetNumCueListPlayers() const {return _numCueListPlayers;}
   void SetNumCueListPlayers(tessel::uint16 n) {_numCueListPlayers = n;}
   tessel::uint16 GetNumBuses() const {return _numBuses;}
   void SetNumBuses(tessel::uint16 n) {_numBuses = n;}
   tessel::uint16 GetNumAssigns() const {return _numAssigns;}
   void SetNumAssigns(tessel::uint16 n) {_numAssigns = n;}
   tessel::uint16 GetNumVGroups() const {return _numVGroups;}
   void SetNumVGroups(tessel::uint16 n) {_numVGroups = n;}
   tessel::uint32 GetAVBBits() const {return _avbBits;}
   void SetAVBBits(tessel::uint32 bits) {_avbBits = bits;}
   tessel::uint64 GetVenueChecksum() const {return _venueChecksum;}
   void SetVenueChecksum(tessel::uint64 c) {_venueChecksum = c;}

   // 32 players, 32 buses, 16 assigns, 32 VGroups, no system IP, AVB bits 1,
   // and the venue checksum of these; the base fields stay.
   void SetToFactoryDefaults();

   // The 64-bit hash of the system IP plus the four counts and the AVB bits.
   tessel::uint64 CalculateKalvexVenueChecksum() const;

private:
   tessel::String _systemIP;
   tessel::uint16 _numCueListPlayers;
   tessel::uint16 _numBuses;
   tessel::uint16 _numAssigns;
   tessel::uint16 _numVGroups;
   tessel::uint32 _avbBits;
   tessel::uint64 _venueChecksum;
};

typedef tessel::Ref<KalvexVenue> KalvexVenueRef;

} // namespace vexa

#endif
