#ifndef VEXA_CONTROLPOINTS_SASRELATIVEMOVER_H
#define VEXA_CONTROLPOINTS_SASRELATIVEMOVER_H

#include "tessel/util/Hashtable.h"
#include "vexa/controlpoints/IControlPointValueUpdateGateway.h"

namespace vexa {

class SingleAddressSubscriber;

// Moves several control points by the same amount from where each stood when
// a relative move (Alt held) began, instead of making them jump to the
// dragged value. Its owner hands it every change of the move; it remembers
// the start value of each target, asks the server for those the gateway does
// not cache, and sends start + (anchor value - anchor start) to every target
// whose start it knows. Owned and deleted by its single-address subscriber;
// GUI thread only.
class SASRelativeMover : public IControlPointValueSubscriber
{
public:
   explicit SASRelativeMover(SingleAddressSubscriber * owner);
   virtual ~SASRelativeMover();

   // One change of the move: the targets and the single value the owner sent.
   void HandleUserChange(const IControlPointAddressSet & addresses, const IControlPointValueSet & values);

   // Sends every target with a known start value its moved value.
   void SendRelativeValues();

   // The answer to one of the mover's start-value requests.
   virtual void ControlPointValuesRequestResultsReturned(const tessel::String & key, const ControlPointAddressSetRef & addresses, const ControlPointValueSetRef & values) override;

   tessel::uint32 GetNumOutstandingRequests() const {return _outstandingRequests;}
   void SetDeleteWhenDone(bool d) {_deleteWhenDone = d;}
   bool GetDeleteWhenDone() const {return _deleteWhenDone;}
   const tessel::Hashtable<ControlPointAddress, ControlPointValue> & GetStartValues() const {return _startValues;}

private:
   SingleAddressSubscriber * _owner;
   ControlPointAddress _anchorAddress;
   ControlPointValue _anchorValue;
   tessel::Hashtable<ControlPointAddress, ControlPointValue> _startValues;
   tessel::Hashtable<ControlPointAddress, ControlPointValue> _pending;
   tessel::uint32 _requestCounter;
   tessel::uint32 _outstandingRequests;
   bool _deleteWhenDone;
};

} // namespace vexa

#endif
