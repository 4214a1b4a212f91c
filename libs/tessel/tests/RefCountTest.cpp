#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "tessel/util/ObjectPool.h"
#include "tessel/util/RefCount.h"

using namespace tessel;

namespace {

// A counted object that records how many of its kind have been destroyed.
class Widget : public RefCountable
{
public:
   Widget() : _value(0) {/* empty */}
   explicit Widget(int value) : _value(value) {/* empty */}
   virtual ~Widget() {_numDestroyed++;}

   int _value;
   Ref<Widget> _child;

   static int _numDestroyed;
};
int Widget::_numDestroyed = 0;

class SpecialWidget : public Widget {};
class OtherCounted : public RefCountable {};

class RefCountTest : public testing::Test
{
protected:
   void SetUp() override {Widget::_numDestroyed = 0;}
};

static_assert(sizeof(Ref<Widget>) == sizeof(void *), "a handle is one word");
static_assert(sizeof(ConstRef<Widget>) == sizeof(void *), "a handle is one word");

struct Unique : private NotCopyable {};
static_assert(!std::is_copy_constructible<Unique>::value, "NotCopyable forbids copy construction");
static_assert(!std::is_copy_assignable<Unique>::value, "NotCopyable forbids copy assignment");

} // namespace

TEST_F(RefCountTest, DefaultAndNullHandlesAreEmptyAndCounting)
{
   Ref<Widget> def;
   Ref<Widget> fromNull(nullptr);
   for (Ref<Widget> * r : {&def, &fromNull})
   {
      EXPECT_FALSE(*r);
      EXPECT_TRUE(r->IsCounting());
      EXPECT_EQ(r->GetObjectPointer(), nullptr);
      r->Reset();
      EXPECT_TRUE(r->IsCounting());
   }

   // An empty uncounted handle stays uncounted across Reset(), too.
   Ref<Widget> uncountedEmpty;
   uncountedEmpty.SetRef(nullptr, false);
   EXPECT_FALSE(uncountedEmpty.IsCounting());
   uncountedEmpty.Reset();
   EXPECT_FALSE(uncountedEmpty.IsCounting());
   EXPECT_FALSE(uncountedEmpty);

   EXPECT_EQ(GetDefaultObjectForType<Ref<Widget> >(), def);
   EXPECT_TRUE(GetDefaultObjectForType<Ref<Widget> >().IsCounting());
}

TEST_F(RefCountTest, CountedCopiesShareOneObjectThatDiesWithTheLastHandle)
{
   Widget * w = new Widget(7);
   Ref<Widget> a(w);
   EXPECT_EQ(w->GetReferenceCount(), 1u);
   {
      Ref<Widget> b(a);
      ConstRef<Widget> c;
      c = a;
      EXPECT_EQ(w->GetReferenceCount(), 3u);
      EXPECT_EQ(c->_value, 7);
      EXPECT_EQ(&(*b), w);
   }
   EXPECT_EQ(w->GetReferenceCount(), 1u);
   EXPECT_EQ(Widget::_numDestroyed, 0);
   a.Reset();
   EXPECT_EQ(Widget::_numDestroyed, 1);
   EXPECT_TRUE(a.IsCounting());
}

TEST_F(RefCountTest, UncountedHandlesAndTheirCopiesNeverTouchTheCount)
{
   Widget fixed(3);   // fixed lifetime: no handle may ever delete it
   {
      ConstRef<Widget> a(&fixed, false);
      ConstRef<Widget> b(a);
      ConstRef<Widget> c;
      c = b;
      EXPECT_FALSE(b.IsCounting());
      EXPECT_FALSE(c.IsCounting());
      EXPECT_EQ(fixed.GetReferenceCount(), 0u);
   }
   EXPECT_EQ(fixed.GetReferenceCount(), 0u);
   EXPECT_EQ(Widget::_numDestroyed, 0);
}

