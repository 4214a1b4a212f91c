#include "vexa/automation/TapeloftDeckWatcher.h"

#include "tessel/syslog/SysLog.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/automation/WatcherHolderNotice.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

using namespace tessel;

// ---- TapeloftDeckWatcher

TapeloftDeckWatcher :: TapeloftDeckWatcher(uint16 unit, uint16 deck, IControlPointValueUpdateGateway * optGateway)
   : IControlPointValueSubscriber(optGateway, false)
   , _unit(unit)
   , _deck(deck)
   , _hasData(false)
   , _mediaAddress(CPT_TAPELOFT, CPT_DECK, CPT_MEDIA, static_cast<int16>(unit), static_cast<int16>(deck))
{
   if ((optGateway)&&(optGateway->AddMixerSubscription(SingleReferenceAddressSet(_mediaAddress), this).IsError()))
   {
      LogTime(TESSEL_LOG_ERROR, "TapeloftDeckWatcher could not subscribe to deck %u of unit %u!\n", static_cast<unsigned>(deck), static_cast<unsigned>(unit));
   }
}

TapeloftDeckWatcher :: ~TapeloftDeckWatcher() {_holders.Clear();}

void TapeloftDeckWatcher :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if (address != _mediaAddress) return;

   const MessageRef msg = InflateMessage(value.GetValueMessage());
   if ((msg.GetObjectPointer() == nullptr)||(_deckData.SetFromArchive(*msg.GetObjectPointer(), false).IsError())) _deckData = TapeloftDeckData();
   _hasData = true;

   NotifyWatcherHolders(this, _holders, [](TapeloftDeckWatcherHolder * h) {h->TapeloftDeckDataUpdated();});
}

void TapeloftDeckWatcher :: MixerGatewayConnectionStateChanged()
{
   _hasData  = false;
   _deckData = TapeloftDeckData();
}

// ---- TapeloftDeckWatcherHolder

const TapeloftDeckData & TapeloftDeckWatcherHolder :: GetDeckData() const
{
   static const TapeloftDeckData _empty;
   return _watcher.GetObjectPointer() ? _watcher->GetDeckData() : _empty;
}

void TapeloftDeckWatcherHolder :: SetTapeloftDeckID(int16 unit, int16 deck, IControlPointValueUpdateGateway * optGateway)
{
   RefCountableTapeloftDeckWatcher * old = _watcher.GetObjectPointer();
   if ((old == nullptr)&&(unit == -1)&&(deck == -1)) return;
   if ((old)&&(static_cast<int32>(old->GetUnit()) == unit)&&(static_cast<int32>(old->GetDeck()) == deck)) return;

   if (old)
   {
      if ((old->_holders.Remove(this).IsOK())&&(old->_holders.IsEmpty())&&(_registry))
      {
         const uint32 oldKey = GetTapeloftDeckWatcherKey(old->GetUnit(), old->GetDeck());
         const RefCountableTapeloftDeckWatcherRef * entry = _registry->Get(oldKey);
         if ((entry)&&(entry->GetObjectPointer() == old)) (void) _registry->Remove(oldKey);
      }
      _watcher.Reset();
   }
   if ((unit < 0)||(deck < 0)) return;

   const uint32 key = GetTapeloftDeckWatcherKey(static_cast<uint16>(unit), static_cast<uint16>(deck));
   const RefCountableTapeloftDeckWatcherRef * shared = _registry ? _registry->Get(key) : nullptr;
   if ((shared)&&(shared->GetObjectPointer())) _watcher = *shared;
   else
   {
      _watcher.SetRef(new (std::nothrow) RefCountableTapeloftDeckWatcher(static_cast<uint16>(unit), static_cast<uint16>(deck), optGateway));
      if (_watcher.GetObjectPointer() == nullptr) {TWARN_OUT_OF_MEMORY; return;}
      if ((_registry)&&(_registry->Put(key, _watcher).IsError())) TWARN_OUT_OF_MEMORY;  // kept unshared
   }

   if (_watcher->_holders.PutWithDefault(this).IsError())
   {
      TWARN_OUT_OF_MEMORY;
      if ((_watcher->_holders.IsEmpty())&&(_registry))
      {
         const RefCountableTapeloftDeckWatcherRef * entry = _registry->Get(key);
         if ((entry)&&(entry->GetObjectPointer() == _watcher.GetObjectPointer())) (void) _registry->Remove(key);
      }
      _watcher.Reset();
   }
}

} // namespace vexa
