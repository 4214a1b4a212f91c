#ifndef VEXA_DB_CONFIG_KALVEXEVENTTRIGGER_H
#define VEXA_DB_CONFIG_KALVEXEVENTTRIGGER_H

// An event trigger of the system configuration: the text command to run when
// an event matches one of its patterns, a category and a debounce time
// (stored in microseconds, shown in milliseconds).

#include "tessel/util/Queue.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

class KalvexEventTrigger : public VexaDBObject
{
public:
   KalvexEventTrigger() : _debounceMicros(0) {/* empty */}

   // Base fields, one "et_p" per pattern, then "et_cmd", "et_cat" and
   // "et_dbp" unless empty or 0.
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_KALVEX_EVENT_TRIGGER;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "KalvexEventTrigger";}

   const tessel::Queue<tessel::String> & GetPatterns() const {return _patterns;}
   tessel::Queue<tessel::String> & GetPatterns() {return _patterns;}
   void SetPatterns(const tessel::Queue<tessel::String> & patterns) {_patterns = patterns;}
   const tessel::String & GetCommand() const {return _command;}
   void SetCommand(const tessel::String & command) {_command = command;}
   const tessel::String & GetCategory() const {return _category;}
   void SetCategory(const tessel::String & category) {_category = category;}
   tessel::int64 GetDebounceMicros() const {return _debounceMicros;}
   void SetDebounceMicros(tessel::int64 micros) {_debounceMicros = micros;}

   // Name, patterns, command, category and debounce time.
   tessel::String GetLikeness() const;

   // As the alias value texts: trimmed, empty ones left out, joined by ", ".
   static tessel::String GetPatternsString(const tessel::Queue<tessel::String> & patterns);
   static tessel::Queue<tessel::String> GetPatternsFromString(const tessel::String & text);

   // As the alias comparison, with runs of digits compared by value.
   static int ComparePatterns(const tessel::Queue<tessel::String> & a, const tessel::Queue<tessel::String> & b);

private:
   tessel::Queue<tessel::String> _patterns;
   tessel::String _command;
   tessel::String _category;
   tessel::int64 _debounceMicros;
};

typedef tessel::Ref<KalvexEventTrigger> KalvexEventTriggerRef;

} // namespace vexa

#endif