TEST_F(RefCountTest, SetRefOnTheHandlesOwnObjectOnlyChangesTheFlag)
{
   Ref<Widget> keeper(new Widget);
   Widget * w = keeper.GetObjectPointer();

   Ref<Widget> counting(w);
   counting.SetRef(w, true);
   EXPECT_EQ(w->GetReferenceCount(), 2u);

   Ref<Widget> uncounted(w, false);
   uncounted.SetRef(w, false);
   EXPECT_EQ(w->GetReferenceCount(), 2u);

   uncounted.SetRef(w, true);
   EXPECT_TRUE(uncounted.IsCounting());
   EXPECT_EQ(w->GetReferenceCount(), 3u);

   counting.SetRef(w, false);
   EXPECT_FALSE(counting);
   EXPECT_FALSE(counting.IsCounting());
   EXPECT_EQ(w->GetReferenceCount(), 2u);
}

// The new object must be referenced before the old one is let go: here the
// only thing keeping the child alive is the parent that the handle drops.
TEST_F(RefCountTest, SetRefToAnObjectKeptAliveOnlyByTheCurrentOne)
{
   Ref<Widget> handle(new Widget(1));
   handle->_child.SetRef(new Widget(2));
   Widget * child = handle->_child.GetObjectPointer();

   handle.SetRef(child);
   EXPECT_EQ(Widget::_numDestroyed, 1);
   EXPECT_EQ(handle->_value, 2);
   EXPECT_EQ(child->GetReferenceCount(), 1u);
}

TEST_F(RefCountTest, EqualityAndHashIgnoreTheCountingFlag)
{
   Ref<Widget> counted(new Widget);
   Ref<Widget> uncounted(counted.GetObjectPointer(), false);
   Ref<Widget> other(new Widget);

   EXPECT_TRUE(counted == uncounted);
   EXPECT_EQ(counted.HashCode(), uncounted.HashCode());
   EXPECT_TRUE(counted != other);
   EXPECT_NE(counted.HashCode(), other.HashCode());

   Ref<Widget> emptyCounting, emptyUncounted;
   emptyUncounted.SetRef(nullptr, false);
   EXPECT_TRUE(emptyCounting == emptyUncounted);
   EXPECT_EQ(emptyCounting.HashCode(), emptyUncounted.HashCode());
}

TEST_F(RefCountTest, MovingTransfersTheReferenceWithoutCounting)
{
   Widget * w = new Widget;
   Ref<Widget> a(w);

   Ref<Widget> b(std::move(a));
   EXPECT_EQ(w->GetReferenceCount(), 1u);
   EXPECT_FALSE(a);
   EXPECT_TRUE(a.IsCounting());
   EXPECT_EQ(b.GetObjectPointer(), w);

   // Move assignment lets go of the target's previous object.
   Ref<Widget> c(new Widget);
   c = std::move(b);
   EXPECT_EQ(Widget::_numDestroyed, 1);
   EXPECT_EQ(w->GetReferenceCount(), 1u);
   EXPECT_FALSE(b);
   EXPECT_TRUE(b.IsCounting());

   // Moving an uncounted handle keeps it uncounted.
   Ref<Widget> u(w, false);
   Ref<Widget> v(std::move(u));
   EXPECT_FALSE(v.IsCounting());
   EXPECT_EQ(w->GetReferenceCount(), 1u);

   c = std::move(c);
   EXPECT_EQ(c.GetObjectPointer(), w);
   EXPECT_EQ(w->GetReferenceCount(), 1u);
}

TEST_F(RefCountTest, SetFromBaseRefChecksTheObjectsType)
{
   Ref<RefCountable> special(new SpecialWidget);
   Ref<RefCountable> other(new OtherCounted);
   Ref<RefCountable> empty;

   Ref<SpecialWidget> target(new SpecialWidget);
   SpecialWidget * before = target.GetObjectPointer();

   EXPECT_EQ(target.SetFromBaseRef(other), B_BAD_ARGUMENT);
   EXPECT_EQ(target.GetObjectPointer(), before);

   EXPECT_EQ(target.SetFromBaseRef(special), B_NO_ERROR);
   EXPECT_EQ(target.GetObjectPointer(), special.GetObjectPointer());
   EXPECT_EQ(special->GetReferenceCount(), 2u);
   EXPECT_EQ(Widget::_numDestroyed, 1);   // the object it held before

   EXPECT_EQ(target.SetFromBaseRef(empty), B_NO_ERROR);
   EXPECT_FALSE(target);

   // The counting flag is taken over from the source.
   Ref<RefCountable> uncounted(special.GetObjectPointer(), false);
   ConstRef<SpecialWidget> constTarget;
   EXPECT_EQ(constTarget.SetFromBaseRef(uncounted), B_NO_ERROR);
   EXPECT_FALSE(constTarget.IsCounting());
   EXPECT_EQ(special->GetReferenceCount(), 1u);
}

