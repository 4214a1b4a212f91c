#ifndef VEXA_CONTROLPOINTS_TABLEVALUESET_H
#define VEXA_CONTROLPOINTS_TABLEVALUESET_H

#include "tessel/message/Message.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/ObjectPool.h"
#include "vexa/controlpoints/IControlPointValueSet.h"
#include "vexa/controlpoints/ListValueSet.h"

namespace vexa {

// The type code every table value set reports ('cvi2').
constexpr tessel::uint32 TABLE_VALUE_SET_TYPE_CODE = 0x63766932;

// Shows the values of a hash table whose values are control-point values as
// a value set, in table order, without copying them; the keys play no part.
// Next to a TableAddressSet over the same address-to-value table it yields
// the values in the order of the addresses.
//
// It cannot be restored as itself: it flattens as a list value set (eight
// 0xFF bytes, then the value list) and archives under the list's code cvi1,
// so stored table value sets come back as lists. An outside table must
// outlive the set and its cursors.
template <class K> class TableValueSet : public IControlPointValueSet
{
public:
   typedef tessel::Hashtable<K, ControlPointValue> TableType;

   // Shows its own (empty) table.
   TableValueSet() : _table(&_ownTable) {/* empty */}

   // Shows (table), which it does not own.
   explicit TableValueSet(TableType & table) : _table(&table) {/* empty */}

   // The copy shows its own table, holding a copy of what (rhs) shows.
   TableValueSet(const TableValueSet & rhs) : IControlPointValueSet(), _ownTable(*rhs._table), _table(&_ownTable) {/* empty */}
   TableValueSet & operator=(const TableValueSet & rhs)
   {
      if (this != &rhs)
      {
         _ownTable = *rhs._table;
         _table = &_ownTable;
      }
      return *this;
   }

   TableType & GetTable() {return *_table;}
   const TableType & GetTable() const {return *_table;}

   // Writes the standard archive, then labels it as a list (cvi1).
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override
   {
      if (IControlPointValueSet::SaveToArchive(archive).IsError()) return tessel::B_ERROR;
      archive.what = LIST_VALUE_SET_TYPE_CODE;
      return tessel::B_NO_ERROR;
   }

   // Always B_ERROR: archives of table value sets restore as lists.
   virtual tessel::status_t SetFromArchive(const tessel::Message &) override {return tessel::B_ERROR;}

   virtual tessel::status_t GetNumValues(tessel::uint32 & count) const override {count = _table->GetNumItems(); return tessel::B_NO_ERROR;}
   virtual const char * GetTypeName() const override {return "TableValueSet";}

   // The type code plus every value's checksum.
   virtual tessel::uint32 CalculateChecksum() const override
   {
      tessel::uint32 ret = TypeCode();
      for (tessel::HashtableIterator<K, ControlPointValue> iter(*_table, tessel::HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) ret += iter.GetValue().CalculateChecksum();
      return ret;
   }

   virtual ControlPointValueSetIteratorImplementationRef CreateImplementation() const override
   {
      TableValueSetIteratorImplementation * c = GetCursorPool().ObtainObject();
      if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
      c->Init(*_table);
      return ControlPointValueSetIteratorImplementationRef(c);
   }

   virtual tessel::uint32 TypeCode() const override {return TABLE_VALUE_SET_TYPE_CODE;}
   virtual tessel::uint32 FlattenedSize() const override {return GetYieldedValuesListFlattenedSize(*this);}
   virtual void Flatten(tessel::uint8 * buffer) const override {FlattenYieldedValuesAsList(*this, buffer);}

   // Always B_ERROR.
   virtual tessel::status_t Unflatten(const tessel::uint8 *, tessel::uint32) override {return tessel::B_ERROR;}

private:
   // Walks the values in table order. It steps on only at the next call, so
   // a walk survives the removal of the entry it has just handed out.
   class TableValueSetIteratorImplementation : public IControlPointValueSetIteratorImplementation
   {
   public:
      TableValueSetIteratorImplementation() : _started(false) {/* empty */}

      void Init(const TableType & table) {_iter = tessel::HashtableIterator<K, ControlPointValue>(table); _started = false;}

      virtual ControlPointValueSetIteratorImplementationRef Clone() const override
      {
         TableValueSetIteratorImplementation * c = GetCursorPool().ObtainObject();
         if (c == nullptr) return ControlPointValueSetIteratorImplementationRef();
         c->_iter = _iter;
         c->_started = _started;
         return ControlPointValueSetIteratorImplementationRef(c);
      }

      virtual const ControlPointValue * GetNextValue() override
      {
         if (_started) _iter++;
                  else _started = true;
         return _iter.HasData() ? &_iter.GetValue() : nullptr;
      }

   private:
      tessel::HashtableIterator<K, ControlPointValue> _iter;
      bool _started;
   };

   static tessel::ObjectPool<TableValueSetIteratorImplementation> & GetCursorPool()
   {
      static tessel::ObjectPool<TableValueSetIteratorImplementation> _pool;
      return _pool;
   }

   TableType _ownTable;
   TableType * _table;
};

} // namespace vexa

#endif
