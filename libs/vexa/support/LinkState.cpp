#include "vexa/support/LinkState.h"

#include <stdio.h>

namespace vexa {

using namespace tessel;

bool LinkModule::IsAvailable(bool checkConnectors, uint32 connectorMask) const
{
   if ((IsOnline() == false) || (IsBypassed())) return false;
   if (checkConnectors == false) return true;
   return (((connectorMask & 1) != 0) && (IsAVBBroken(0) == false)) || (((connectorMask & 2) != 0) && (IsAVBBroken(1) == false));
}

status_t LinkModule::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < 1) return B_ERROR;
   _bits = buffer[0];
   return B_NO_ERROR;
}

String LinkModule::ToString() const
{
   char buf[128];
   snprintf(buf, sizeof(buf), "online=%i bypassed=%i active=%i unreliable=%i avbBroken=%i,%i\n", IsOnline(), IsBypassed(), IsActive(), IsUnreliable(), IsAVBBroken(0), IsAVBBroken(1));
   return buf;
}

status_t LinkConnection::Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < 1) return B_ERROR;
   cut = (buffer[0] != 0);
   return B_NO_ERROR;
}

String LinkConnection::ToString() const
{
   return cut ? "cut=1\n" : "cut=0\n";
}

LinkState :: LinkState(bool checkConnectors, uint32 connectorMask)
   : _numPrimaryKCURoles(0)
   , _failedKCURole(-1)
   , _excludeStandbyKCU(false)
   , _checkConnectors(checkConnectors)
   , _connectorMask(connectorMask)
{
   // empty
}

void LinkState :: SetNumPrimaryKCURoles(int n)
{
   _numPrimaryKCURoles = n;
   UpdateKCUActiveStates();
   ActivateKMXIfNecessary();
}

void LinkState :: SetFailedKCURole(int role)
{
   _failedKCURole = role;
   UpdateKCUActiveStates();
}

void LinkState :: SetKCUOnline(int kcu, bool online)
{
   if (IsValidKCU(kcu) == false) return;
   _kcuModules[kcu].SetOnline(online);
   if (online == false) _kcuModules[kcu].SetActive(false);
   UpdateKCUActiveStates();
}

void LinkState :: SetKMXOnline(int kmx, bool online)
{
   if (IsValidKMX(kmx) == false) return;
   _kmxModules[kmx].SetOnline(online);
   if (online == false)
   {
      _kmxModules[kmx].SetActive(false);
      ActivateOtherKMXIfPossible(kmx);
   }
   ActivateKMXIfNecessary();
}

void LinkState :: HandleUnavailableKMX(int kmx)
{
   if (IsValidKMX(kmx) == false) return;
   ActivateOtherKMXIfPossible(kmx);
   ActivateKMXIfNecessary();
}

void LinkState :: SetKCUUnreliable(int kcu, bool unreliable) {if (IsValidKCU(kcu)) _kcuModules[kcu].SetUnreliable(unreliable);}
void LinkState :: SetKMXUnreliable(int kmx, bool unreliable) {if (IsValidKMX(kmx)) _kmxModules[kmx].SetUnreliable(unreliable);}
bool LinkState :: IsKCUUnreliable(int kcu) const {return IsValidKCU(kcu) && _kcuModules[kcu].IsUnreliable();}
bool LinkState :: IsKMXUnreliable(int kmx) const {return IsValidKMX(kmx) && _kmxModules[kmx].IsUnreliable();}

void LinkState :: SetKCUActive(int kcu, bool active)
{
   if (IsValidKCU(kcu) == false) return;
   _kcuModules[kcu].SetActive(active);
   UpdateKCUActiveStates();
}

void LinkState :: SetKMXActive(int kmx, bool active)
{
   if (IsValidKMX(kmx) == false) return;
   _kmxModules[kmx].SetActive(active);
   if (active == false)
   {
      ActivateOtherKMXIfPossible(kmx);
      ActivateKMXIfNecessary();
   }
}

void LinkState :: SetActiveKMX(int kmx)
{
   _kmxModules[0].SetActive(kmx == 0);
   _kmxModules[1].SetActive(kmx == 1);
}

void LinkState :: SetAVBConnectorBroken(int kcu, int connector, bool broken)
{
   if (IsValidKCU(kcu) == false) return;
   _kcuModules[kcu].SetAVBBroken(connector, broken);
   UpdateKCUActiveStates();
}

void LinkState :: SetLinkCut(int kcu, int kmx, bool cut)
{
   if ((IsValidKCU(kcu)) && (IsValidKMX(kmx))) _connections[kcu][kmx].cut = cut;
}

void LinkState :: BypassKCU(int kcu)
{
   if (IsValidKCU(kcu) == false) return;
   _kcuModules[kcu].SetBypassed(true);
   _kcuModules[kcu].SetActive(false);
   _failedKCURole = kcu;
   UpdateKCUActiveStates();
}

