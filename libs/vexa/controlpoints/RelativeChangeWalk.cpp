#include "vexa/controlpoints/RelativeChangeWalk.h"

namespace vexa {

RelativeChangeWalk :: RelativeChangeWalk(const IControlPointAddressSet & addresses, const IControlPointValueSet & deltas, const IControlPointValueSet * minimums, const IControlPointValueSet * maximums)
   : _address(nullptr), _delta(nullptr), _haveMinimum(false), _haveMaximum(false)
{
   _valid = (addresses.GetIterator(_addresses).IsOK())&&(deltas.GetIterator(_deltas).IsOK());
   if (minimums) (void) minimums->GetIterator(_minimums);
   if (maximums) (void) maximums->GetIterator(_maximums);
}

bool RelativeChangeWalk :: Next()
{
   if (!_valid) return false;
   _address = _addresses.GetNextAddress();
   _delta = _address ? _deltas.GetNextValue() : nullptr;
   if (_delta == nullptr) return false;

   if (const ControlPointValue * m = _minimums.GetNextValue()) {_minimum = *m; _haveMinimum = true;}
   if (const ControlPointValue * m = _maximums.GetNextValue()) {_maximum = *m; _haveMaximum = true;}
   return true;
}

ControlPointValue RelativeChangeWalk :: Apply(const ControlPointValue & start) const
{
   ControlPointValue v = start;
   v += *_delta;
   if ((_haveMinimum)&&(v < _minimum)) v = _minimum;
   if ((_haveMaximum)&&(v > _maximum)) v = _maximum;
   v.SetContextInfo(_delta->GetContextInfo());
   return v;
}

} // namespace vexa
