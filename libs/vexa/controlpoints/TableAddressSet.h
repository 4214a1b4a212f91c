#ifndef VEXA_CONTROLPOINTS_TABLEADDRESSSET_H
#define VEXA_CONTROLPOINTS_TABLEADDRESSSET_H

#include "tessel/util/Hashtable.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/IControlPointAddressSet.h"

namespace vexa {

// The type code of every table address set ('csi3').
constexpr tessel::uint32 TABLE_ADDRESS_SET_TYPE_CODE = 0x63736933;

// Shows the keys of an address-keyed hash table as an address set, in table
// order, without copying them: a gateway's pending values, the working sets
// of the address-set algebra and other tables are passed this way to any code
// that takes an address set (usually a set on the stack around the table).
// Over the same address-to-value table, a TableAddressSet<ControlPointValue>
// and a TableValueSet<ControlPointAddress> yield addresses and values in the
// same order.
//
// A set made without a table shows a table of its own, which its owner fills
// through GetTable(); that is what the set factory makes for csi3. An outside
// table must outlive the set and its cursors. Changes to the table show at
// once; a walk follows the rules of a registered HashtableIterator.
//
// Flat form: the address list of the keys. Unflatten() refills the table with
// the addresses and default values.
template <class V> class TableAddressSet : public IControlPointAddressSet
{
public:
   typedef tessel::Hashtable<ControlPointAddress, V> TableType;

   // Shows its own (empty) table.
   TableAddressSet() : _table(&_ownTable) {/* empty */}

   // Shows (table), which it does not own.
   explicit TableAddressSet(TableType & table) : _table(&table) {/* empty */}

   // The copy shows its own table, holding a copy of what (rhs) shows.
   TableAddressSet(const TableAddressSet & rhs) : IControlPointAddressSet(), _ownTable(*rhs._table), _table(&_ownTable) {/* empty */}
   TableAddressSet & operator=(const TableAddressSet & rhs)
   {
      if (this != &rhs)
      {
         _ownTable = *rhs._table;
         _table = &_ownTable;
      }
      return *this;
   }

   // The table shown, for its owner to fill or read.
   TableType & GetTable() {return *_table;}
   const TableType & GetTable() const {return *_table;}

   virtual tessel::uint32 GetSize() const override {return _table->GetNumItems();}
   virtual const char * GetTypeName() const override {return "TableAddressSet";}

   // The type code plus every address's checksum.
   virtual tessel::uint32 CalculateChecksum() const override
   {
      tessel::uint32 ret = TypeCode();
      for (tessel::HashtableIterator<ControlPointAddress, V> iter(*_table, tessel::HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) ret += iter.GetKey().CalculateChecksum();
      return ret;
   }

   virtual ControlPointAddress GetFirstAddress() const override {const ControlPointAddress * a = _table->GetFirstKey(); return a ? *a : ControlPointAddress();}
   virtual ControlPointAddress GetLastAddress() const override  {const ControlPointAddress * a = _table->GetLastKey();  return a ? *a : ControlPointAddress();}

   virtual ControlPointAddressSetIteratorImplementationRef CreateImplementation() const override
   {
      TableAddressSetIteratorImplementation * c = GetCursorPool().ObtainObject();
      if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
      c->Init(*_table);
      return ControlPointAddressSetIteratorImplementationRef(c);
   }

   virtual tessel::uint32 TypeCode() const override {return TABLE_ADDRESS_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return GetFlattenedControlPointAddressesSize(*this);}
   virtual void Flatten(tessel::uint8 * buffer) const override {(void) FlattenControlPointAddressesToBuffer(*this, buffer);}

   // Empties the table shown (an outside one too), then puts each address of
   // the address list with the default value; a repeated address keeps its
   // first place. B_ERROR for a malformed list (table left empty) or a failed
   // put (the addresses put so far stay).
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override
   {
      _table->Clear();
      tessel::Queue<ControlPointAddress> addresses;
      if (UnflattenControlPointAddressesFromBuffer(addresses, buffer, numBytes).IsError()) return tessel::B_ERROR;
      for (tessel::uint32 i = 0; i < addresses.GetNumItems(); i++)
      {
         if (_table->ContainsKey(addresses[i])) continue;
         if (_table->Put(addresses[i], _defaultValue).IsError()) return tessel::B_ERROR;
      }
      return tessel::B_NO_ERROR;
   }

private:
   // Walks the keys in table order. It steps on only at the next call, so a
   // walk survives the removal of the entry it has just handed out.
   class TableAddressSetIteratorImplementation : public IControlPointAddressSetIteratorImplementation
   {
   public:
      TableAddressSetIteratorImplementation() : _started(false) {/* empty */}

      void Init(const TableType & table) {_iter = tessel::HashtableIterator<ControlPointAddress, V>(table); _started = false;}

      virtual ControlPointAddressSetIteratorImplementationRef Clone() const override
      {
         TableAddressSetIteratorImplementation * c = GetCursorPool().ObtainObject();
         if (c == nullptr) return ControlPointAddressSetIteratorImplementationRef();
         c->_iter = _iter;
         c->_started = _started;
         return ControlPointAddressSetIteratorImplementationRef(c);
      }

      virtual const ControlPointAddress * GetNextAddress() override
      {
         if (_started) _iter++;
                  else _started = true;
         return _iter.HasData() ? &_iter.GetKey() : nullptr;
      }

   private:
      tessel::HashtableIterator<ControlPointAddress, V> _iter;
      bool _started;
   };

   static tessel::ObjectPool<TableAddressSetIteratorImplementation> & GetCursorPool()
   {
      static tessel::ObjectPool<TableAddressSetIteratorImplementation> _pool;
      return _pool;
   }

   TableType _ownTable;
   TableType * _table;
   const V _defaultValue = V();
};

} // namespace vexa

#endif
