#ifndef VEXA_REPDB_SENSORNOISEFILTER_H
#define VEXA_REPDB_SENSORNOISEFILTER_H

// Smooths a hardware sensor's readings: keeps the last few samples and
// answers the newest one that is not an outlier, judged by its distance from
// the median against twice the median distance. A single wild reading (a
// misread temperature, a fan tachometer glitch) never reaches the display,
// while a real change shows as soon as it is the common case.

#include <algorithm>
#include <vector>

#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"

namespace vexa {

template <class T> class SensorNoiseFilter : public tessel::RefCountable
{
public:
   explicit SensorNoiseFilter(tessel::uint32 historyLength) : _historyLength(historyLength) {/* empty */}

   // Appends (value), first dropping the oldest samples so that the history
   // never holds more than its length.
   void AddSample(T value)
   {
      while((_history.HasItems())&&(_history.GetNumItems() >= _historyLength)) (void) _history.RemoveHead();
      (void) _history.AddTail(value);
   }

   // Zero without samples; the newest sample with one or two; otherwise the
   // newest sample whose distance from the median is not above twice the
   // middle distance.
   T GetFilteredValue() const
   {
      const tessel::uint32 n = _history.GetNumItems();
      if (n == 0) return T();
      if (n <= 2) return _history.Tail();

      _scratch = _history;
      _scratch.Sort();
      const double median = (double) _scratch[n / 2];

      // Distances are taken in double so that no pair of int32 readings can overflow.
      _deviations.resize(n);
      _order.resize(n);
      for (tessel::uint32 i = 0; i < n; i++)
      {
         const double d = ((double) _history[i]) - median;
         _deviations[i] = (d < 0.0) ? -d : d;
         _order[i] = i;
      }
      std::stable_sort(_order.begin(), _order.end(), [this](tessel::uint32 a, tessel::uint32 b) {return _deviations[a] < _deviations[b];});

      const float threshold = 2.0f * (float) _deviations[_order[n / 2]];
      size_t remaining = n;
      while((remaining > 1)&&(_deviations[_order[remaining - 1]] > (double) threshold)) remaining--;

      tessel::uint32 newest = 0;
      for (size_t i = 0; i < remaining; i++) newest = std::max(newest, _order[i]);
      return _history[newest];
   }

   // The newest sample, or zero without any.
   T GetNewestValue() const {return _history.HasItems() ? _history.Tail() : T();}

   tessel::uint32 GetNumSamples() const {return _history.GetNumItems();}

private:
   tessel::uint32 _historyLength;
   tessel::Queue<T> _history;   // oldest first
   mutable tessel::Queue<T> _scratch;
   mutable std::vector<double> _deviations;
   mutable std::vector<tessel::uint32> _order;
};

} // namespace vexa

#endif
