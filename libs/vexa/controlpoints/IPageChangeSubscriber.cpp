#include "vexa/controlpoints/IPageChangeSubscriber.h"

#include <cstdio>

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

tessel::String PageIndexOffsets :: ToString() const
{
   tessel::String ret("PIO");
   char buf[32];
   for (tessel::uint32 i = 0; i < 3; i++)
   {
      snprintf(buf, sizeof(buf), " i%u=%i", static_cast<unsigned>(i), static_cast<int>(_offsets[i]));
      ret += buf;
   }
   return ret;
}

} // namespace vexa
