#ifndef VEXA_CONTROLPOINTS_DERIVEDCALLBACKRECORDS_H
#define VEXA_CONTROLPOINTS_DERIVEDCALLBACKRECORDS_H

// Client-only control points whose value is derived from other control
// points (the effective delay of a channel) or read from the project
// database (a record's name or comment). The gateway neither subscribes
// them at the server nor sends sets of them downstream.

#include "tessel/util/String.h"
#include "vexa/automation/IAutomationUpdateGateway.h"
#include "vexa/controlpoints/SyntheticCallbackRecords.h"

namespace vexa {

// A record computed from up to (N) input control points that it subscribes
// itself; it computes once every input with an address has a value.
template<int N> class DerivedFromInputsCallbackRecord : public SyntheticCallbackRecord
{
public:
   DerivedFromInputsCallbackRecord() : _receivedMask(0), _requiredMask(0) {/* empty */}

   virtual void ResetRecord() override
   {
      SyntheticCallbackRecord::ResetRecord();  // unregistering ends the input subscriptions
      for (int i = 0; i < N; i++) {_inputAddresses[i] = ControlPointAddress(); _inputValues[i] = ControlPointValue();}
      _receivedMask = _requiredMask = 0;
   }

   virtual bool IsReadyToCompute() const override {return (_requiredMask & ~_receivedMask) == 0;}

   virtual void ControlPointValueUpdated(const ControlPointAddress & address, const ControlPointValue & value) override
   {
      for (int i = 0; i < N; i++)
      {
         if ((_inputAddresses[i].GetToken(0) == 0)||(_inputAddresses[i] != address)) continue;
         _inputValues[i] = value;
         _receivedMask |= (1u << i);
         InputValueUpdated(static_cast<tessel::uint32>(i), value);
         if (IsReadyToCompute()) ScheduleUpdate();
         return;
      }
   }

   // Called with each new value of input (which).
   virtual void InputValueUpdated(tessel::uint32 which, const ControlPointValue & value) {(void) which; (void) value;}

   // Points input (which) at (address); the null address (first token 0)
   // takes the input out of use. A new address waits for its first value.
   void SetInputAddress(tessel::uint32 which, const ControlPointAddress & address)
   {
      if ((which >= static_cast<tessel::uint32>(N))||(_inputAddresses[which] == address)) return;

      IControlPointValueUpdateGateway * g = Gateway();
      g->BeginGatewayOperationBatch(nullptr);
      if (_inputAddresses[which].GetToken(0) != 0)
      {
         (void) g->RemoveMixerSubscription(SingleReferenceAddressSet(_inputAddresses[which]), this);
         _requiredMask &= ~(1u << which);
      }
      _inputAddresses[which] = address;
      _inputValues[which]    = ControlPointValue();
      _receivedMask &= ~(1u << which);
      if (address.GetToken(0) != 0)
      {
         (void) g->AddMixerSubscription(SingleReferenceAddressSet(address), this);
         _requiredMask |= (1u << which);
      }
      g->EndGatewayOperationBatch(nullptr);
   }

   const ControlPointAddress & GetInputAddress(tessel::uint32 which) const {return _inputAddresses[which % N];}
   const ControlPointValue & GetInputValue(tessel::uint32 which) const {return _inputValues[which % N];}

protected:
   // Copies the record state; gateway links are not copied (pools reset
   // released records by assignment from a new one).
   void AssignDerivedState(const DerivedFromInputsCallbackRecord & rhs)
   {
      CallbackRecord::operator=(rhs);
      _updatePending = rhs._updatePending;
      for (int i = 0; i < N; i++) {_inputAddresses[i] = rhs._inputAddresses[i]; _inputValues[i] = rhs._inputValues[i];}
      _receivedMask = rhs._receivedMask;
      _requiredMask = rhs._requiredMask;
   }

   ControlPointAddress _inputAddresses[N];
   ControlPointValue _inputValues[N];
   tessel::uint32 _receivedMask;
   tessel::uint32 _requiredMask;
};

// {Input|Output|Aux|Bus|Listen} Effective Delay n and Aurex Reverb Effective
// Delay n: the delay in effect, from the delay, its trim and their bypasses.
class EffectiveDelayCallbackRecord : public DerivedFromInputsCallbackRecord<4>
{
public:
   EffectiveDelayCallbackRecord() : _maxDelay(0) {/* empty */}
   virtual ~EffectiveDelayCallbackRecord() {/* empty */}

   EffectiveDelayCallbackRecord & operator=(const EffectiveDelayCallbackRecord & rhs)
   {
      if (this != &rhs) {AssignDerivedState(rhs); _maxDelay = rhs._maxDelay;}
      return *this;
   }

   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address) override;
   virtual ControlPointValue ComputeValue() const override;

   tessel::int64 GetMaxDelay() const {return _maxDelay;}

private:
   tessel::int64 _maxDelay;
};

// {Voxfield|Trajectory|CueList|Cue|Subcue} {Name|Comment} n: the name or
// comment of a project record, followed through the automation gateway.
class DBObjectAttributeCallbackRecord : public SyntheticCallbackRecord, public IAutomationSubscriber
{
public:
   DBObjectAttributeCallbackRecord() {/* empty */}
   virtual ~DBObjectAttributeCallbackRecord() {/* empty */}

   DBObjectAttributeCallbackRecord & operator=(const DBObjectAttributeCallbackRecord & rhs);

   virtual void ResetRecord() override;
   virtual ControlPointValue ComputeValue() const override;
   using SyntheticCallbackRecord::Init;
   virtual void Init(IControlPointValueUpdateGateway * gateway, const ControlPointAddress & address, IAutomationUpdateGateway * automationGateway);
   virtual void AutomationEntryUpdated(const tessel::String & path, const tessel::MessageRef & entry) override;

   const tessel::String & GetAttributeText() const {return _attributeText;}

   // The node path followed for (address); empty for an address of no record.
   static tessel::String GetNodePathForAddress(const ControlPointAddress & address);

private:
   tessel::String _attributeText;
};

} // namespace vexa

#endif
