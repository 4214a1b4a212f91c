#ifndef VEXA_CONTROLPOINTS_IPAGECHANGESUBSCRIBER_H
#define VEXA_CONTROLPOINTS_IPAGECHANGESUBSCRIBER_H

#include "vexa/controlpoints/IPageController.h"

namespace vexa {

// An object that a page controller shifts: a cell of a paged view, or a
// controller chained below another one. It is detached after construction,
// attached by SetPageController() with a controller, and detached again by
// SetPageController(nullptr), by its destruction, or by the destruction of
// its controller (which clears the link first).
class IPageChangeSubscriber
{
public:
   IPageChangeSubscriber() : _pageController(nullptr) {/* empty */}

   // Unregisters from the attached controller, if any.
   virtual ~IPageChangeSubscriber();

   // Called by the controller with the current page offsets.
   virtual void PagesChanged(const PageIndexOffsets & offsets) = 0;

   // Moves the registration to (controller): nothing happens when it is the
   // controller already attached; otherwise the old one (if any) is told
   // UnregisterSubscriber(this), (controller) is stored and, when not null,
   // told RegisterSubscriber(this).
   void SetPageController(IPageController * controller);

   // The attached controller, or null.
   IPageController * GetPageController() const {return _pageController;}

private:
   friend class IPageController;

   IPageChangeSubscriber(const IPageChangeSubscriber &) = delete;
   IPageChangeSubscriber & operator=(const IPageChangeSubscriber &) = delete;

   IPageController * _pageController;
};

} // namespace vexa

#endif
