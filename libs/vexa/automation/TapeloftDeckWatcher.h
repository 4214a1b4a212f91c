#ifndef VEXA_AUTOMATION_TAPELOFTDECKWATCHER_H
#define VEXA_AUTOMATION_TAPELOFTDECKWATCHER_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/RefCount.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"
#include "vexa/db/TapeloftDeckData.h"

namespace vexa {

class TapeloftDeckWatcherHolder;
class RefCountableTapeloftDeckWatcher;

typedef tessel::Ref<RefCountableTapeloftDeckWatcher> RefCountableTapeloftDeckWatcherRef;

// The shared deck watchers of one gateway, by GetTapeloftDeckWatcherKey().
typedef tessel::Hashtable<tessel::uint32, RefCountableTapeloftDeckWatcherRef> TapeloftDeckWatcherTable;

// The registry key of (unit, deck): the deck number in the low 16 bits.
inline tessel::uint32 GetTapeloftDeckWatcherKey(tessel::uint16 unit, tessel::uint16 deck) {return (static_cast<tessel::uint32>(unit) << 16) | deck;}

// Keeps the deck data that one Tapeloft deck has loaded, from the deck's
// media control point (Tapeloft Deck Media {unit} {deck}), and tells its
// holders whenever a new value arrives. Used on the gateway's thread.
class TapeloftDeckWatcher : public IControlPointValueSubscriber
{
public:
   TapeloftDeckWatcher(tessel::uint16 unit, tessel::uint16 deck, IControlPointValueUpdateGateway * optGateway);
   virtual ~TapeloftDeckWatcher();

   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void MixerGatewayConnectionStateChanged() override;

   tessel::uint16 GetUnit() const {return _unit;}
   tessel::uint16 GetDeck() const {return _deck;}
   // A media value has arrived since construction or the last connection change.
   bool HasData() const {return _hasData;}
   const TapeloftDeckData & GetDeckData() const {return _deckData;}
   const ControlPointAddress & GetMediaAddress() const {return _mediaAddress;}

private:
   friend class TapeloftDeckWatcherHolder;

   tessel::uint16 _unit;
   tessel::uint16 _deck;
   bool _hasData;
   TapeloftDeckData _deckData;
   tessel::Hashtable<TapeloftDeckWatcherHolder *, tessel::Void> _holders;
   ControlPointAddress _mediaAddress;
};

// The form the registry holds.
class RefCountableTapeloftDeckWatcher : public tessel::RefCountable, public TapeloftDeckWatcher
{
public:
   RefCountableTapeloftDeckWatcher(tessel::uint16 unit, tessel::uint16 deck, IControlPointValueUpdateGateway * optGateway) : TapeloftDeckWatcher(unit, deck, optGateway) {/* empty */}
};

// A party's handle on the shared watcher of one deck; holders on the same
// registry that name the same (unit, deck) share one watcher and one
// subscription. A holder that joins is not told of the data the watcher
// already has: it reads it itself.
class TapeloftDeckWatcherHolder
{
public:
   explicit TapeloftDeckWatcherHolder(TapeloftDeckWatcherTable * optRegistry = nullptr) : _registry(optRegistry) {/* empty */}
   virtual ~TapeloftDeckWatcherHolder() {SetTapeloftDeckID(-1, -1, nullptr);}

   // Called when the watched deck's data changed.
   virtual void TapeloftDeckDataUpdated() {/* empty */}

   // Watches (unit, deck) on (optGateway); a negative unit or deck watches nothing.
   void SetTapeloftDeckID(tessel::int16 unit, tessel::int16 deck, IControlPointValueUpdateGateway * optGateway);

   void SetRegistry(TapeloftDeckWatcherTable * optRegistry) {_registry = optRegistry;}
   TapeloftDeckWatcherTable * GetRegistry() const {return _registry;}

   // The watcher; null when none.
   const RefCountableTapeloftDeckWatcher * GetWatcher() const {return _watcher.GetObjectPointer();}

   // The watched deck's data, or empty deck data when nothing is watched.
   const TapeloftDeckData & GetDeckData() const;

private:
   TapeloftDeckWatcherHolder(const TapeloftDeckWatcherHolder &) = delete;
   TapeloftDeckWatcherHolder & operator=(const TapeloftDeckWatcherHolder &) = delete;

   RefCountableTapeloftDeckWatcherRef _watcher;
   TapeloftDeckWatcherTable * _registry;
};

} // namespace vexa

#endif
