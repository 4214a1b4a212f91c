#ifndef VEXA_DB_VEXASUBCUETYPE_H
#define VEXA_DB_VEXASUBCUETYPE_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/IndexRangeSet.h"
#include "vexa/db/VexaDBObject.h"

namespace vexa {

#define VEXA_SUBCUE_TYPE_HEADER_KEY_CATEGORY      "sth_cat"
#define VEXA_SUBCUE_TYPE_HEADER_KEY_DISPLAY_ORDER "sth_dow"

#define VEXA_SUBCUE_TYPE_DATA_KEY_PARAMETER_SETS  "cps_ps"
#define VEXA_SUBCUE_TYPE_DATA_KEY_SELECTORS       "cps_cs"

#define VEXA_SELECTOR_STATE_KEY_ID      "sss_id"
#define VEXA_SELECTOR_STATE_KEY_MANUAL  "sss_man"
#define VEXA_SELECTOR_STATE_KEY_IN_USE  "sss_iuh"

// True for the subcue types a capture can produce: 0 (mixer parameters) and
// 3 (playback deck).
bool IsCapturableSubcueType(tessel::uint32 subcueType);

// The saved state of one channel selector of the capture window: the chosen
// channel set, the typed index ranges, and whether the selector was shown.
class SelectorSavedState
{
public:
   SelectorSavedState() : _selectedID(-1), _inUse(false) {/* empty */}

   tessel::status_t SaveToArchive(tessel::Message & archive) const;
   tessel::status_t SetFromArchive(const tessel::Message & archive);

   // Selected ID + the packed manual ranges + 1 when in use.
   tessel::uint32 CalculateChecksum() const;

   // Equal selected IDs and manual ranges; the in-use flag is not compared.
   bool operator==(const SelectorSavedState & rhs) const {return (_selectedID == rhs._selectedID) && (_manualRanges == rhs._manualRanges);}
   bool operator!=(const SelectorSavedState & rhs) const {return !(*this == rhs);}

   tessel::int32 GetSelectedID() const {return _selectedID;}
   void SetSelectedID(tessel::int32 id) {_selectedID = id;}
   const IndexRangeSet & GetManualRanges() const {return _manualRanges;}
   IndexRangeSet & GetManualRanges() {return _manualRanges;}
   bool IsInUse() const {return _inUse;}
   void SetInUse(bool b) {_inUse = b;}

private:
   tessel::int32 _selectedID;
   IndexRangeSet _manualRanges;
   bool _inUse;
};

// The header of a subcue type ('dboq'), at "default/stypes/<id>": a named
// capture preset with a category and a display order.
class VexaSubcueTypeHeader : public VexaDBObject
{
public:
   VexaSubcueTypeHeader() : _displayOrder(0.0f) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_HEADER;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return true;}
   // Display orders compare as floats, so a NaN order is never equal.
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual tessel::String ToString() const override;
   virtual tessel::String ToReportString() const override;
   virtual const char * GetClassName() const override {return "VexaSubcueTypeHeader";}

   const tessel::String & GetCategory() const {return _category;}
   void SetCategory(const tessel::String & c) {_category = c;}
   float GetDisplayOrder() const {return _displayOrder;}
   void SetDisplayOrder(float d) {_displayOrder = d;}

private:
   tessel::String _category;
   float _displayOrder;
};

// The data of a subcue type ('dbor'), the child "stdata" of its header: the
// parameter sets it captures and the saved state of each channel selector,
// keyed by the address that names the selector.
class VexaSubcueTypeData : public VexaDBObject
{
public:
   VexaSubcueTypeData() {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   // A selector entry whose name is not an address, or whose state cannot be
   // read, is skipped: one bad selector never fails the restore.
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_DATA;}
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual bool KeepsAttribution() const override {return false;}
   virtual bool IsEqualTo(const VexaDBObject & rhs) const override;
   virtual const char * GetClassName() const override {return "VexaSubcueTypeData";}

   const tessel::Queue<tessel::int32> & GetParameterSets() const {return _parameterSets;}
   tessel::Queue<tessel::int32> & GetParameterSets() {return _parameterSets;}
   const tessel::Hashtable<ControlPointAddress, SelectorSavedState> & GetSelectorStates() const {return _selectorStates;}
   tessel::Hashtable<ControlPointAddress, SelectorSavedState> & GetSelectorStates() {return _selectorStates;}

private:
   tessel::Queue<tessel::int32> _parameterSets;
   tessel::Hashtable<ControlPointAddress, SelectorSavedState> _selectorStates;
};

} // namespace vexa

#endif