void LinkState :: BypassKMX(int kmx)
{
   if (IsValidKMX(kmx) == false) return;
   _kmxModules[kmx].SetBypassed(true);
   _kmxModules[kmx].SetActive(false);
   ActivateOtherKMXIfPossible(kmx);
   ActivateKMXIfNecessary();
}

void LinkState :: ActivateOtherKMXIfPossible(int kmx)
{
   LinkModule & other = _kmxModules[(kmx == 0) ? 1 : 0];
   if ((other.IsOnline()) && (other.IsBypassed() == false)) other.SetActive(true);
}

void LinkState :: ActivateKMXIfNecessary()
{
   if ((_kmxModules[0].IsActive()) || (_kmxModules[1].IsActive())) return;
   for (int i = 0; i < LINK_NUM_KMX_SLOTS; i++)
   {
      if ((_kmxModules[i].IsOnline()) && (_kmxModules[i].IsBypassed() == false))
      {
         _kmxModules[i].SetActive(true);
         return;
      }
   }
}

void LinkState :: UpdateKCUActiveStates()
{
   int numActive = 0;
   for (int i = 0; i < LINK_NUM_KCU_ROLE_SLOTS; i++)
   {
      LinkModule & m = _kcuModules[i];
      if (m.IsOnline() == false) {m.SetActive(false); continue;}
      const bool active = (IsKCUAvailable(i)) && (i < _numPrimaryKCURoles) && (i != _failedKCURole);
      m.SetActive(active);
      if (active) numActive++;
   }

   LinkModule & standby = _kcuModules[LINK_STANDBY_KCU_SLOT];
   standby.SetActive((standby.IsOnline()) && (standby.IsBypassed() == false) && (numActive < _numPrimaryKCURoles));
}

bool LinkState :: LinkHasOnlineEndpoints(int kcu, int kmx) const
{
   return (IsValidKCU(kcu)) && (IsValidKMX(kmx)) && (_kcuModules[kcu].IsOnline()) && (_kmxModules[kmx].IsOnline());
}

bool LinkState :: LinkHasAvailableEndpoints(int kcu, int kmx) const
{
   return (IsValidKCU(kcu)) && (IsValidKMX(kmx)) && (IsKCUAvailable(kcu)) && (IsKMXAvailable(kmx));
}

bool LinkState :: IsLinkPassingAudio(int kcu, int kmx) const
{
   return (LinkHasAvailableEndpoints(kcu, kmx)) && (_connections[kcu][kmx].cut == false) && (_kmxModules[kmx].IsActive()) && (_kcuModules[kcu].IsActive());
}

int LinkState :: GetNumRolesPassingAudio() const
{
   const int n = _numPrimaryKCURoles;
   if (n == 1)
   {
      for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) if ((IsKCUAvailable(i)) && (_kcuModules[i].IsActive())) return 1;
      return 0;
   }
   if (n <= 0) return 0;

   const int kmx = _kmxModules[0].IsActive() ? 0 : (_kmxModules[1].IsActive() ? 1 : -1);
   if (kmx < 0) return 0;

   // A role count read from outside may exceed the role slots; only real slots are counted.
   const int numRoleSlots = (n < LINK_NUM_KCU_ROLE_SLOTS) ? n : LINK_NUM_KCU_ROLE_SLOTS;
   int count = 0;
   for (int i = 0; i < numRoleSlots; i++) if (IsLinkPassingAudio(i, kmx)) count++;
   if ((count < n) && (IsLinkPassingAudio(LINK_STANDBY_KCU_SLOT, kmx))) count++;
   return count;
}

int32 LinkState :: CalculateScore(const LinkState & reference) const
{
   int32 score = 1000000 * GetNumRolesPassingAudio();

   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++)
   {
      const LinkModule & m = _kcuModules[i];
      if ((m.IsUnreliable()) && (IsKCUAvailable(i)) && (m.IsActive())) score -= 14000;
   }
   for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++)
   {
      const LinkModule & m = _kmxModules[j];
      if ((m.IsOnline()) && (m.IsBypassed() == false) && (m.IsUnreliable()) && (m.IsActive())) score -= 14000;
   }
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++)
      for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++)
         if (IsLinkPassingAudio(i, j) != reference.IsLinkPassingAudio(i, j)) score -= 1000;

   for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++) if (_kmxModules[j].IsBypassed()) score -= 10;
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++)
   {
      if (_kcuModules[i].IsBypassed())
      {
         if (_kcuModules[LINK_STANDBY_KCU_SLOT].IsOnline() == false) return 0;   // nothing could take over
         score -= 10;
      }
   }
   if ((_excludeStandbyKCU) && (IsKCUAvailable(LINK_STANDBY_KCU_SLOT)) && (_kcuModules[LINK_STANDBY_KCU_SLOT].IsActive())) return 0;
   if (_failedKCURole != reference._failedKCURole) score -= 1;
   return score;
}

void LinkState :: BypassStandbyIfExcluded()
{
   if (_excludeStandbyKCU) BypassKCU(LINK_STANDBY_KCU_SLOT);
}

