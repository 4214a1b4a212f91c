#ifndef VEXA_CONTROLPOINTS_POINTERTABLEADDRESSSET_H
#define VEXA_CONTROLPOINTS_POINTERTABLEADDRESSSET_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"
#include "vexa/controlpoints/TableAddressSet.h"

namespace vexa {

// Shows the keys of a table keyed by pointers to addresses held elsewhere
// (subscriptions, callback records) as an address set, in table order. The
// table, which may be null (an empty set), and the addresses must outlive
// the set and its cursors. It cannot be restored as itself; its archives
// (type code csi3, address-list form) come back as TableAddressSets.
template <class V> class PointerTableAddressSet : public IControlPointAddressSet
{
public:
   typedef tessel::Hashtable<const ControlPointAddress *, V> TableType;

   explicit PointerTableAddressSet(const TableType * table = nullptr) : _table(table) {/* empty */}

   const TableType * GetTable() const {return _table;}

   virtual tessel::uint32 GetSize() const override {return _table ? _table->GetNumItems() : 0;}
   virtual const char * GetTypeName() const override {return "PointerTableAddressSet";}

   // The type code plus every address's checksum.
   virtual tessel::uint32 CalculateChecksum() const override
   {
      tessel::uint32 ret = TypeCode();
      if (_table) for (tessel::HashtableIterator<const ControlPointAddress *, V> iter(*_table, tessel::HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) ret += iter.GetKey()->CalculateChecksum();
      return ret;
   }

   virtual ControlPointAddress GetFirstAddress() const override {const ControlPointAddress * const * a = _table ? _table->GetFirstKey() : nullptr; return a ? **a : ControlPointAddress();}
   virtual ControlPointAddress GetLastAddress() const override  {const ControlPointAddress * const * a = _table ? _table->GetLastKey()  : nullptr; return a ? **a : ControlPointAddress();}

   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override
   {
      PointerTableAddressSetIteratorImplementation * c = GetCursorPool().ObtainObject();
      if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
      if (_table) c->Init(*_table);
      return ControlPointAddressSetIteratorImplementationRef(c);
   }

   virtual tessel::uint32 TypeCode() const override {return TABLE_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return GetFlattenedControlPointAddressesSize(*this);}
   virtual void Flatten(tessel::uint8 * buffer) const override {(void) FlattenControlPointAddressesToBuffer(*this, buffer);}

   // Always B_ERROR: the set cannot hold addresses of its own.
   virtual tessel::status_t SetFromArchive(const tessel::Message &) override {return tessel::B_ERROR;}
   virtual tessel::status_t Unflatten(const tessel::uint8 *, tessel::uint32) override {return tessel::B_ERROR;}

private:
   // Walks the keys in table order, handing out the stored pointers; at its
   // end from the start when the set has no table.
   class PointerTableAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
   {
   public:
      PointerTableAddressSetIteratorImplementation() : _started(false) {/* empty */}

      void Init(const TableType & table) {_iter = tessel::HashtableIterator<const ControlPointAddress *, V>(table); _started = false;}

      virtual ControlPointAddressSetIteratorImplementationRef Clone() const override
      {
         PointerTableAddressSetIteratorImplementation * c = GetCursorPool().ObtainObject();
         if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
         c->_iter = _iter;
         c->_started = _started;
         return ControlPointAddressSetIteratorImplementationRef(c);
      }

      virtual const ControlPointAddress * GetNextAddress() override
      {
         if (_started) _iter++;
                  else _started = true;
         return _iter.HasData() ? _iter.GetKey() : nullptr;
      }

   private:
      tessel::HashtableIterator<const ControlPointAddress *, V> _iter;
      bool _started;
   };

   static tessel::ObjectPool<PointerTableAddressSetIteratorImplementation> & GetCursorPool()
   {
      static tessel::ObjectPool<PointerTableAddressSetIteratorImplementation> _pool;
      return _pool;
   }

   const TableType * _table;
};

} // namespace vexa

#endif
