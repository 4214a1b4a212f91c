#ifndef VEXA_CONTROLPOINTS_PAGECONTROLLERS_H
#define VEXA_CONTROLPOINTS_PAGECONTROLLERS_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"
#include "vexa/controlpoints/IPageChangeSubscriber.h"

namespace vexa {

// Gives each subscriber of a paged strip its own offsets: the index list
// holds the channel indices the view shows in display order, and the cell at
// position p (the registration position it attached with) is shifted by
// base + index[start + p] x step. A position past the end of the list gets
// {0, 0, 1}: no page there. Chains below another controller, whose offsets
// become its base. Lives on the GUI thread; destroyed first, it detaches
// every subscriber without calling them.
class IndexedPageController : public IPageController, public IPageChangeSubscriber
{
public:
   IndexedPageController();
   explicit IndexedPageController(const PageIndexOffsets & stepOffsets);
   virtual ~IndexedPageController();

   // Sends the subscriber's offsets; a null subscriber means all of them, an
   // unregistered one gets nothing.
   virtual void UpdateSubscriber(IPageChangeSubscriber * subscriber) override;

   // Registers with the current registration position (a subscriber already
   // registered keeps its place in the order and takes the new position).
   virtual void RegisterSubscriber(IPageChangeSubscriber * subscriber) override;
   virtual void UnregisterSubscriber(IPageChangeSubscriber * subscriber) override;

   // The list being paged through; the arguments let a derived view return
   // another list (a selection).
   virtual const tessel::Queue<tessel::uint32> * GetControllerIndex(bool selectionOnly, const ControlPointAddress * address) const;

   // New base offsets from the upstream controller: every subscriber is told.
   virtual void PagesChanged(const PageIndexOffsets & offsets) override;

   void UpdateSubscribers();

   // Stores the list (not owned; may be null) and its first shown position.
   // False, changing nothing, when both are what is stored. Sends nothing.
   bool SetIndex(const tessel::Queue<tessel::uint32> * index, tessel::uint32 start);

   void SetRegistrationPosition(tessel::uint32 position) {_registrationPosition = position;}
   tessel::uint32 GetRegistrationPosition() const {return _registrationPosition;}
   const PageIndexOffsets & GetOffsets() const {return _offsets;}

private:
   tessel::uint32 _registrationPosition;
   PageIndexOffsets _offsets;
   PageIndexOffsets _stepOffsets;
   tessel::Hashtable<IPageChangeSubscriber *, tessel::uint32> _subscribers;
   const tessel::Queue<tessel::uint32> * _index;
   tessel::uint32 _indexStart;
};

// Hands every subscriber the same offsets and relays what it receives from
// an upstream controller.
class SimplePageController : public IPageController, public IPageChangeSubscriber
{
public:
   SimplePageController();
   virtual ~SimplePageController();

   // Sends the offsets to (subscriber), registered or not; a null subscriber
   // re-runs PagesChanged() with the current offsets, telling everybody.
   virtual void UpdateSubscriber(IPageChangeSubscriber * subscriber) override;
   virtual void RegisterSubscriber(IPageChangeSubscriber * subscriber) override;
   virtual void UnregisterSubscriber(IPageChangeSubscriber * subscriber) override;

   // Stores (offsets) and tells every subscriber, changed or not.
   virtual void PagesChanged(const PageIndexOffsets & offsets) override;

   const PageIndexOffsets & GetOffsets() const {return _offsets;}

private:
   tessel::Hashtable<IPageChangeSubscriber *, tessel::Void> _subscribers;
   PageIndexOffsets _offsets;
};

// Pages by a page group of the mixer: the group's "Position" and "Size"
// control points (PageGroup Position/Size {type} {id}) give offset [id] =
// position x size, so that every client paging by the group moves together.
// Offset 2 tells whether the mixer link is up (0) or not (1).
class PageGroupPageController : public IPageController, public IControlPointValueSubscriber
{
public:
   PageGroupPageController();
   explicit PageGroupPageController(IControlPointValueUpdateGateway * gateway);
   virtual ~PageGroupPageController();

   virtual void UpdateSubscriber(IPageChangeSubscriber * subscriber) override;
   virtual void RegisterSubscriber(IPageChangeSubscriber * subscriber) override;
   virtual void UnregisterSubscriber(IPageChangeSubscriber * subscriber) override;
   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override;
   virtual void MixerGatewayConnectionStateChanged() override;

   // Follows another page group: the old pair is unsubscribed, the new one
   // subscribed. Nothing when both are unchanged.
   void SetPageGroupID(tessel::int8 type, tessel::int32 id);

   // Subscribes or unsubscribes the Size and Position points of the group.
   tessel::status_t SetSubscribed(bool subscribe);

   void UpdateValue(tessel::int16 & slot, tessel::int16 value);
   void UpdateSubscribers();

   const PageIndexOffsets & GetOffsets() const {return _offsets;}

private:
   // The gateway, or the shared do-nothing gateway.
   IControlPointValueUpdateGateway * Gateway() const;

   tessel::Hashtable<IPageChangeSubscriber *, tessel::Void> _subscribers;
   tessel::int8 _pageGroupType;
   tessel::int32 _pageGroupID;
   tessel::int16 _positions[3];
   tessel::int16 _sizes[3];
   PageIndexOffsets _offsets;
};

} // namespace vexa

#endif
