#include "vexa/controlpoints/StandardWildcardLookup.h"

#include <new>

#include "vexa/db/VexaChannelSet.h"
#include "vexa/db/VexaSubcueType.h"
#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

using namespace tessel;

namespace {

typedef ConstRef<IndexRangeSet> ConstSetRef;
typedef ConstRef<DoubleMapping> ConstMapRef;

bool IsNoneOrEmpty(const ConstSetRef & s) {return (s.GetObjectPointer() == nullptr)||(s->IsEmpty());}

// A new set holding (a) combined with (b) by (unify ? union : intersection); none on failure.
ConstSetRef Combine(const IndexRangeSet & a, const IndexRangeSet & b, bool unify)
{
   IndexRangeSet * n = new (std::nothrow) IndexRangeSet(a);
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return ConstSetRef();}
   const ConstSetRef ret(n);
   return (unify ? n->Unify(b) : n->Intersect(b)).IsOK() ? ret : ConstSetRef();
}

DoubleMapping * NewMapping(const DoubleMapping * copyOf = nullptr)
{
   DoubleMapping * m = copyOf ? new (std::nothrow) DoubleMapping(*copyOf) : new (std::nothrow) DoubleMapping;
   if (m == nullptr) TWARN_OUT_OF_MEMORY;
   return m;
}

} // namespace

ConstSetRef StandardWildcardLookup :: GetUserSingleMapping(const ControlPointAddress & key, ConstSetRef & allowedOut) const
{
   const ControlPointAddress stateKey = (key == ControlPointAddress(CPT_AUX, CPT_INFO)) ? ControlPointAddress(CPT_AUX) : key;

   const int32 op = GetStandardLookupOperator();
   ConstSetRef sel;
   if (op != LOOKUP_OPERATOR_IGNORE_SELECTION)
   {
      sel = GetStandardLookupAutoSelectRange(stateKey);
      if ((op == LOOKUP_OPERATOR_SELECTION_REPLACES)&&(sel.GetObjectPointer())) return sel;
   }

   ConstSetRef r;
   const VexaSubcueTypeData * type = GetStandardLookupCurrentSubcueType();
   const SelectorSavedState * state = type ? type->GetSelectorStates().Get(stateKey) : nullptr;
   if (state)
   {
      if (state->GetSelectedID() >= 0)
      {
         const VexaChannelSet * cs = GetStandardLookupChannelSet(state->GetSelectedID());
         if (cs)
         {
            allowedOut.SetRef(&cs->GetAllowedRanges(), false);
            if (sel.GetObjectPointer() == nullptr) r.SetRef(&cs->GetDefaultRanges(), false);
         }
      }
      else r.SetRef(&state->GetManualRanges(), false);
   }

   if ((r.GetObjectPointer())&&(!r->IsEmpty()))
   {
      if ((sel.GetObjectPointer())&&((op == LOOKUP_OPERATOR_INTERSECT)||(op == LOOKUP_OPERATOR_UNITE)))
      {
         const ConstSetRef c = Combine(*sel, *r, op == LOOKUP_OPERATOR_UNITE);
         return c.GetObjectPointer() ? c : sel;
      }
   }
   else if (r.GetObjectPointer())
   {
      r.Reset();
      if (op == LOOKUP_OPERATOR_UNITE)
      {
         const Ref<Config> config = GetStandardLookupConfig();
         if (config.GetObjectPointer()) r = config->GetSingleMapping(key);
         if ((sel.GetObjectPointer())&&(r.GetObjectPointer()))
         {
            const ConstSetRef c = Combine(*sel, *r, true);
            return c.GetObjectPointer() ? c : sel;
         }
      }
   }
   return sel.GetObjectPointer() ? sel : r;
}

ConstSetRef StandardWildcardLookup :: GetSingleMapping(const ControlPointAddress & key) const
{
   const Ref<Config> config = GetStandardLookupConfig();
   if (config.GetObjectPointer() == nullptr) return ConstSetRef();
   const ConstSetRef m = config->GetSingleMapping(key);
   if (m.GetObjectPointer() == nullptr) return ConstSetRef();

   ConstSetRef allowed;
   const ConstSetRef u = GetUserSingleMapping(key, allowed);
   return ClipToAllowed(u.GetObjectPointer() ? Combine(*u, *m, false) : m, allowed);
}

ConstSetRef StandardWildcardLookup :: ClipToAllowed(const ConstSetRef & set, const ConstSetRef & allowed) const
{
   if ((set.GetObjectPointer() == nullptr)||(IsNoneOrEmpty(allowed))) return set;
   return Combine(*set, *allowed, false);
}

