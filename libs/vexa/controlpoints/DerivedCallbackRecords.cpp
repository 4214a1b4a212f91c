#include "vexa/controlpoints/DerivedCallbackRecords.h"

#include "vexa/kalvex/ControlPointAddressInfo.h"
#include "vexa/kalvex/ControlPointTokens.h"
#include "vexa/norm/VexaNormalizers.h"
#include "vexa/util/SharedUtilities.h"

namespace vexa {

using namespace tessel;

namespace {

// (a) with (token) inserted right after its category tokens.
ControlPointAddress InsertAfterCategories(const ControlPointAddress & a, int16 token) {return a.WithInsertion(a.GetNumCategoryTokens(), token);}

} // namespace

// ---- EffectiveDelayCallbackRecord

void EffectiveDelayCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address)
{
   SyntheticCallbackRecord::Init(gateway, address);

   // The address without its Effective token.
   ControlPointAddress base;
   for (uint32 i = 0, j = 0; i < 8; i++) if (address.GetToken(i) != CPT_EFFECTIVE) base.SetToken(j++, address.GetToken(i));
   const ControlPointAddress trim = InsertAfterCategories(base, CPT_TRIM);

   _maxDelay = 0;
   const ControlPointAddressInfo & info = GetAddressInfo(base);
   if (info.GetNumTokens() != 0)
   {
      const ConstRef<IControlPointValueNormalizer> n = GetNormalizerForValueCategory(info.GetValueCategory());
      if (n.GetObjectPointer())
      {
         ControlPointValue one;
         one.SetValueFloat(1.0f);
         _maxDelay = n->DenormalizeValue(one, 0).GetValueInt64(0);
      }
   }

   IControlPointValueUpdateGateway * g = Gateway();
   g->BeginGatewayOperationBatch(nullptr);
   SetInputAddress(0, base);
   SetInputAddress(1, InsertAfterCategories(base, CPT_BYPASS));
   SetInputAddress(2, trim);
   SetInputAddress(3, InsertAfterCategories(trim, CPT_BYPASS));
   g->EndGatewayOperationBatch(nullptr);
}

ControlPointValue EffectiveDelayCallbackRecord :: ComputeValue() const
{
   int64 v = 0;
   if (!_inputValues[1].GetValueBool(false))
   {
      const int64 delay = _inputValues[0].GetValueInt64(0);
      if (_inputValues[3].GetValueBool(false)) v = delay;
      else
      {
         if (__builtin_add_overflow(delay, _inputValues[2].GetValueInt64(0), &v)) v = (delay > 0) ? INT64_MAX : 0;
         if (v < 0) v = 0;
         if (v > _maxDelay) v = _maxDelay;
      }
   }
   ControlPointValue ret;
   ret.SetValueInt64(v);
   return ret;
}

// ---- DBObjectAttributeCallbackRecord

DBObjectAttributeCallbackRecord & DBObjectAttributeCallbackRecord :: operator=(const DBObjectAttributeCallbackRecord & rhs)
{
   if (this != &rhs)
   {
      CallbackRecord::operator=(rhs);
      _updatePending = rhs._updatePending;
      _attributeText = rhs._attributeText;
   }
   return *this;
}

String DBObjectAttributeCallbackRecord :: GetNodePathForAddress(const ControlPointAddress & address)
{
   const int16 t1 = address.GetToken(1);
   if ((address.GetToken(0) == 0)||((t1 != CPT_NAME)&&(t1 != CPT_COMMENT))) return String();
   const int16 t2 = address.GetToken(2);
   const int16 id = (t2 == CPA_ZERO_INDEX) ? 0 : static_cast<int16>(t2 + 1);
   return GetNodePathForTokenAndID(address.GetToken(0), id);
}

void DBObjectAttributeCallbackRecord :: Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway)
{
   SetAutomationGateway(automationGateway);
   SyntheticCallbackRecord::Init(gateway, address);

   const String path = GetNodePathForAddress(address);
   if (path.HasChars()) (void) GetAutomationGateway()->AddAutomationSubscription(path, GetEnabledItemsOnlyQueryFilter(), this, false);
}

void DBObjectAttributeCallbackRecord :: ResetRecord()
{
   SyntheticCallbackRecord::ResetRecord();
   SetAutomationGateway(nullptr);
   _attributeText.Clear();
}

void DBObjectAttributeCallbackRecord :: AutomationEntryUpdated(const String &, const MessageRef & entry)
{
   bool comment = false;
   for (uint32 i = 0; i < 8; i++) if (_address.GetToken(i) == CPT_COMMENT) comment = true;

   String text;
   if (entry.GetObjectPointer()) (void) entry->FindString(comment ? "o_cmt" : "o_name", 0, text);
   if (text == _attributeText) return;
   _attributeText = text;
   UpdateValue();
}

ControlPointValue DBObjectAttributeCallbackRecord :: ComputeValue() const
{
   ControlPointValue ret;
   ret.SetValueString(_attributeText);
   return ret;
}

} // namespace vexa
