#ifndef VEXA_CONTROLPOINTS_POOLEDSETFACTORY_H
#define VEXA_CONTROLPOINTS_POOLEDSETFACTORY_H

#include <new>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Mutex.h"
#include "tessel/util/AbstractObjectManager.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/RefCount.h"

namespace vexa {

// What the address-set and value-set factories share: a table of set classes
// by type code, one object pool per class made on the first request for its
// code, and the rebuilding of a pooled set from its archive. SetType is the
// set interface (IControlPointAddressSet or IControlPointValueSet).
//
// Any thread may call GetSet(): a lock covers the pool table, and each pool
// guards itself.
template <class SetType> class PooledSetFactory
{
public:
   // One class the factory makes: its type code, how to make its pool and how
   // to take an object from that pool.
   struct SetClass
   {
      tessel::uint32 _typeCode;
      tessel::AbstractObjectManager * (*_makePool)();
      SetType * (*_obtain)(tessel::AbstractObjectManager *);
   };

   template <class T> static tessel::AbstractObjectManager * MakePool() {return new (std::nothrow) tessel::ObjectPool<T>;}
   template <class T> static SetType * ObtainFrom(tessel::AbstractObjectManager * pool) {return static_cast<tessel::ObjectPool<T> *>(pool)->ObtainObject();}

   // (classes) must outlive the factory; (callerName) prefixes the log line
   // for an unknown type code.
   PooledSetFactory(const SetClass * classes, tessel::uint32 numClasses, const char * callerName)
      : _classes(classes), _numClasses(numClasses), _callerName(callerName) {/* empty */}

   // Deletes every pool.
   ~PooledSetFactory()
   {
      for (tessel::HashtableIterator<tessel::uint32, tessel::AbstractObjectManager *> iter(_pools, tessel::HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) delete iter.GetValue();
      _pools.Clear();
   }

   PooledSetFactory(const PooledSetFactory &) = delete;
   PooledSetFactory & operator=(const PooledSetFactory &) = delete;

   // A pooled set of the class named by archive.what, restored with its
   // SetFromArchive(); the only reference to it. Empty for an unknown code
   // (logged), when no pool or object can be had, or when the archive does
   // not restore (the object then goes straight back to its pool).
   tessel::Ref<SetType> GetSet(const tessel::Message & archive)
   {
      tessel::Ref<SetType> ret = GetEmptySet(archive.what);
      if ((ret.GetObjectPointer() != nullptr) && (ret->SetFromArchive(archive).IsError())) return tessel::Ref<SetType>();  // the object goes straight back to its pool
      return ret;
   }

   // A pooled set of the class (typeCode) names, as its pool hands it out
   // (the state of a default-constructed object), not restored from
   // anything; the only reference to it. Empty for an unknown code (logged)
   // or when no pool or object can be had.
   tessel::Ref<SetType> GetEmptySet(tessel::uint32 typeCode)
   {
      const SetClass * setClass = FindClass(typeCode);
      tessel::AbstractObjectManager * pool = nullptr;
      {
         tessel::MutexGuard mg(_mutex);
         tessel::AbstractObjectManager * const * found = _pools.Get(typeCode);
         if (found) pool = *found;
         else if (setClass)
         {
            pool = setClass->_makePool();
            if ((pool) && (_pools.Put(typeCode, pool).IsError()))
            {
               delete pool;
               pool = nullptr;
            }
         }
         else LogTime(tessel::TESSEL_LOG_ERROR, "%s():  Unknown type code %u\n", _callerName, typeCode);
      }
      if ((pool == nullptr) || (setClass == nullptr)) return tessel::Ref<SetType>();

      SetType * obj = setClass->_obtain(pool);
      return tessel::Ref<SetType>(obj);
   }

private:
   const SetClass * FindClass(tessel::uint32 typeCode) const
   {
      for (tessel::uint32 i = 0; i < _numClasses; i++) if (_classes[i]._typeCode == typeCode) return &_classes[i];
      return nullptr;
   }

   const SetClass * _classes;
   const tessel::uint32 _numClasses;
   const char * _callerName;
   tessel::Mutex _mutex;
   tessel::Hashtable<tessel::uint32, tessel::AbstractObjectManager *> _pools;
};

} // namespace vexa

#endif
