#ifndef TESSEL_UTIL_OBJECTPOOL_H
#define TESSEL_UTIL_OBJECTPOOL_H

#include <cstdio>
#include <new>
#include <typeinfo>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/Mutex.h"
#include "tessel/util/AbstractObjectManager.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// A pool of counted objects of one type, for objects the system makes and drops
// all the time (messages, field item arrays, byte buffers, matchers). Objects
// live in slabs of at most SLAB_SIZE bytes: each slab's objects are constructed
// once when the slab is made and destroyed when it is freed; in between an
// object is only reset, by assigning T's default object to it when its last
// counted handle lets go. So taking and returning an idle object costs a few
// index updates under the pool's lock and never touches the heap.
//
// The pool keeps idle objects while it holds at most _maxCachedObjects (100) +
// NODES_PER_SLAB of them; beyond that, a slab is freed at the moment it becomes
// wholly idle. FlushCachedObjects() frees every wholly idle slab at once.
//
// Pools are static objects, built before main() and destroyed after it; every
// handle to their objects must be gone by then, or the destructor ends the
// process. T must derive from RefCountable and have a default constructor and
// an assignment operator.
template <typename T, uint32 SLAB_SIZE = 4096> class ObjectPool : public AbstractObjectManager
{
private:
   struct ObjectSlab;

   // One pooled object plus its place in the slab. While the node is free,
   // _nextFreeIdx links the slab's free chain (0xFFFF ends it); while it is
   // handed out, _nextFreeIdx is 0xFFFF.
   struct ObjectNode
   {
      T _object;
      uint16 _arrayIdx;
      uint16 _nextFreeIdx;
   };

   struct ObjectSlabData
   {
      ObjectPool * _pool;
      ObjectSlab * _prevSlab;
      ObjectSlab * _nextSlab;
      uint16 _firstFreeIdx;
      uint16 _numNodesInUse;
   };

public:
   // The largest number of nodes for which a slab, its bookkeeping included,
   // fits in SLAB_SIZE bytes.
   static constexpr uint32 NODES_PER_SLAB = (SLAB_SIZE - sizeof(ObjectSlabData)) / sizeof(ObjectNode);

private:
   static_assert(SLAB_SIZE > sizeof(ObjectSlabData) + sizeof(ObjectNode), "SLAB_SIZE is too small to hold even one object");
   static_assert(NODES_PER_SLAB < 0xFFFF, "0xFFFF is reserved as the end of a free chain");

   static constexpr uint16 END_OF_CHAIN = 0xFFFF;

   struct ObjectSlab
   {
      explicit ObjectSlab(ObjectPool * pool)
      {
         for (uint32 i = 0; i < NODES_PER_SLAB; i++)
         {
            _nodes[i]._arrayIdx    = static_cast<uint16>(i);
            _nodes[i]._nextFreeIdx = (i == 0) ? END_OF_CHAIN : static_cast<uint16>(i - 1);
         }
         _data._pool          = pool;
         _data._prevSlab      = nullptr;
         _data._nextSlab      = nullptr;
         _data._firstFreeIdx  = static_cast<uint16>(NODES_PER_SLAB - 1);
         _data._numNodesInUse = 0;
      }

      bool HasFreeNode() const {return (_data._firstFreeIdx != END_OF_CHAIN);}

      ObjectNode * TakeFreeNode()
      {
         ObjectNode * node = &_nodes[_data._firstFreeIdx];
         _data._firstFreeIdx = node->_nextFreeIdx;
         _data._numNodesInUse++;
         node->_nextFreeIdx = END_OF_CHAIN;
         return node;
      }

      void PutBackNode(ObjectNode * node)
      {
         node->_nextFreeIdx = _data._firstFreeIdx;
         _data._firstFreeIdx = node->_arrayIdx;
         _data._numNodesInUse--;
      }

      ObjectNode _nodes[NODES_PER_SLAB];
      ObjectSlabData _data;
   };

   static_assert(sizeof(ObjectSlab) <= SLAB_SIZE, "a slab must fit its byte budget");

public:
   // Registers the pool as a recycler. No slab is made until the first object
   // is asked for.
   ObjectPool() : ObjectPool(100) {/* empty */}

   // The same, keeping up to (maxCachedObjects) idle objects (plus a slab's worth).
   explicit ObjectPool(uint32 maxCachedObjects) : _numCachedObjects(0), _maxCachedObjects(maxCachedObjects), _firstSlab(nullptr), _lastSlab(nullptr) {/* empty */}

   // Frees every slab. An object still handed out at this point means a leaked
   // handle (or a CompleteSetupSystem that was not built at the top of main()):
   // the pool reports the slab and ends the process.
   virtual ~ObjectPool()
   {
      while (_firstSlab)
      {
         ObjectSlab * slab = _firstSlab;
         if (slab->_data._numNodesInUse > 0)
         {
            const char * typeName = typeid(T).name();
            LogTime(TESSEL_LOG_CRITICALERROR, "~ObjectPool %p (%s):  slab %p is still in use when we destroy it!\n", static_cast<void *>(this), typeName, static_cast<void *>(slab));
            printf("   ObjectSlab %p:  %u nodes in use\n", static_cast<void *>(slab), static_cast<unsigned>(slab->_data._numNodesInUse));
            for (uint32 i = 0; i < NODES_PER_SLAB; i++)
            {
               // The end of the free chain carries 0xFFFF too, hence "possibly".
               const ObjectNode & n = slab->_nodes[i];
               if (n._nextFreeIdx == END_OF_CHAIN) printf("      %u/%u:   %s %p is possibly still in use?\n", static_cast<unsigned>(i), static_cast<unsigned>(NODES_PER_SLAB), typeName, static_cast<const void *>(&n._object));
            }
            fflush(stdout);
            AssertionFailed(__FILE__, __LINE__, "ObjectPool destroyed while its objects were still in use (CompleteSetupSystem object not declared at the top of main(), or Ref objects were leaked?)");
         }
         _firstSlab = slab->_data._nextSlab;
         delete slab;
      }
      _lastSlab = nullptr;
      _mutex.SetEnabled(false);
   }

   // Hands out an idle object (reset when it came back) or one from a new slab,
   // with this pool as its owning manager. Returns null, after logging the
   // failure, when the lock cannot be taken or a new slab cannot be allocated.
   T * ObtainObject()
   {
      if (_mutex.Lock().IsError()) {TWARN_OUT_OF_MEMORY; return nullptr;}

      ObjectNode * node;
      if ((_firstSlab) && (_firstSlab->HasFreeNode()))
      {
         ObjectSlab * slab = _firstSlab;
         node = slab->TakeFreeNode();
         if ((!slab->HasFreeNode()) && (slab != _lastSlab))
         {
            Unlink(slab);
            AppendSlab(slab);
         }
         _numCachedObjects--;
      }
      else
      {
         ObjectSlab * slab = new (std::nothrow) ObjectSlab(this);
         if (slab == nullptr)
         {
            (void) _mutex.Unlock();
            TWARN_OUT_OF_MEMORY;
            return nullptr;
         }
         node = slab->TakeFreeNode();
         if (slab->HasFreeNode()) PrependSlab(slab);
                             else AppendSlab(slab);
         _numCachedObjects += (NODES_PER_SLAB - 1);
      }

      (void) _mutex.Unlock();
      node->_object.SetOwningManager(this);
      return &node->_object;
   }

   virtual void * ObtainUntypedObject() override {return ObtainObject();}

   // Takes back (obj), a T handed out by this pool: resets it to T's default
   // object, clears its owning manager and puts it on its slab's free chain.
   // Frees the slab instead when that leaves it wholly idle while the pool holds
   // more than _maxCachedObjects + NODES_PER_SLAB idle objects. A null pointer
   // is ignored. If the lock cannot be taken, the failure is logged and the
   // object stays out of the pool.
   virtual void RecycleObject(void * obj) override
   {
      if (obj == nullptr) return;

      // Resetting may release handles held by the object, which can come back
      // into this very pool; doing it before taking the lock keeps that simple.
      T * t = static_cast<T *>(obj);
      *t = GetDefaultObjectForType<T>();
      t->SetOwningManager(nullptr);

      if (_mutex.Lock().IsError()) {TWARN_OUT_OF_MEMORY; return;}

      ObjectNode * node = reinterpret_cast<ObjectNode *>(t);
      ObjectSlab * slab = reinterpret_cast<ObjectSlab *>(reinterpret_cast<char *>(node) - (node->_arrayIdx * sizeof(ObjectNode)));
      slab->PutBackNode(node);
      _numCachedObjects++;

      ObjectSlab * slabToFree = nullptr;
      if ((_numCachedObjects > _maxCachedObjects + NODES_PER_SLAB) && (slab->_data._numNodesInUse == 0))
      {
         _numCachedObjects -= NODES_PER_SLAB;
         Unlink(slab);
         slabToFree = slab;
      }
      else if (slab != _firstSlab)
      {
         // The next ObtainObject() looks only at the first slab.
         Unlink(slab);
         PrependSlab(slab);
      }

      (void) _mutex.Unlock();
      delete slabToFree;
   }

   // Frees every slab that has no object in use; returns the number of objects
   // freed. Free objects in slabs that still have one in use stay. Returns 0,
   // freeing nothing, if the lock cannot be taken.
   virtual uint32 FlushCachedObjects() override
   {
      if (_mutex.Lock().IsError()) return 0;

      ObjectSlab * toFree = nullptr;
      uint32 numSlabsFreed = 0;
      ObjectSlab * slab = _firstSlab;
      while (slab)
      {
         ObjectSlab * next = slab->_data._nextSlab;
         if (slab->_data._numNodesInUse == 0)
         {
            Unlink(slab);
            slab->_data._nextSlab = toFree;
            toFree = slab;
            _numCachedObjects -= NODES_PER_SLAB;
            numSlabsFreed++;
         }
         slab = next;
      }

      (void) _mutex.Unlock();

      while (toFree)
      {
         ObjectSlab * next = toFree->_data._nextSlab;
         delete toFree;
         toFree = next;
      }
      return numSlabsFreed * NODES_PER_SLAB;
   }

   // Checks the slab list and every slab's bookkeeping; on any inconsistency it
   // logs what it found and ends the process.
   virtual void PerformSanityCheck() const override
   {
      if (_mutex.Lock().IsError()) AssertionFailed(__FILE__, __LINE__, "ObjectPool::PerformSanityCheck:  Couldn't lock Mutex!");

      const ObjectSlab * prev = nullptr;
      for (const ObjectSlab * slab = _firstSlab; slab; slab = slab->_data._nextSlab)
      {
         if (slab->_data._prevSlab != prev)
         {
            LogTime(TESSEL_LOG_CRITICALERROR, "ObjectPool::PerformSanityCheck:  ObjectSlab %p in ObjectPool %p (%s) has unexpected previous-slab pointer %p (expected %p)!\n", static_cast<const void *>(slab), static_cast<const void *>(this), typeid(T).name(), static_cast<const void *>(slab->_data._prevSlab), static_cast<const void *>(prev));
            AssertionFailed(__FILE__, __LINE__, "ObjectPool::PerformSanityCheck() detected memory corruption of ObjectSlab's previous-slab-pointer!");
         }
         CheckSlab(slab);
         prev = slab;
      }

      (void) _mutex.Unlock();
   }

   // Prints one line of statistics about the pool's slabs to standard output.
   virtual void PrintToStream() const override
   {
      uint32 numSlabs = 0, numInUse = 0, lightest = 0, heaviest = 0;
      if (_mutex.Lock().IsOK())
      {
         for (const ObjectSlab * slab = _firstSlab; slab; slab = slab->_data._nextSlab)
         {
            const uint32 n = slab->_data._numNodesInUse;
            if ((numSlabs == 0) || (n < lightest)) lightest = n;
            if (n > heaviest) heaviest = n;
            numInUse += n;
            numSlabs++;
         }
         (void) _mutex.Unlock();
      }

      const float loading = (numSlabs > 0) ? ((static_cast<float>(numInUse) / static_cast<float>(numSlabs * NODES_PER_SLAB)) * 100.0f) : 0.0f;
      printf("ObjectPool<%s> contains %u %u-slot slabs, with %u total items in use (%.1f%% loading, %u total bytes).   LightestSlab=%u, HeaviestSlab=%u (%u bytes per item)\n",
             typeid(T).name(), static_cast<unsigned>(numSlabs), static_cast<unsigned>(NODES_PER_SLAB), static_cast<unsigned>(numInUse),
             loading, static_cast<unsigned>(numSlabs * sizeof(ObjectSlab)), static_cast<unsigned>(lightest), static_cast<unsigned>(heaviest),
             static_cast<unsigned>(sizeof(T)));
   }

   // The number of idle objects over all slabs.
   uint32 GetNumCachedObjects() const
   {
      const bool locked = _mutex.Lock().IsOK();
      const uint32 ret = _numCachedObjects;
      if (locked) (void) _mutex.Unlock();
      return ret;
   }

private:
   void CheckSlab(const ObjectSlab * slab) const
   {
      const ObjectSlabData & d = slab->_data;
      if (d._pool != this)
      {
         LogTime(TESSEL_LOG_CRITICALERROR, "ObjectSlab %p in ObjectPool %p (%s):  ObjectSlabData at %p has unexpected pool-pointer %p!\n", static_cast<const void *>(slab), static_cast<const void *>(this), typeid(T).name(), static_cast<const void *>(&d), static_cast<const void *>(d._pool));
         AssertionFailed(__FILE__, __LINE__, "ObjectSlab::PerformSanityCheck() detected memory corruption on ObjectSlabData's pool-pointer!");
      }
      if (d._numNodesInUse > NODES_PER_SLAB)
      {
         LogTime(TESSEL_LOG_CRITICALERROR, "ObjectSlab %p in ObjectPool %p (%s):  ObjectSlabData at %p has too many nodes-in-use %u (max is %u)!\n", static_cast<const void *>(slab), static_cast<const void *>(this), typeid(T).name(), static_cast<const void *>(&d), static_cast<unsigned>(d._numNodesInUse), static_cast<unsigned>(NODES_PER_SLAB));
         AssertionFailed(__FILE__, __LINE__, "ObjectSlab::PerformSanityCheck() detected memory corruption on ObjectSlabData's num-nodes-in-use!");
      }
      for (uint32 i = 0; i < NODES_PER_SLAB; i++)
      {
         const ObjectNode & n = slab->_nodes[i];
         if (n._arrayIdx != i)
         {
            LogTime(TESSEL_LOG_CRITICALERROR, "ObjectSlab %p in ObjectPool %p (%s):  ObjectNode # %u/%u at %p has unexpected array-index %u -- memory corruption detected!\n", static_cast<const void *>(slab), static_cast<const void *>(this), typeid(T).name(), static_cast<unsigned>(i), static_cast<unsigned>(NODES_PER_SLAB), static_cast<const void *>(&n), static_cast<unsigned>(n._arrayIdx));
            AssertionFailed(__FILE__, __LINE__, "ObjectSlab::PerformSanityCheck() detected memory corruption on arrayIdx!");
         }
      }
   }

   void Unlink(ObjectSlab * slab)
   {
      ObjectSlab * prev = slab->_data._prevSlab;
      ObjectSlab * next = slab->_data._nextSlab;
      if (prev) prev->_data._nextSlab = next;
           else _firstSlab = next;
      if (next) next->_data._prevSlab = prev;
           else _lastSlab = prev;
      slab->_data._prevSlab = slab->_data._nextSlab = nullptr;
   }

   void PrependSlab(ObjectSlab * slab)
   {
      slab->_data._prevSlab = nullptr;
      slab->_data._nextSlab = _firstSlab;
      if (_firstSlab) _firstSlab->_data._prevSlab = slab;
                 else _lastSlab = slab;
      _firstSlab = slab;
   }

   void AppendSlab(ObjectSlab * slab)
   {
      slab->_data._prevSlab = _lastSlab;
      slab->_data._nextSlab = nullptr;
      if (_lastSlab) _lastSlab->_data._nextSlab = slab;
                else _firstSlab = slab;
      _lastSlab = slab;
   }

   Mutex _mutex;
   uint32 _numCachedObjects;
   uint32 _maxCachedObjects;
   ObjectSlab * _firstSlab;
   ObjectSlab * _lastSlab;
};

} // namespace tessel

#endif
