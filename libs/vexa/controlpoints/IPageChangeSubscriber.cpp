#include "vexa/controlpoints/IPageChangeSubscriber.h"

namespace vexa {

IPageChangeSubscriber :: ~IPageChangeSubscriber()
{
   if (_pageController) _pageController->UnregisterSubscriber(this);
}

void IPageChangeSubscriber :: SetPageController(IPageController * controller)
{
   if (controller == _pageController) return;

   if (_pageController) _pageController->UnregisterSubscriber(this);
   _pageController = controller;  // stored first: RegisterSubscriber() may call back into us
   if (_pageController) _pageController->RegisterSubscriber(this);
}

void IPageController :: DumpSubscriber(IPageChangeSubscriber * subscriber)
{
   if (subscriber) subscriber->_pageController = nullptr;
}

} // namespace vexa
