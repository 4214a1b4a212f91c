#ifndef VEXA_CONTROLPOINTS_IPAGECONTROLLER_H
#define VEXA_CONTROLPOINTS_IPAGECONTROLLER_H

#include "tessel/util/String.h"
#include "tessel/util/TesselSupport.h"

namespace vexa {

class IPageChangeSubscriber;

// The page offsets a page controller hands to its subscribers: offsets along
// two paging axes, and a third number that, when not 0, means there is no
// page to show.
class PageIndexOffsets
{
public:
   PageIndexOffsets() : _offsets{0, 0, 0} {/* empty */}
   PageIndexOffsets(tessel::int16 o0, tessel::int16 o1, tessel::int16 o2) : _offsets{o0, o1, o2} {/* empty */}

   // Offset (which), 0 to 2.
   tessel::int16 GetOffset(tessel::uint32 which) const {return _offsets[which];}
   void SetOffset(tessel::uint32 which, tessel::int16 value) {_offsets[which] = value;}

   // "PIO i0=<offset 0> i1=<offset 1> i2=<offset 2>".
   tessel::String ToString() const;

   bool operator==(const PageIndexOffsets & rhs) const {return (_offsets[0] == rhs._offsets[0]) && (_offsets[1] == rhs._offsets[1]) && (_offsets[2] == rhs._offsets[2]);}
   bool operator!=(const PageIndexOffsets & rhs) const {return !(*this == rhs);}

private:
   tessel::int16 _offsets[3];
};

// The interface of every page controller: the object that tells the cells of
// a paged view how far to shift the addresses they show. Subscribers attach
// themselves with IPageChangeSubscriber::SetPageController(); a controller
// that is destroyed first detaches every subscriber still registered with it
// (DumpSubscriber()), so no subscriber ever calls a destroyed controller.
// Controllers and subscribers live on one thread and carry no lock.
class IPageController
{
public:
   IPageController() {/* empty */}
   virtual ~IPageController() {/* empty */}

   // Sends the controller's current offsets to (subscriber).
   virtual void UpdateSubscriber(IPageChangeSubscriber * subscriber) = 0;

   // Adds (subscriber) to the controller's subscribers, keyed by the pointer.
   // Called by IPageChangeSubscriber::SetPageController().
   virtual void RegisterSubscriber(IPageChangeSubscriber * subscriber) = 0;

   // Removes (subscriber) when it is registered; does nothing otherwise.
   virtual void UnregisterSubscriber(IPageChangeSubscriber * subscriber) = 0;

protected:
   // Clears (subscriber)'s link to its controller without calling either;
   // controllers call it for every remaining subscriber when destroyed.
   void DumpSubscriber(IPageChangeSubscriber * subscriber);
};

} // namespace vexa

#endif
