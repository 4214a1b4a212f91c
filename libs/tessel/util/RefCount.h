#ifndef TESSEL_UTIL_REFCOUNT_H
#define TESSEL_UTIL_REFCOUNT_H

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "tessel/util/AbstractObjectManager.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// The base of every object that several owners share through counted handles
// (Ref and ConstRef). It carries the object's reference count and, for an
// object handed out by a pool, the pool that takes it back when the count falls
// to zero. Copying a counted object never carries these two over: a copy starts
// uncounted and unowned, and assignment leaves the target's count and owner
// alone, which is what lets a pool reset a recycled object by plain assignment.
class RefCountable
{
public:
   RefCountable() : _refCount(0), _manager(nullptr) {/* empty */}
   RefCountable(const RefCountable &) : _refCount(0), _manager(nullptr) {/* empty */}
   virtual ~RefCountable() {/* empty */}

   RefCountable & operator=(const RefCountable &) {return *this;}

   // Adds one to the count (atomic, sequentially consistent).
   void AddReference() const {(void) _refCount.fetch_add(1, std::memory_order_seq_cst);}

   // Takes one from the count (atomic, sequentially consistent). Returns true
   // exactly when this call brought the count to zero, so among threads that
   // drop references at once only one sees true.
   bool DropReference() const {return (_refCount.fetch_sub(1, std::memory_order_seq_cst) == 1);}

   // A snapshot of the count; another thread may change it at any moment.
   uint32 GetReferenceCount() const {return _refCount.load(std::memory_order_relaxed);}

   // Sets the pool that takes the object back, or null for an object that is
   // deleted when its count falls to zero. Called by pools.
   void SetOwningManager(AbstractObjectManager * manager) {_manager = manager;}

   // The pool that handed the object out, or null.
   AbstractObjectManager * GetOwningManager() const {return _manager;}

private:
   mutable std::atomic<uint32> _refCount;
   AbstractObjectManager * _manager;
};

static_assert(alignof(RefCountable) >= 2, "bit 0 of a handle's word must be free for the counting flag");

// Called when a counted handle lets go of its object: drops one reference and,
// if that was the last one, returns the object to its pool or deletes it. An
// exception thrown by a destructor or a pool here ends the process (noexcept).
inline void ReleaseCountedObject(const RefCountable * obj) noexcept
{
   if (obj->DropReference())
   {
      RefCountable * o = const_cast<RefCountable *>(obj);
      AbstractObjectManager * manager = o->GetOwningManager();
      // The pool wants the address of the whole object it built, which differs
      // from o when RefCountable is not the object's first base.
      if (manager) manager->RecycleObject(dynamic_cast<void *>(o));
               else delete o;
   }
}