LinkState LinkState :: GetWithBypassedKCU(int kcu) const
{
   LinkState ret(*this);
   ret.BypassKCU(kcu);
   ret.BypassStandbyIfExcluded();
   return ret;
}

LinkState LinkState :: GetWithBypassedKMX(int kmx) const
{
   LinkState ret(*this);
   ret.BypassKMX(kmx);
   ret.BypassStandbyIfExcluded();
   return ret;
}

void LinkState :: ConsiderPossibleState(int32 & bestScore, LinkState & bestState, const LinkState & candidate, const LinkState & reference) const
{
   const int32 score = candidate.CalculateScore(reference);
   if (score > bestScore)
   {
      bestScore = score;
      bestState = candidate;
   }
}

LinkState LinkState :: GetWithExclusions() const
{
   LinkState best(*this);
   int32 bestScore = CalculateScore(*this);

   int numOnlineKCUs = 0;
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) if (_kcuModules[i].IsOnline()) numOnlineKCUs++;

   if (numOnlineKCUs >= 2) for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) ConsiderPossibleState(bestScore, best, GetWithBypassedKCU(i), *this);

   if ((_kmxModules[0].IsOnline()) && (_kmxModules[1].IsOnline()))
   {
      for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++)
      {
         const LinkState withoutKMX = GetWithBypassedKMX(j);
         ConsiderPossibleState(bestScore, best, withoutKMX, *this);
         if (numOnlineKCUs >= 2) for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) ConsiderPossibleState(bestScore, best, withoutKMX.GetWithBypassedKCU(i), *this);
      }
   }
   return best;
}

bool LinkState :: operator==(const LinkState & rhs) const
{
   if ((_numPrimaryKCURoles != rhs._numPrimaryKCURoles) || (_failedKCURole != rhs._failedKCURole) || (_excludeStandbyKCU != rhs._excludeStandbyKCU)) return false;
   for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++) if (_kmxModules[j] != rhs._kmxModules[j]) return false;
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++)
   {
      if (_kcuModules[i] != rhs._kcuModules[i]) return false;
      for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++) if (_connections[i][j].cut != rhs._connections[i][j].cut) return false;
   }
   return true;
}

String LinkState :: ToString(const LinkState * optReference) const
{
   char buf[256];
   snprintf(buf, sizeof(buf), "LinkState(%i):  NumPrimaryKCURoles=%i _failedKCURole=%i\n", (int) CalculateScore(optReference ? *optReference : *this), (int) _numPrimaryKCURoles, (int) _failedKCURole);
   String ret = buf;
   for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++)
   {
      snprintf(buf, sizeof(buf), ">  KMX #%i: ", j);
      ret += buf;
      ret += _kmxModules[j].ToString();
      for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++)
      {
         snprintf(buf, sizeof(buf), ">      Connection kmx%i->kcu%i: [hasEnds=%i onlineEnds=%i passingAudio=%i] ", j, i, LinkHasAvailableEndpoints(i, j), LinkHasOnlineEndpoints(i, j), IsLinkPassingAudio(i, j));
         ret += buf;
         ret += _connections[i][j].ToString();
      }
   }
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++)
   {
      snprintf(buf, sizeof(buf), ">  KCU #%i: ", i);
      ret += buf;
      ret += _kcuModules[i].ToString();
   }
   return ret;
}

void LinkState :: Flatten(uint8 * buffer) const
{
   buffer[0] = (uint8) (_numPrimaryKCURoles & 0xFF);
   buffer[1] = (uint8) (_failedKCURole & 0xFF);
   buffer[2] = (uint8) ((_excludeStandbyKCU ? 1 : 0) | (_checkConnectors ? 2 : 0) | ((_connectorMask & 0x3F) << 2));
   uint8 * p = buffer + 3;
   for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++) _kmxModules[j].Flatten(p++);
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++) _connections[i][j].Flatten(p++);
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) _kcuModules[i].Flatten(p++);
}

status_t LinkState :: Unflatten(const uint8 * buffer, uint32 numBytes)
{
   if (numBytes < LINK_STATE_FLATTENED_SIZE) return B_ERROR;

   _numPrimaryKCURoles = buffer[0];
   _failedKCURole      = buffer[1];   // -1 comes back as 255, which names no slot either
   _excludeStandbyKCU  = ((buffer[2] & 1) != 0);
   _checkConnectors    = ((buffer[2] & 2) != 0);
   _connectorMask      = (buffer[2] >> 2);
   const uint8 * p = buffer + 3;
   for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++) _kmxModules[j].SetBits(*p++);
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) for (int j = 0; j < LINK_NUM_KMX_SLOTS; j++) _connections[i][j].cut = (*p++ != 0);
   for (int i = 0; i < LINK_NUM_KCU_SLOTS; i++) _kcuModules[i].SetBits(*p++);
   return B_NO_ERROR;
}

} // namespace vexa
