#include "vexa/controlpoints/ControlPointAddressSetFactory.h"

#include <new>

#include "tessel/message/Message.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/BlockAddressSet.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/controlpoints/FilterAddressSet.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"
#include "vexa/controlpoints/ListAddressSet.h"
#include "vexa/controlpoints/MultiAddressSet.h"
#include "vexa/controlpoints/SingleAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"

namespace vexa {

using namespace tessel;

namespace {

template <class T> AbstractObjectManager * MakePool() {return new (std::nothrow) ObjectPool<T>;}
template <class T> IControlPointAddressSet * ObtainFrom(AbstractObjectManager * pool) {return static_cast<ObjectPool<T> *>(pool)->ObtainObject();}

// The class the factory makes for each address-set type code.
struct AddressSetClass
{
   uint32 _typeCode;
   AbstractObjectManager * (*_makePool)();
   IControlPointAddressSet * (*_obtain)(AbstractObjectManager *);
};

const AddressSetClass _addressSetClasses[] = {
   {LIST_ADDRESS_SET_TYPE_CODE,          MakePool<ListAddressSet>,                     ObtainFrom<ListAddressSet>},
   {BLOCK_ADDRESS_SET_TYPE_CODE,         MakePool<BlockAddressSet>,                    ObtainFrom<BlockAddressSet>},
   {TABLE_ADDRESS_SET_TYPE_CODE,         MakePool<TableAddressSet<ControlPointValue> >, ObtainFrom<TableAddressSet<ControlPointValue> >},
   {MULTI_ADDRESS_SET_TYPE_CODE,         MakePool<MultiAddressSet>,                    ObtainFrom<MultiAddressSet>},
   {INDEXED_BLOCK_ADDRESS_SET_TYPE_CODE, MakePool<IndexedBlockAddressSet>,             ObtainFrom<IndexedBlockAddressSet>},
   {SINGLE_ADDRESS_SET_TYPE_CODE,        MakePool<SingleAddressSet>,                   ObtainFrom<SingleAddressSet>},
   {FILTER_ADDRESS_SET_TYPE_CODE,        MakePool<FilterAddressSet>,                   ObtainFrom<FilterAddressSet>},
};

const AddressSetClass * FindAddressSetClass(uint32 typeCode)
{
   for (const AddressSetClass & c : _addressSetClasses) if (c._typeCode == typeCode) return &c;
   return nullptr;
}

} // namespace

ControlPointAddressSetFactory :: ~ControlPointAddressSetFactory()
{
   for (HashtableIterator<uint32, AbstractObjectManager *> iter(_pools, HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) delete iter.GetValue();
   _pools.Clear();
}

ControlPointAddressSetRef ControlPointAddressSetFactory :: GetControlPointAddressSet(const Message & archive)
{
   const AddressSetClass * setClass = FindAddressSetClass(archive.what);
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
      else LogTime(TESSEL_LOG_ERROR, "GetControlPointAddressSet():  Unknown type code %u\n", archive.what);
   }
   if ((pool == nullptr) || (setClass == nullptr)) return ControlPointAddressSetRef();

   IControlPointAddressSet * obj = setClass->_obtain(pool);
   if (obj == nullptr) return ControlPointAddressSetRef();

   ControlPointAddressSetRef ret(obj);
   if (ret->SetFromArchive(archive).IsError()) return ControlPointAddressSetRef();  // the object goes straight back to its pool
   return ret;
}

ControlPointAddressSetFactory & GetDefaultAddressSetFactory()
{
   static ControlPointAddressSetFactory _factory;
   return _factory;
}

// Built during start-up, before main() runs.
[[maybe_unused]] static ControlPointAddressSetFactory & _defaultAddressSetFactoryAtStart = GetDefaultAddressSetFactory();

} // namespace vexa