// A one-word handle to a counted object, giving const access to it. Bit 0 of
// the word is the counting flag: a counting handle owns one unit of its object's
// count while it refers to it; an uncounted handle never touches the count and
// never recycles or deletes its object (this serves objects with a fixed
// lifetime, such as shared static empties). Copies of an uncounted handle are
// uncounted too. A default handle is empty and counting. One handle must not be
// written by one thread while another reads or writes it; different handles to
// one object may live in different threads.
template <typename T> class ConstRef
{
public:
   // An empty handle with the counting flag set.
   ConstRef() noexcept : _word(1) {/* empty */}

   // Refers to (obj); if (doRefCount) and obj is not null, adds a reference.
   explicit ConstRef(const T * obj, bool doRefCount = true) : _word(ToWord(obj, doRefCount))
   {
      if ((doRefCount) && (obj)) obj->AddReference();
   }

   ConstRef(const ConstRef & rhs) : _word(1) {SetRef(rhs.GetObjectPointer(), rhs.IsCounting());}

   // Takes over rhs's reference without touching the count; rhs becomes a
   // default handle.
   ConstRef(ConstRef && rhs) noexcept : _word(rhs._word) {rhs._word = 1;}

   // A handle to a U (derived from T) is also a handle to a T.
   template <typename U, typename = typename std::enable_if<std::is_convertible<const U *, const T *>::value>::type>
   ConstRef(const ConstRef<U> & rhs) : _word(1) {SetRef(rhs.GetObjectPointer(), rhs.IsCounting());}

   ~ConstRef() {ReleaseWord(_word);}

   ConstRef & operator=(const ConstRef & rhs) {SetRef(rhs.GetObjectPointer(), rhs.IsCounting()); return *this;}

   // Takes over rhs's reference (its count unchanged), then lets go of the
   // object this handle referred to before; rhs becomes a default handle.
   ConstRef & operator=(ConstRef && rhs) noexcept
   {
      if (&rhs != this)
      {
         const uintptr_t oldWord = _word;
         _word = rhs._word;
         rhs._word = 1;
         ReleaseWord(oldWord);
      }
      return *this;
   }

   // Points this handle at (obj), counting or not. The new reference is taken
   // before the old object is let go, so pointing a handle at an object that
   // only its current object keeps alive is safe. Called with the handle's own
   // object: true on an uncounted handle adds a reference and sets the flag;
   // false on a counting handle drops the reference and leaves the handle empty
   // and uncounted.
   void SetRef(const T * obj, bool doRefCount = true)
   {
      if (obj == GetObjectPointer())
      {
         if (doRefCount == IsCounting()) return;
         if (doRefCount)
         {
            _word |= 1;
            if (obj) obj->AddReference();
         }
         else
         {
            const uintptr_t oldWord = _word;
            _word = 0;
            ReleaseWord(oldWord);
         }
      }
      else
      {
         if ((doRefCount) && (obj)) obj->AddReference();
         const uintptr_t oldWord = _word;
         _word = ToWord(obj, doRefCount);
         ReleaseWord(oldWord);
      }
   }

   // Lets go of the object; the handle ends empty and keeps its counting flag.
   void Reset()
   {
      const uintptr_t oldWord = _word;
      _word &= 1;
      ReleaseWord(oldWord);
   }

   // Sets this handle from a handle to a base class of T, if its object is a T.
   // An empty (other) empties this handle. Returns B_BAD_ARGUMENT, leaving this
   // handle unchanged, when the object is of another type.
   template <typename B> status_t SetFromBaseRef(const ConstRef<B> & other)
   {
      const B * base = other.GetObjectPointer();
      if (base == nullptr) {Reset(); return B_NO_ERROR;}
      const T * t = dynamic_cast<const T *>(base);
      if (t == nullptr) return B_BAD_ARGUMENT;
      SetRef(t, other.IsCounting());
      return B_NO_ERROR;
   }

   // The object, or null for an empty handle.
   const T * GetObjectPointer() const {return reinterpret_cast<const T *>(_word & ~static_cast<uintptr_t>(1));}

   // The object; the handle must not be empty.
   const T * operator->() const {return GetObjectPointer();}
   const T & operator*() const {return *GetObjectPointer();}

   // True when the handle refers to an object.
   explicit operator bool() const {return ((_word & ~static_cast<uintptr_t>(1)) != 0);}

   // True when the handle holds a counted reference (or would, once set).
   bool IsCounting() const {return ((_word & 1) != 0);}

   // Handles compare by object address only; counting plays no part.
   bool operator==(const ConstRef & rhs) const {return GetObjectPointer() == rhs.GetObjectPointer();}
   bool operator!=(const ConstRef & rhs) const {return GetObjectPointer() != rhs.GetObjectPointer();}

   // The hash of the object's address (its 8 bytes, bit 0 clear), equal for
   // equal handles: the key hash of hash tables keyed by handles.
   uint32 HashCode() const
   {
      const uint64 address = static_cast<uint64>(_word & ~static_cast<uintptr_t>(1));
      return CalculateHashCode(&address, sizeof(address), 0);
   }

private:
   static uintptr_t ToWord(const T * obj, bool doRefCount) {return reinterpret_cast<uintptr_t>(obj) | (doRefCount ? 1 : 0);}

   static void ReleaseWord(uintptr_t word)
   {
      if ((word & 1) && (word != 1)) ReleaseCountedObject(reinterpret_cast<const T *>(word & ~static_cast<uintptr_t>(1)));
   }

   uintptr_t _word;
};

// A handle that also gives non-const access to its object. A Ref<T> passes
// wherever a const ConstRef<T> & is expected, without a copy. Handle types are
// commonly named after their object with a Ref suffix (MessageRef).
template <typename T> class Ref : public ConstRef<T>
{
public:
   Ref() noexcept {/* empty */}
   explicit Ref(T * obj, bool doRefCount = true) : ConstRef<T>(obj, doRefCount) {/* empty */}
   Ref(const Ref & rhs) : ConstRef<T>(rhs) {/* empty */}
   Ref(Ref && rhs) noexcept : ConstRef<T>(std::move(static_cast<ConstRef<T> &>(rhs))) {/* empty */}

   // A handle to a U (derived from T) is also a handle to a T.
   template <typename U, typename = typename std::enable_if<std::is_convertible<U *, T *>::value>::type>
   Ref(const Ref<U> & rhs) : ConstRef<T>(rhs.GetObjectPointer(), rhs.IsCounting()) {/* empty */}

   Ref & operator=(const Ref & rhs) {ConstRef<T>::operator=(rhs); return *this;}
   Ref & operator=(Ref && rhs) noexcept {ConstRef<T>::operator=(std::move(static_cast<ConstRef<T> &>(rhs))); return *this;}

   // As ConstRef::SetRef, for a non-const object.
   void SetRef(T * obj, bool doRefCount = true) {ConstRef<T>::SetRef(obj, doRefCount);}

   // As ConstRef::SetFromBaseRef; the source must give non-const access too.
   template <typename B> status_t SetFromBaseRef(const Ref<B> & other) {return ConstRef<T>::SetFromBaseRef(other);}

   T * GetObjectPointer() const {return const_cast<T *>(ConstRef<T>::GetObjectPointer());}
   T * operator->() const {return GetObjectPointer();}
   T & operator*() const {return *GetObjectPointer();}
};

// An object that can make a copy of itself. A class that is counted as well
// lists its counted base first and Cloneable after it.
class Cloneable
{
public:
   virtual ~Cloneable() {/* empty */}

   // Returns a new copy of this object made with ordinary allocation (not from
   // a pool); the caller owns it.
   virtual Cloneable * Clone() const = 0;
};

// A base that forbids copying: a class derived from it has no copy constructor
// and no copy assignment, so copying one is rejected at compile time.
class NotCopyable
{
protected:
   NotCopyable() {/* empty */}
   ~NotCopyable() {/* empty */}

public:
   NotCopyable(const NotCopyable &) = delete;
   NotCopyable & operator=(const NotCopyable &) = delete;
};

} // namespace tessel

#endif
