// Times Hashtable against std::unordered_map and Queue against std::deque on
// the same keys and operations, and prints, for each pair, how long ours takes
// relative to the standard container (below 1.0: ours is faster).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

using namespace tessel;

namespace {

const std::vector<uint32> & IntKeys(size_t n)
{
   static std::map<size_t, std::vector<uint32>> cache;
   std::vector<uint32> & keys = cache[n];
   if (keys.empty())
   {
      std::mt19937 rng(static_cast<uint32>(n));
      for (size_t i = 0; i < n; i++) keys.push_back(rng());
   }
   return keys;
}

const std::vector<std::string> & TextKeys(size_t n)
{
   static std::map<size_t, std::vector<std::string>> cache;
   std::vector<std::string> & keys = cache[n];
   if (keys.empty()) for (uint32 k : IntKeys(n)) keys.push_back("node_" + std::to_string(k));
   return keys;
}

// --- Hashtable vs std::unordered_map ---------------------------------------

void HashtablePut(benchmark::State & state)
{
   const auto & keys = IntKeys(state.range(0));
   for (auto _ : state)
   {
      Hashtable<uint32, uint32> t;
      for (uint32 k : keys) t.Put(k, k);
      benchmark::DoNotOptimize(t.GetNumItems());
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

void UnorderedMapPut(benchmark::State & state)
{
   const auto & keys = IntKeys(state.range(0));
   for (auto _ : state)
   {
      std::unordered_map<uint32, uint32> m;
      for (uint32 k : keys) m[k] = k;
      benchmark::DoNotOptimize(m.size());
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

void HashtableGet(benchmark::State & state)
{
   const auto & keys = IntKeys(state.range(0));
   Hashtable<uint32, uint32> t;
   for (uint32 k : keys) t.Put(k, k);
   for (auto _ : state)
   {
      uint64 sum = 0;
      for (uint32 k : keys) sum += *t.Get(k);
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

void UnorderedMapGet(benchmark::State & state)
{
   const auto & keys = IntKeys(state.range(0));
   std::unordered_map<uint32, uint32> m;
   for (uint32 k : keys) m[k] = k;
   for (auto _ : state)
   {
      uint64 sum = 0;
      for (uint32 k : keys) sum += m.find(k)->second;
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

void HashtableGetText(benchmark::State & state)
{
   const auto & texts = TextKeys(state.range(0));
   std::vector<String> keys;
   for (const std::string & k : texts) keys.push_back(String(k.c_str()));
   Hashtable<String, uint32> t;
   for (const String & k : keys) t.Put(k, 1);
   for (auto _ : state)
   {
      uint64 sum = 0;
      for (const String & k : keys) sum += *t.Get(k);
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

void UnorderedMapGetText(benchmark::State & state)
{
   const auto & keys = TextKeys(state.range(0));
   std::unordered_map<std::string, uint32> m;
   for (const std::string & k : keys) m[k] = 1;
   for (auto _ : state)
   {
      uint64 sum = 0;
      for (const std::string & k : keys) sum += m.find(k)->second;
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

void HashtableIterate(benchmark::State & state)
{
   const auto & keys = IntKeys(state.range(0));
   Hashtable<uint32, uint32> t;
   for (uint32 k : keys) t.Put(k, k);
   for (auto _ : state)
   {
      uint64 sum = 0;
      for (HashtableIterator<uint32, uint32> iter(t); iter.HasData(); iter++) sum += iter.GetValue();
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

void UnorderedMapIterate(benchmark::State & state)
{
   const auto & keys = IntKeys(state.range(0));
   std::unordered_map<uint32, uint32> m;
   for (uint32 k : keys) m[k] = k;
   for (auto _ : state)
   {
      uint64 sum = 0;
      for (const auto & p : m) sum += p.second;
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * keys.size());
}

// --- Queue vs std::deque -----------------------------------------------------

void QueueFifo(benchmark::State & state)
{
   const int64_t n = state.range(0);
   Queue<uint32> q;
   for (auto _ : state)
   {
      for (int64_t i = 0; i < n; i++) q.AddTail(static_cast<uint32>(i));
      uint64 sum = 0;
      uint32 v;
      while (q.RemoveHead(v).IsOK()) sum += v;
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * n);
}

void DequeFifo(benchmark::State & state)
{
   const int64_t n = state.range(0);
   std::deque<uint32> d;
   for (auto _ : state)
   {
      for (int64_t i = 0; i < n; i++) d.push_back(static_cast<uint32>(i));
      uint64 sum = 0;
      while (!d.empty()) {sum += d.front(); d.pop_front();}
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * n);
}

void QueueBuildAndIndex(benchmark::State & state)
{
   const int64_t n = state.range(0);
   for (auto _ : state)
   {
      Queue<uint32> q;
      for (int64_t i = 0; i < n; i++) {if (i & 1) q.AddHead(static_cast<uint32>(i)); else q.AddTail(static_cast<uint32>(i));}
      uint64 sum = 0;
      for (uint32 i = 0; i < q.GetNumItems(); i++) sum += q[i];
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * n);
}

void DequeBuildAndIndex(benchmark::State & state)
{
   const int64_t n = state.range(0);
   for (auto _ : state)
   {
      std::deque<uint32> d;
      for (int64_t i = 0; i < n; i++) {if (i & 1) d.push_front(static_cast<uint32>(i)); else d.push_back(static_cast<uint32>(i));}
      uint64 sum = 0;
      for (size_t i = 0; i < d.size(); i++) sum += d[i];
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * n);
}

void QueueSmallStrings(benchmark::State & state)
{
   for (auto _ : state)
   {
      Queue<String> q;   // three items: no heap array
      q.AddTail("a"); q.AddTail("bb"); q.AddTail("ccc");
      benchmark::DoNotOptimize(q.GetNumItems());
   }
}

void DequeSmallStrings(benchmark::State & state)
{
   for (auto _ : state)
   {
      std::deque<std::string> d;
      d.push_back("a"); d.push_back("bb"); d.push_back("ccc");
      benchmark::DoNotOptimize(d.size());
   }
}

// Prints the time of ours over the time of the standard container for each pair.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
   void ReportRuns(const std::vector<Run> & runs) override
   {
      for (const Run & r : runs) if (r.iterations > 0) _timePerIteration[r.benchmark_name()] = r.GetAdjustedCPUTime();
      ConsoleReporter::ReportRuns(runs);
   }

   void Finalize() override
   {
      ConsoleReporter::Finalize();
      printf("\nTime of ours / time of the standard container (below 1.0: ours is faster):\n");
      for (const auto & p : _pairs)
      {
         for (const auto & t : _timePerIteration)
         {
            if (t.first.compare(0, p.first.size(), p.first) != 0) continue;
            const std::string theirs = p.second + t.first.substr(p.first.size());
            const auto it = _timePerIteration.find(theirs);
            if ((it != _timePerIteration.end()) && (it->second > 0.0)) printf("  %-40s %6.2f\n", t.first.c_str(), t.second / it->second);
         }
      }
   }

   void AddPair(const std::string & ours, const std::string & theirs) {_pairs.emplace_back(ours, theirs);}

private:
   std::map<std::string, double> _timePerIteration;
   std::vector<std::pair<std::string, std::string>> _pairs;
};

} // namespace

int main(int argc, char ** argv)
{
   struct Pair {const char * name; void (*ours)(benchmark::State &); void (*theirs)(benchmark::State &); const char * oursPrefix; const char * theirsPrefix;};
   const Pair pairs[] = {
      {"Put",            HashtablePut,       UnorderedMapPut,       "Hashtable", "unordered_map"},
      {"Get",            HashtableGet,       UnorderedMapGet,       "Hashtable", "unordered_map"},
      {"GetText",        HashtableGetText,   UnorderedMapGetText,   "Hashtable", "unordered_map"},
      {"Iterate",        HashtableIterate,   UnorderedMapIterate,   "Hashtable", "unordered_map"},
      {"Fifo",           QueueFifo,          DequeFifo,             "Queue",     "deque"},
      {"BuildAndIndex",  QueueBuildAndIndex, DequeBuildAndIndex,    "Queue",     "deque"},
   };

   RatioReporter reporter;
   reporter.AddPair("Hashtable.", "unordered_map.");
   reporter.AddPair("Queue.", "deque.");
   for (const Pair & p : pairs)
   {
      for (int64_t n : {16, 1000, 100000})
      {
         benchmark::RegisterBenchmark((std::string(p.oursPrefix) + "." + p.name).c_str(), p.ours)->Arg(n);
         benchmark::RegisterBenchmark((std::string(p.theirsPrefix) + "." + p.name).c_str(), p.theirs)->Arg(n);
      }
   }
   benchmark::RegisterBenchmark("Queue.SmallStrings", QueueSmallStrings);
   benchmark::RegisterBenchmark("deque.SmallStrings", DequeSmallStrings);

   benchmark::Initialize(&argc, argv);
   if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
   benchmark::RunSpecifiedBenchmarks(&reporter);
   benchmark::Shutdown();
   return 0;
}
