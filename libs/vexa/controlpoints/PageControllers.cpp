#include "vexa/controlpoints/PageControllers.h"

#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/ProxyControlPointValueUpdateGateway.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

using namespace tessel;

namespace {

// Page groups fill one of three slots; other ids write nowhere.
constexpr int32 NUM_PAGE_GROUP_SLOTS = 3;

} // namespace

// ---- IndexedPageController

IndexedPageController :: IndexedPageController() : _registrationPosition(0), _index(nullptr), _indexStart(0)
{
   // empty
}

IndexedPageController :: IndexedPageController(const PageIndexOffsets & stepOffsets) : _registrationPosition(0), _stepOffsets(stepOffsets), _index(nullptr), _indexStart(0)
{
   // empty
}

IndexedPageController :: ~IndexedPageController()
{
   for (HashtableIterator<IPageChangeSubscriber *, uint32> iter(_subscribers, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) DumpSubscriber(iter.GetKey());
   _subscribers.Clear();
   SetPageController(nullptr);
}

void IndexedPageController :: RegisterSubscriber(IPageChangeSubscriber * subscriber)
{
   if (subscriber) (void) _subscribers.Put(subscriber, _registrationPosition);
}

void IndexedPageController :: UnregisterSubscriber(IPageChangeSubscriber * subscriber)
{
   (void) _subscribers.Remove(subscriber);
}

const Queue<uint32> * IndexedPageController :: GetControllerIndex(bool, const ControlPointAddress *) const
{
   return _index;
}

bool IndexedPageController :: SetIndex(const Queue<uint32> * index, uint32 start)
{
   if ((index == _index)&&(start == _indexStart)) return false;
   _index = index;
   _indexStart = start;
   return true;
}

void IndexedPageController :: UpdateSubscriber(IPageChangeSubscriber * subscriber)
{
   if (subscriber == nullptr) {UpdateSubscribers(); return;}

   const uint32 * position = _subscribers.Get(subscriber);
   if (position == nullptr) return;

   const uint32 i = _indexStart + *position;
   PageIndexOffsets pio(0, 0, 1);
   if ((_index)&&(i < _index->GetNumItems()))
   {
      const int16 v = static_cast<int16>((*_index)[i] & 0xFFFF);
      for (uint32 k = 0; k < 3; k++) pio.SetOffset(k, static_cast<int16>(_offsets.GetOffset(k) + v * _stepOffsets.GetOffset(k)));
   }
   subscriber->PagesChanged(pio);
}

void IndexedPageController :: UpdateSubscribers()
{
   for (HashtableIterator<IPageChangeSubscriber *, uint32> iter(_subscribers); iter.HasData(); iter++) if (iter.GetKey()) UpdateSubscriber(iter.GetKey());
}

void IndexedPageController :: PagesChanged(const PageIndexOffsets & offsets)
{
   if (&offsets != &_offsets) _offsets = offsets;
   UpdateSubscribers();
}

// ---- SimplePageController

SimplePageController :: SimplePageController()
{
   // empty
}

SimplePageController :: ~SimplePageController()
{
   for (HashtableIterator<IPageChangeSubscriber *, Void> iter(_subscribers, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) DumpSubscriber(iter.GetKey());
   _subscribers.Clear();
   SetPageController(nullptr);
}

void SimplePageController :: RegisterSubscriber(IPageChangeSubscriber * subscriber)
{
   if ((subscriber)&&(!_subscribers.ContainsKey(subscriber))) (void) _subscribers.PutWithDefault(subscriber);
}

void SimplePageController :: UnregisterSubscriber(IPageChangeSubscriber * subscriber)
{
   (void) _subscribers.Remove(subscriber);
}

void SimplePageController :: UpdateSubscriber(IPageChangeSubscriber * subscriber)
{
   if (subscriber) subscriber->PagesChanged(_offsets);
              else PagesChanged(_offsets);
}

void SimplePageController :: PagesChanged(const PageIndexOffsets & offsets)
{
   if (&offsets != &_offsets) _offsets = offsets;
   for (HashtableIterator<IPageChangeSubscriber *, Void> iter(_subscribers); iter.HasData(); iter++) UpdateSubscriber(iter.GetKey());
}

// ---- PageGroupPageController

PageGroupPageController :: PageGroupPageController() : PageGroupPageController(nullptr)
{
   // empty
}

PageGroupPageController :: PageGroupPageController(IControlPointValueUpdateGateway * gateway)
   : IControlPointValueSubscriber(gateway, false)
   , _pageGroupType(-1)
   , _pageGroupID(0)
   , _positions{0, 0, 0}
   , _sizes{0, 0, 0}
{
   // empty
}

PageGroupPageController :: ~PageGroupPageController()
{
   for (HashtableIterator<IPageChangeSubscriber *, Void> iter(_subscribers, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) DumpSubscriber(iter.GetKey());
   _subscribers.Clear();
}

IControlPointValueUpdateGateway * PageGroupPageController :: Gateway() const {return _gateway ? _gateway : GetDummyMixerGateway();}

void PageGroupPageController :: RegisterSubscriber(IPageChangeSubscriber * subscriber)
{
   if ((subscriber)&&(!_subscribers.ContainsKey(subscriber))) (void) _subscribers.PutWithDefault(subscriber);
}

void PageGroupPageController :: UnregisterSubscriber(IPageChangeSubscriber * subscriber)
{
   (void) _subscribers.Remove(subscriber);
}

void PageGroupPageController :: UpdateSubscriber(IPageChangeSubscriber * subscriber)
{
   if (subscriber) subscriber->PagesChanged(_offsets);
}

void PageGroupPageController :: SetPageGroupID(int8 type, int32 id)
{
   if ((type == _pageGroupType)&&(id == _pageGroupID)) return;
   (void) SetSubscribed(false);
   _pageGroupType = type;
   _pageGroupID = id;
   (void) SetSubscribed(true);
}

status_t PageGroupPageController :: SetSubscribed(bool subscribe)
{
   const int16 type = static_cast<int16>(_pageGroupType), id = static_cast<int16>(_pageGroupID & 0xFFFF);
   const ListAddressSet points(ControlPointAddress(CPT_PAGEGROUP, CPT_SIZE, type, id), ControlPointAddress(CPT_PAGEGROUP, CPT_POSITION, type, id));
   return subscribe ? Gateway()->AddMixerSubscription(points, this) : Gateway()->RemoveMixerSubscription(points, this);
}

void PageGroupPageController :: UpdateValue(int16 & slot, int16 value)
{
   if (slot == value) return;
   slot = value;
   UpdateSubscribers();
}

void PageGroupPageController :: ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value)
{
   if ((address.GetToken(0) != CPT_PAGEGROUP)||(address.GetToken(2) != _pageGroupType)||(static_cast<int32>(address.GetToken(3)) != _pageGroupID)) return;
   if ((_pageGroupID < 0)||(_pageGroupID >= NUM_PAGE_GROUP_SLOTS)) return;

   const int16 v = static_cast<int16>(value.GetValueInt32(0));
   switch(address.GetToken(1))
   {
      case CPT_SIZE:     UpdateValue(_sizes[_pageGroupID], v);     break;
      case CPT_POSITION: UpdateValue(_positions[_pageGroupID], v); break;
      default:           break;
   }
}

void PageGroupPageController :: MixerGatewayConnectionStateChanged()
{
   UpdateSubscribers();
}

void PageGroupPageController :: UpdateSubscribers()
{
   for (uint32 k = 0; k < 2; k++) _offsets.SetOffset(k, static_cast<int16>(_positions[k] * _sizes[k]));
   _offsets.SetOffset(2, Gateway()->IsConnected() ? 0 : 1);
   for (HashtableIterator<IPageChangeSubscriber *, Void> iter(_subscribers); iter.HasData(); iter++) UpdateSubscriber(iter.GetKey());
}

} // namespace vexa
