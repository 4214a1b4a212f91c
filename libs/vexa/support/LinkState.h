#ifndef VEXA_SUPPORT_LINKSTATE_H
#define VEXA_SUPPORT_LINKSTATE_H

// The audio path between the two zoru dirodo slots (matrix slots 0 and 1, slot
// 1 the standby) and the five core processor slots (role slots 0-3 and the
// standby slot 4) of one system: which modules are online, bypassed, active,
// unreliable or have broken AVB connectors, and which of the ten links are cut.
//
// The job manager builds one on every recomputation, picks the best-scoring
// alternative from GetWithExclusions() and advertises it flattened (20 bytes);
// the configuration window reads it back and previews failover choices on
// private copies. It is a plain value: no allocation, copied freely, one
// thread at a time. GetWithExclusions() scores at most 18 stack copies.
//
// Slot numbers and role counts can arrive from outside (the flattened form
// read back from the database, a widget's clicks), so every operation
// range-checks them: setters ignore slots outside 0..4 and 0..1, queries
// answer false for them, and a role count is never used to index past the slots.

#include "tessel/util/Flattenable.h"
#include "tessel/util/String.h"

namespace vexa {

enum {
   LINK_NUM_KMX_SLOTS     = 2,
   LINK_NUM_KCU_SLOTS     = 5,
   LINK_NUM_KCU_ROLE_SLOTS = 4,   // slots 0-3 carry roles; slot 4 is the standby
   LINK_STANDBY_KCU_SLOT  = 4,
   LINK_STATE_TYPE_CODE   = 0x6c696e6b,   // 'link'
   LINK_STATE_FLATTENED_SIZE = 20,
};

// One module slot: six one-bit flags in one byte.
class LinkModule
{
public:
   enum {
      FLAG_ONLINE      = 1 << 0,
      FLAG_BYPASSED    = 1 << 1,
      FLAG_ACTIVE      = 1 << 2,
      FLAG_UNRELIABLE  = 1 << 3,
      FLAG_AVB_BROKEN0 = 1 << 4,
      FLAG_AVB_BROKEN1 = 1 << 5,
   };

   LinkModule() : _bits(FLAG_ONLINE) {/* empty */}

   bool IsOnline()     const {return IsSet(FLAG_ONLINE);}
   bool IsBypassed()   const {return IsSet(FLAG_BYPASSED);}
   bool IsActive()     const {return IsSet(FLAG_ACTIVE);}
   bool IsUnreliable() const {return IsSet(FLAG_UNRELIABLE);}
   bool IsAVBBroken(int connector) const {return IsSet((connector == 0) ? FLAG_AVB_BROKEN0 : FLAG_AVB_BROKEN1);}

   void SetOnline(bool b)     {SetFlag(FLAG_ONLINE, b);}
   void SetBypassed(bool b)   {SetFlag(FLAG_BYPASSED, b);}
   void SetActive(bool b)     {SetFlag(FLAG_ACTIVE, b);}
   void SetUnreliable(bool b) {SetFlag(FLAG_UNRELIABLE, b);}
   void SetAVBBroken(int connector, bool b) {SetFlag((connector == 0) ? FLAG_AVB_BROKEN0 : FLAG_AVB_BROKEN1, b);}

   // Online and not bypassed and, when (checkConnectors), with at least one
   // connector allowed by (connectorMask) that is not broken.
   bool IsAvailable(bool checkConnectors, tessel::uint32 connectorMask) const;

   tessel::uint8 GetBits() const {return _bits;}
   void SetBits(tessel::uint8 bits) {_bits = bits;}

   tessel::uint32 FlattenedSize() const {return 1;}
   void Flatten(tessel::uint8 * buffer) const {buffer[0] = _bits;}
   tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes);

   // "online=%i bypassed=%i active=%i unreliable=%i avbBroken=%i,%i\n"
   tessel::String ToString() const;

   bool operator==(const LinkModule & rhs) const {return _bits == rhs._bits;}
   bool operator!=(const LinkModule & rhs) const {return _bits != rhs._bits;}

private:
   bool IsSet(tessel::uint8 flag) const {return (_bits & flag) != 0;}
   void SetFlag(tessel::uint8 flag, bool b) {if (b) _bits |= flag; else _bits &= ~flag;}

   tessel::uint8 _bits;
};

// One link between a processor slot and a matrix slot.
class LinkConnection
{
public:
   LinkConnection() : cut(false) {/* empty */}

   tessel::uint32 FlattenedSize() const {return 1;}
   void Flatten(tessel::uint8 * buffer) const {buffer[0] = cut ? 1 : 0;}
   tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes);

   // "cut=%i\n"
   tessel::String ToString() const;

   bool cut;
};

