#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessel/util/CallbackMechanism.h"
#include "FailingAllocator.h"

using namespace tessel;

namespace {

// A mechanism whose "wake-up" is a counter; the test plays the dispatch thread.
class CountingMechanism : public ICallbackMechanism
{
public:
   std::atomic<int> _numSignals{0};

protected:
   virtual void SignalDispatchThread() override {_numSignals++;}
};

class RecordingSubscriber : public ICallbackSubscriber
{
public:
   explicit RecordingSubscriber(ICallbackMechanism * m) : ICallbackSubscriber(m) {/* empty */}

   virtual void DispatchCallbacks(uint32 eventTypeBits) override
   {
      _calls.push_back(eventTypeBits);
      if (_requestAgain) {_requestAgain = false; GetMechanism()->RequestCallbackInDispatchThread(this, 0x8);}
   }

   std::vector<uint32> _calls;
   bool _requestAgain = false;
};

} // namespace

TEST(CallbackMechanism, RequestsMergeIntoOneCallbackAndOneSignal)
{
   CountingMechanism m;
   RecordingSubscriber s(&m);
   m.RequestCallbackInDispatchThread(&s, 0x1);
   m.RequestCallbackInDispatchThread(&s, 0x4);
   EXPECT_EQ(m._numSignals, 1);
   m.DispatchCallbacks();
   EXPECT_EQ(s._calls, std::vector<uint32>{0x5});

   m.RequestCallbackInDispatchThread(&s, 0x1);
   m.RequestCallbackInDispatchThread(&s, 0x4);
   m.RequestCallbackInDispatchThread(&s, 0x2, 0x1);   // clears 0x1 of the pending 0x5
   EXPECT_EQ(m._numSignals, 2);
   m.DispatchCallbacks();
   EXPECT_EQ(s._calls, (std::vector<uint32>{0x5, 0x6}));

   m.DispatchCallbacks();   // nothing pending: nobody is called
   EXPECT_EQ(s._calls.size(), 2u);
}

TEST(CallbackMechanism, RequestWithoutEventBitsDoesNothing)
{
   CountingMechanism m;
   RecordingSubscriber s(&m);
   m.RequestCallbackInDispatchThread(&s, 0, 0xFFFFFFFF);
   EXPECT_EQ(m._numSignals, 0);
   m.DispatchCallbacks();
   EXPECT_TRUE(s._calls.empty());

   m.RequestCallbackInDispatchThread(&s, 0x3);
   m.RequestCallbackInDispatchThread(&s, 0, 0x1);   // must not clear anything either
   m.DispatchCallbacks();
   EXPECT_EQ(s._calls, std::vector<uint32>{0x3});
}

TEST(CallbackMechanism, SubscribersThatLeftAreNotCalled)
{
   CountingMechanism m;
   RecordingSubscriber stays(&m);
   RecordingSubscriber * goes = new RecordingSubscriber(&m);
   RecordingSubscriber moves(&m);
   CountingMechanism other;

   m.RequestCallbackInDispatchThread(goes, 0x1);
   m.RequestCallbackInDispatchThread(&moves, 0x1);
   m.RequestCallbackInDispatchThread(&stays, 0x1);
   delete goes;                    // destroyed before the dispatch
   moves.SetMechanism(&other);     // attached elsewhere before the dispatch
   m.DispatchCallbacks();

   EXPECT_EQ(stays._calls, std::vector<uint32>{0x1});
   EXPECT_TRUE(moves._calls.empty());
   EXPECT_EQ(moves.GetMechanism(), &other);
}

TEST(CallbackMechanism, ACallbackMayRequestTheNextOne)
{
   CountingMechanism m;
   RecordingSubscriber s(&m);
   s._requestAgain = true;
   m.RequestCallbackInDispatchThread(&s, 0x1);
   m.DispatchCallbacks();
   EXPECT_EQ(s._calls, std::vector<uint32>{0x1});   // not called twice in one dispatch
   EXPECT_EQ(m._numSignals, 2);                      // but the dispatch thread was woken again
   m.DispatchCallbacks();
   EXPECT_EQ(s._calls, (std::vector<uint32>{0x1, 0x8}));
}

TEST(CallbackMechanism, DestroyingTheMechanismDetachesItsSubscribers)
{
   RecordingSubscriber s(nullptr);
   {
      CountingMechanism m;
      s.SetMechanism(&m);
      EXPECT_EQ(s.GetMechanism(), &m);
   }
   EXPECT_EQ(s.GetMechanism(), nullptr);   // no dangling pointer; its destructor is safe
}

TEST(CallbackMechanism, RequestsFromManyThreadsAreAllDelivered)
{
   CountingMechanism m;
   RecordingSubscriber s(&m);
   std::vector<std::thread> threads;
   for (uint32 t = 0; t < 8; t++) threads.emplace_back([&m, &s, t] {for (int i = 0; i < 1000; i++) m.RequestCallbackInDispatchThread(&s, 1u << t);});
   for (std::thread & t : threads) t.join();

   EXPECT_EQ(m._numSignals, 1);
   m.DispatchCallbacks();
   EXPECT_EQ(s._calls, std::vector<uint32>{0xFF});
}

TEST(CallbackMechanism, ARequestThatCannotBeStoredIsDroppedWithoutASignal)
{
   CountingMechanism m;
   RecordingSubscriber s(&m);

   FailingAllocator::FailNextAllocations(1);   // the pending table's first allocation
   m.RequestCallbackInDispatchThread(&s, 0x1);
   FailingAllocator::Reset();
   EXPECT_EQ(m._numSignals, 0);
   m.DispatchCallbacks();
   EXPECT_TRUE(s._calls.empty());

   m.RequestCallbackInDispatchThread(&s, 0x2);
   EXPECT_EQ(m._numSignals, 1);
   m.DispatchCallbacks();
   EXPECT_EQ(s._calls, std::vector<uint32>{0x2});
}