ConstMapRef StandardWildcardLookup :: ClipToAllowed(const ConstMapRef & mapping, const ConstSetRef & allowed1, const ConstSetRef & allowed2) const
{
   if (mapping.GetObjectPointer() == nullptr) return ConstMapRef();
   if ((IsNoneOrEmpty(allowed1))&&(IsNoneOrEmpty(allowed2))) return mapping;

   DoubleMapping * n = new (std::nothrow) DoubleMapping;
   if (n == nullptr) {TWARN_OUT_OF_MEMORY; return mapping;}
   const ConstMapRef ret(n);
   for (HashtableIterator<IndexRangeSet, IndexRangeSet> iter(mapping->GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
   {
      IndexRangeSet k = iter.GetKey(), v = iter.GetValue();
      if ((!IsNoneOrEmpty(allowed1))&&(k.Intersect(*allowed1).IsError())) return ConstMapRef();
      if (k.IsEmpty()) continue;
      if ((!IsNoneOrEmpty(allowed2))&&(v.Intersect(*allowed2).IsError())) return ConstMapRef();
      if (v.IsEmpty()) continue;
      if (n->GetEntries().Put(k, v).IsError()) return ConstMapRef();
   }
   return ret;
}

ConstMapRef StandardWildcardLookup :: GetDoubleMapping(const ControlPointAddress & key, bool withThirdToken) const
{
   const Ref<Config> config = GetStandardLookupConfig();
   if ((config.GetObjectPointer() == nullptr)||(config->GetDoubleMapping(key, false).GetObjectPointer() == nullptr)) return ConstMapRef();

   const ControlPointAddress primaryKey(key.GetToken(0));
   const ControlPointAddress secondaryKey(key.GetToken(0), key.GetToken(1), withThirdToken ? key.GetToken(2) : 0);
   return GetDoubleMappingAux(*config, key, primaryKey, secondaryKey);
}

ConstMapRef StandardWildcardLookup :: GetDoubleMappingAux(const Config & config, const ControlPointAddress & key, const ControlPointAddress & pk, const ControlPointAddress & sk) const
{
   ConstSetRef a1, a2;
   const ConstSetRef u1 = GetUserSingleMapping(pk, a1);
   const ConstSetRef u2 = GetUserSingleMapping(sk, a2);
   if (((u1.GetObjectPointer())&&(u1->IsEmpty()))||((u2.GetObjectPointer())&&(u2->IsEmpty()))) return ConstMapRef();

   const ConstMapRef dm = config.GetDoubleMapping(key, false);
   if ((u1.GetObjectPointer() == nullptr)&&(u2.GetObjectPointer() == nullptr)) return ClipToAllowed(dm, a1, a2);

   DoubleMapping * r = NewMapping();
   if (r == nullptr) return ConstMapRef();
   Ref<DoubleMapping> R(r);

   // Seed from the operator's choice.
   const ConstMapRef secondaryMapping = config.GetDoubleMapping(sk, false);
   if ((u1.GetObjectPointer())&&(u2.GetObjectPointer()))
   {
      if (r->GetEntries().Put(*u1, *u2).IsError()) R.Reset();
   }
   else if (u1.GetObjectPointer())
   {
      if (secondaryMapping.GetObjectPointer())
      {
         r = NewMapping(secondaryMapping.GetObjectPointer());
         R.SetRef(r);
         if ((r == nullptr)||(r->Intersect(*u1).IsError())) R.Reset();
      }
      else
      {
         const ConstSetRef s = config.GetSingleMapping(sk);
         if ((s.GetObjectPointer() == nullptr)||(r->GetEntries().Put(*u1, *s).IsError())) R.Reset();
      }
   }
   else
   {
      if (secondaryMapping.GetObjectPointer())
      {
         for (HashtableIterator<IndexRangeSet, IndexRangeSet> iter(secondaryMapping->GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
         {
            if (r->GetEntries().Put(iter.GetKey(), *u2).IsError()) {R.Reset(); break;}
         }
      }
      else
      {
         const ConstSetRef s = config.GetSingleMapping(pk);
         if ((s.GetObjectPointer() == nullptr)||(r->GetEntries().Put(*s, *u2).IsError())) R.Reset();
      }
   }

   // Narrow to what the configuration allows.
   if (R.GetObjectPointer())
   {
      if (dm.GetObjectPointer())
      {
         if (R->Intersect(*dm).IsError()) R.Reset();
      }
      else
      {
         const ConstSetRef p1 = config.GetSingleMapping(pk), p2 = config.GetSingleMapping(sk);
         if ((p1.GetObjectPointer())&&(p2.GetObjectPointer()))
         {
            DoubleMapping * both = NewMapping();
            const Ref<DoubleMapping> bothRef(both);
            if ((both == nullptr)||(both->GetEntries().Put(*p1, *p2).IsError())||(R->Intersect(*both).IsError())) R.Reset();
         }
         else if (p1.GetObjectPointer())
         {
            if (R->Intersect(*p1).IsError()) R.Reset();
         }
         else if (p2.GetObjectPointer())
         {
            DoubleMapping * capped = NewMapping(R.GetObjectPointer());
            const Ref<DoubleMapping> cappedRef(capped);
            if (capped == nullptr) R.Reset();
            else
            {
               for (HashtableIterator<IndexRangeSet, IndexRangeSet> iter(capped->GetEntries(), HTIT_FLAG_NOREGISTER); iter.HasData(); iter++) iter.GetValue() = *p2;
               if (R->Intersect(*capped).IsError()) R.Reset();
            }
         }
      }
   }
   return ClipToAllowed(ConstMapRef(R), a1, a2);
}

} // namespace vexa
