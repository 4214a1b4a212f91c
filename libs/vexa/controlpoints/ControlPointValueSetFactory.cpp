#include "vexa/controlpoints/ControlPointValueSetFactory.h"

#include <new>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/FilterValueSet.h"
#include "vexa/controlpoints/ListValueSet.h"
#include "vexa/controlpoints/MultiValueSet.h"
#include "vexa/controlpoints/NegateValueSet.h"
#include "vexa/controlpoints/SingleValueSet.h"
#include "vexa/controlpoints/TableValueSet.h"

namespace vexa {

using namespace tessel;

namespace {

template <class T> AbstractObjectManager * MakePool() {return new (std::nothrow) ObjectPool<T>;}
template <class T> IControlPointValueSet * ObtainFrom(AbstractObjectManager * pool) {return static_cast<ObjectPool<T> *>(pool)->ObtainObject();}

// The class the factory makes for each value-set type code.
struct ValueSetClass
{
   uint32 _typeCode;
   AbstractObjectManager * (*_makePool)();
   IControlPointValueSet * (*_obtain)(AbstractObjectManager *);
};

const ValueSetClass _valueSetClasses[] = {
   {LIST_VALUE_SET_TYPE_CODE,   MakePool<ListValueSet>,                       ObtainFrom<ListValueSet>},
   {TABLE_VALUE_SET_TYPE_CODE,  MakePool<TableValueSet<ControlPointAddress> >, ObtainFrom<TableValueSet<ControlPointAddress> >},
   {MULTI_VALUE_SET_TYPE_CODE,  MakePool<MultiValueSet>,                      ObtainFrom<MultiValueSet>},
   {SINGLE_VALUE_SET_TYPE_CODE, MakePool<SingleValueSet>,                     ObtainFrom<SingleValueSet>},
   {FILTER_VALUE_SET_TYPE_CODE, MakePool<FilterValueSet>,                     ObtainFrom<FilterValueSet>},
   {NEGATE_VALUE_SET_TYPE_CODE, MakePool<NegateValueSet>,                     ObtainFrom<NegateValueSet>},
};

const ValueSetClass * FindValueSetClass(uint32 typeCode)
{
   for (const ValueSetClass & c : _valueSetClasses) if (c._typeCode == typeCode) return &c;
   return nullptr;
}

} // namespace

ControlPointValueSetFactory :: ~ControlPointValueSetFactory()
{
   for (HashtableIterator<uint32, AbstractObjectManager *> iter(_pools, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) delete iter.GetValue();
   _pools.Clear();
}

ControlPointValueSetRef ControlPointValueSetFactory :: GetControlPointValueSet(const Message & archive)
{
   const ValueSetClass * setClass = FindValueSetClass(archive.what);
   AbstractObjectManager * pool = nullptr;
   {
      MutexGuard mg(_mutex);
      AbstractObjectManager * const * found = _pools.Get(archive.what);
      if (found) pool = *found;
      else if (setClass)
      {
         pool = setClass->_makePool();
         if ((pool) && (_pools.Put(archive.what, pool).IsError()))
         {
            delete pool;
            pool = nullptr;
         }
      }
      else LogTime(TESSEL_LOG_ERROR, "GetControlPointValueSet():  Unknown type code %u\n", archive.what);
   }
   if ((pool == nullptr) || (setClass == nullptr)) return ControlPointValueSetRef();

   IControlPointValueSet * obj = setClass->_obtain(pool);
   if (obj == nullptr) return ControlPointValueSetRef();

   ControlPointValueSetRef ret(obj);
   if (ret->SetFromArchive(archive).IsError()) return ControlPointValueSetRef();  // the object goes straight back to its pool
   return ret;
}

ControlPointValueSetFactory & GetDefaultValueSetFactory()
{
   static ControlPointValueSetFactory _factory;
   return _factory;
}

// Built during start-up, before main() runs.
[[maybe_unused]] static ControlPointValueSetFactory & _defaultValueSetFactoryAtStart = GetDefaultValueSetFactory();

} // namespace vexa