class LinkState : public tessel::Flattenable
{
public:
   LinkState(bool checkConnectors, tessel::uint32 connectorMask);

   // Stores the role count, recomputes the processor active flags, then makes
   // a matrix active if none is.
   void SetNumPrimaryKCURoles(int n);
   int GetNumPrimaryKCURoles() const {return _numPrimaryKCURoles;}

   void SetFailedKCURole(int role);
   int GetFailedKCURole() const {return _failedKCURole;}

   void SetKCUOnline(int kcu, bool online);
   void SetKMXOnline(int kmx, bool online);
   void HandleUnavailableKMX(int kmx);
   void SetKCUUnreliable(int kcu, bool unreliable);
   void SetKMXUnreliable(int kmx, bool unreliable);
   bool IsKCUUnreliable(int kcu) const;
   bool IsKMXUnreliable(int kmx) const;
   void SetKCUActive(int kcu, bool active);
   void SetKMXActive(int kmx, bool active);
   void SetActiveKMX(int kmx);
   void SetAVBConnectorBroken(int kcu, int connector, bool broken);
   void SetLinkCut(int kcu, int kmx, bool cut);
   void BypassKCU(int kcu);
   void BypassKMX(int kmx);
   void ActivateKMXIfNecessary();
   void UpdateKCUActiveStates();

   // Read access for drawing; a slot out of range gives a default module.
   LinkModule GetKCUModule(int kcu) const {return IsValidKCU(kcu) ? _kcuModules[kcu] : LinkModule();}
   LinkModule GetKMXModule(int kmx) const {return IsValidKMX(kmx) ? _kmxModules[kmx] : LinkModule();}
   bool IsLinkCut(int kcu, int kmx) const {return IsValidKCU(kcu) && IsValidKMX(kmx) && _connections[kcu][kmx].cut;}

   bool LinkHasOnlineEndpoints(int kcu, int kmx) const;
   bool LinkHasAvailableEndpoints(int kcu, int kmx) const;
   bool IsLinkPassingAudio(int kcu, int kmx) const;
   int GetNumRolesPassingAudio() const;

   // The ordering of alternatives: working roles dominate, then fewer
   // unreliable modules in use, fewer links changed against (reference),
   // fewer bypassed modules, and keeping the reference's failed role.
   tessel::int32 CalculateScore(const LinkState & reference) const;

   LinkState GetWithBypassedKCU(int kcu) const;
   LinkState GetWithBypassedKMX(int kmx) const;

   // Scores (candidate) against (reference); when strictly better than
   // (bestScore), stores the score and copies the candidate into (bestState).
   void ConsiderPossibleState(tessel::int32 & bestScore, LinkState & bestState, const LinkState & candidate, const LinkState & reference) const;

   // The best-scoring state with at most one processor and one matrix
   // bypassed (plus the standby when it is excluded); ties keep the earlier.
   LinkState GetWithExclusions() const;

   // Equal role count, failed role, standby exclusion, module bytes and cut
   // flags; the connector settings are not compared.
   bool operator==(const LinkState & rhs) const;
   bool operator!=(const LinkState & rhs) const {return !(*this == rhs);}

   // The multi-line dump the job manager prints; scored against (optReference)
   // or against this state itself.
   tessel::String ToString(const LinkState * optReference = nullptr) const;

   virtual bool IsFixedSize() const override {return true;}
   virtual tessel::uint32 TypeCode() const override {return LINK_STATE_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return LINK_STATE_FLATTENED_SIZE;}
   virtual void Flatten(tessel::uint8 * buffer) const override;

   // Fewer than 20 bytes: B_ERROR and the state unchanged.
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;

private:
   static bool IsValidKCU(int kcu) {return (kcu >= 0) && (kcu < LINK_NUM_KCU_SLOTS);}
   static bool IsValidKMX(int kmx) {return (kmx >= 0) && (kmx < LINK_NUM_KMX_SLOTS);}
   bool IsKCUAvailable(int kcu) const {return _kcuModules[kcu].IsAvailable(_checkConnectors, _connectorMask);}
   bool IsKMXAvailable(int kmx) const {return _kmxModules[kmx].IsAvailable(_checkConnectors, _connectorMask);}
   void ActivateOtherKMXIfPossible(int kmx);
   void BypassStandbyIfExcluded();

   tessel::int32 _numPrimaryKCURoles;
   tessel::int32 _failedKCURole;
   LinkModule _kmxModules[LINK_NUM_KMX_SLOTS];
   LinkConnection _connections[LINK_NUM_KCU_SLOTS][LINK_NUM_KMX_SLOTS];
   LinkModule _kcuModules[LINK_NUM_KCU_SLOTS];
   bool _excludeStandbyKCU;
   bool _checkConnectors;
   tessel::uint32 _connectorMask;
};

} // namespace vexa

#endif