TEST_F(RefCountTest, DerivedHandlesConvertToBaseHandles)
{
   Ref<SpecialWidget> special(new SpecialWidget);
   Ref<Widget> asWidget(special);
   ConstRef<RefCountable> asBase(special);
   EXPECT_EQ(special->GetReferenceCount(), 3u);
   special.Reset();
   asWidget.Reset();
   EXPECT_EQ(Widget::_numDestroyed, 0);
   asBase.Reset();
   EXPECT_EQ(Widget::_numDestroyed, 1);
}

TEST_F(RefCountTest, CopyingACountedObjectCarriesNoCountOrOwner)
{
   ObjectPool<Widget> pool;
   Ref<Widget> pooled(pool.ObtainObject());
   pooled->_value = 5;

   Widget copy(*pooled);
   EXPECT_EQ(copy.GetReferenceCount(), 0u);
   EXPECT_EQ(copy.GetOwningManager(), nullptr);
   EXPECT_EQ(copy._value, 5);

   Widget target;
   target.AddReference();
   target = *pooled;
   EXPECT_EQ(target.GetReferenceCount(), 1u);
   EXPECT_EQ(target.GetOwningManager(), nullptr);
   EXPECT_TRUE(target.DropReference());
}

TEST_F(RefCountTest, LastReleaseReturnsAPooledObjectToItsPool)
{
   ObjectPool<Widget> pool;
   Widget * w = pool.ObtainObject();
   EXPECT_EQ(w->GetOwningManager(), &pool);
   const uint32 cachedBefore = pool.GetNumCachedObjects();

   Ref<Widget> a(w);
   Ref<Widget> b(a);
   a.Reset();
   EXPECT_EQ(pool.GetNumCachedObjects(), cachedBefore);
   b.Reset();
   EXPECT_EQ(pool.GetNumCachedObjects(), cachedBefore + 1);
   EXPECT_EQ(w->GetOwningManager(), nullptr);
   EXPECT_EQ(Widget::_numDestroyed, 0);   // kept for reuse, not deleted
}

TEST_F(RefCountTest, ConcurrentDropsDestroyTheObjectExactlyOnce)
{
   const int numThreads = 8;
   const int numRounds  = 20;
   for (int round = 0; round < numRounds; round++)
   {
      std::vector<Ref<Widget> > handles(numThreads);
      {
         Ref<Widget> original(new Widget);
         for (auto & h : handles) h = original;
      }

      std::atomic<int> ready(0);
      std::vector<std::thread> threads;
      for (int t = 0; t < numThreads; t++)
      {
         threads.emplace_back([&handles, &ready, t, numThreads]()
         {
            ready++;
            while (ready.load() < numThreads) {/* spin so that the drops overlap */}
            for (int i = 0; i < 1000; i++) {Ref<Widget> copy(handles[t]);}
            handles[t].Reset();
         });
      }
      for (auto & th : threads) th.join();
      EXPECT_EQ(Widget::_numDestroyed, round + 1);
   }
}

namespace {

// An object whose reset, done by its pool when the last handle lets go, throws.
class ThrowingReset : public RefCountable
{
public:
   ThrowingReset & operator=(const ThrowingReset &) {throw std::runtime_error("reset failed");}
};

} // namespace

TEST_F(RefCountTest, AnExceptionDuringReleaseEndsTheProcess)
{
   EXPECT_DEATH(
   {
      ObjectPool<ThrowingReset> pool;
      Ref<ThrowingReset> r(pool.ObtainObject());
      r.Reset();
   }, "terminate called");
}
