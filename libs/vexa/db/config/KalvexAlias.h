#ifndef VEXA_DB_CONFIG_KALVEXALIAS_H
#define VEXA_DB_CONFIG_KALVEXALIAS_H

// The IP alias record of a venue: a name (the record's name) that stands for
// an ordered list of values (addresses, host or client names, wildcard
// patterns or the names of other aliases). The alias resolver follows these
// records; the configuration window edits the list as one comma-separated
// text. An alias is enabled while its permission bit VEXA_PERMISSION_ENABLED is set.

#include "tessel/util/Queue.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

class KalvexAlias : public VexaDBObject
{
public:
   KalvexAlias() {/* empty */}

   // Base fields, then one "gal_v" string per value.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // Base fields, then the "gal_v" values in order (the list is cleared first).
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KALVEX_ALIAS;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "KalvexAlias";}

   const tessel::Queue<tessel::String> & GetValues() const {return _values;}
   tessel::Queue<tessel::String> & GetValues() {return _values;}
   void SetValues(const tessel::Queue<tessel::String> & values) {_values = values;}

   // The name, "/", the values text: equal likenesses count as one in reports.
   tessel::String GetLikeness() const;

   // Entries trimmed, empty ones left out, joined by ", ".
   static tessel::String GetAliasValuesString(const tessel::Queue<tessel::String> & values);

   // The text split at commas, pieces trimmed, empty pieces left out.
   static tessel::Queue<tessel::String> GetAliasValuesFromString(const tessel::String & text);

   // -1, 0 or 1: entry by entry (strcmp order), then the shorter list first.
   static int CompareAliasValues(const tessel::Queue<tessel::String> & a, const tessel::Queue<tessel::String> & b);

private:
   tessel::Queue<tessel::String> _values;
};

typedef tessel::Ref<KalvexAlias> KalvexAliasRef;

} // namespace vexa

#endif
