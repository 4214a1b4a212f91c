#ifndef VEXA_DB_AUTOSELECTSTATE_H
#define VEXA_DB_AUTOSELECTSTATE_H

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointAddress.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/IndexRangeSet.h"

namespace vexa {

// What-code of the message that tells a client which channels to select when
// a subcue is recalled.
enum : tessel::uint32 {CUEMIXER_COMMAND_SETAUTOSELECTS = 0x76787443};  // 'vxtC'

// Archive fields of the auto-selects (also the fields of the recall message).
#define AUTO_SELECT_KEY_ADDRESSES "a_n"
#define AUTO_SELECT_KEY_RANGES    "v"

// Orders addresses token by token as signed 16-bit numbers (the plain order
// of archives, tables and reports): negative, 0 or positive.
int CompareAddressTokens(const ControlPointAddress & a, const ControlPointAddress & b);

typedef tessel::Hashtable<ControlPointAddress, IndexRangeSetRef> AutoSelectTable;

// The channels a subcue selects when it is recalled: per channel kind (an
// address of category tokens) the selected indices; an empty range set
// stands for every index of the kind.
class AutoSelectState
{
public:
   AutoSelectState() {/* empty */}
   virtual ~AutoSelectState() {/* empty */}

   // Replaces the table from "a_n" and "v"; always succeeds.
   tessel::status_t SetFromArchive(const tessel::Message & archive);

   // Adds "a_n" and "v" in ascending address order; nothing when empty.
   tessel::status_t SaveToArchive(tessel::Message & archive) const;

   // Independent of the table's order.
   tessel::uint32 CalculateChecksum() const;

   // "Input 1-8; Output 3,5": entries that stand for all indices are left out.
   tessel::String SaveAutoSelectsToString() const;

   // Replaces the table from the text form; tokens that name no category
   // address with indices are ignored.
   void SetAutoSelectsFromString(const tessel::String & text);

   // The 'vxtC' recall message (what-code 0 and no fields when empty),
   // compressed when (deflate); a null reference on failure.
   tessel::MessageRef GenerateRecallAutoSelectsMessage(bool deflate) const;

   AutoSelectTable & GetAutoSelects() {return _autoSelects;}
   const AutoSelectTable & GetAutoSelects() const {return _autoSelects;}

protected:
   AutoSelectTable _autoSelects;
};

// The "Select" parameters that single index mappings name: for each mapping
// A -> R, the set A Select R. A null reference on failure.
ControlPointAddressSetRef GetAddressSetFromSingleMappings(const tessel::Hashtable<ControlPointAddress, IndexRangeSet> & mappings);
ControlPointAddressSetRef GetAddressSetFromSingleMappings(const tessel::Hashtable<ControlPointAddress, IndexRangeSetRef> & mappings);

} // end namespace vexa

#endif
