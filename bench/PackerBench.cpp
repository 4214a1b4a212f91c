// Small Messages beside the msgpack packer, and big primitive arrays beside
// memcpy, measured side by side in each iteration. "ratio" is our time
// divided by theirs (lower is better).
//
// BM_SmallBuildAndFlatten: build a 6-field Message and flatten it, against
// packing a 6-entry map of the same keys and values with msgpack.
// BM_SmallDecodeAndRead: decode those bytes and read every field back, against
// unpacking the msgpack bytes and reading every entry.
// BM_ArrayFlatten/BM_ArrayUnflatten: a field of 1M int32 or float values,
// against a memcpy of the same number of bytes.
//
// Without the msgpack headers (libmsgpack-cxx-dev) the small-message
// comparisons are skipped with a message.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#if __has_include(<msgpack.hpp>)
# define MSGPACK_NO_BOOST
# include <msgpack.hpp>
# define HAVE_MSGPACK 1
#else
# define HAVE_MSGPACK 0
#endif

#include "BenchRatio.h"
#include "tessel/message/Message.h"

using namespace tessel;

namespace {

const int32 ID = 42;
const char * const NAME = "fader 12";
const float LEVEL = -6.5f;
const bool MUTE = false;
const int64 TIME = 1234567890123LL;
const double GAIN = 0.25;

// Built the way a sender builds one, from a pooled Message.
void BuildAndFlatten(std::vector<uint8> & out)
{
   MessageRef m = GetMessageFromPool(0x736D6C6C);
   (void) m->AddInt32("id", ID);
   (void) m->AddString("name", NAME);
   (void) m->AddFloat("level", LEVEL);
   (void) m->AddBool("mute", MUTE);
   (void) m->AddInt64("time", TIME);
   (void) m->AddDouble("gain", GAIN);
   out.resize(m->FlattenedSize());
   m->Flatten(out.data());
}

// Decoded into a pooled Message, as a receiver does, and every field read.
int64 DecodeAndRead(const std::vector<uint8> & bytes)
{
   MessageRef m = GetMessageFromPool(bytes.data(), static_cast<uint32>(bytes.size()));
   if (!m) return -1;
   int32 id = 0;
   const char * name = nullptr;
   float level = 0;
   bool mute = true;
   int64 time = 0;
   double gain = 0;
   (void) m->FindInt32("id", 0, id);
   (void) m->FindString("name", 0, name);
   (void) m->FindFloat("level", 0, level);
   (void) m->FindBool("mute", 0, mute);
   (void) m->FindInt64("time", 0, time);
   (void) m->FindDouble("gain", 0, gain);
   return id + (name ? name[0] : 0) + static_cast<int64>(level) + mute + time + static_cast<int64>(gain);
}

#if HAVE_MSGPACK
void Pack(msgpack::sbuffer & out)
{
   out.clear();
   msgpack::packer<msgpack::sbuffer> pk(&out);
   pk.pack_map(6);
   pk.pack(std::string("id"));    pk.pack(ID);
   pk.pack(std::string("name"));  pk.pack(std::string(NAME));
   pk.pack(std::string("level")); pk.pack(LEVEL);
   pk.pack(std::string("mute"));  pk.pack(MUTE);
   pk.pack(std::string("time"));  pk.pack(TIME);
   pk.pack(std::string("gain"));  pk.pack(GAIN);
}

int64 UnpackAndRead(const msgpack::sbuffer & bytes)
{
   const msgpack::object_handle oh = msgpack::unpack(bytes.data(), bytes.size());
   const msgpack::object & obj = oh.get();
   if (obj.type != msgpack::type::MAP) return -1;
   int32 id = 0;
   std::string name;
   float level = 0;
   bool mute = true;
   int64 time = 0;
   double gain = 0;
   for (uint32 i = 0; i < obj.via.map.size; i++)
   {
      const msgpack::object_kv & kv = obj.via.map.ptr[i];
      const std::string key = kv.key.as<std::string>();
      if (key == "id") id = kv.val.as<int32>();
      else if (key == "name") name = kv.val.as<std::string>();
      else if (key == "level") level = kv.val.as<float>();
      else if (key == "mute") mute = kv.val.as<bool>();
      else if (key == "time") time = kv.val.as<int64>();
      else if (key == "gain") gain = kv.val.as<double>();
   }
   return id + (name.empty() ? 0 : name[0]) + static_cast<int64>(level) + mute + time + static_cast<int64>(gain);
}
#endif

} // namespace

static void BM_SmallBuildAndFlatten(benchmark::State & state)
{
#if HAVE_MSGPACK
   std::vector<uint8> ours;
   msgpack::sbuffer theirs;
   bench_support::CompareWithPlain(state,
      [&]() {BuildAndFlatten(ours); benchmark::DoNotOptimize(ours.data());},
      [&]() {Pack(theirs); benchmark::DoNotOptimize(theirs.data());});
#else
   state.SkipWithError("msgpack headers not installed");
#endif
}
BENCHMARK(BM_SmallBuildAndFlatten)->Arg(1);

static void BM_SmallDecodeAndRead(benchmark::State & state)
{
#if HAVE_MSGPACK
   std::vector<uint8> ours;
   BuildAndFlatten(ours);
   msgpack::sbuffer theirs;
   Pack(theirs);
   if ((DecodeAndRead(ours) != UnpackAndRead(theirs)) || (DecodeAndRead(ours) < 0)) {state.SkipWithError("the two forms do not read back the same"); return;}
   bench_support::CompareWithPlain(state,
      [&]() {benchmark::DoNotOptimize(DecodeAndRead(ours));},
      [&]() {benchmark::DoNotOptimize(UnpackAndRead(theirs));});
#else
   state.SkipWithError("msgpack headers not installed");
#endif
}
BENCHMARK(BM_SmallDecodeAndRead)->Arg(1);

template <typename T> uint32 TypeCodeOf();
template <> uint32 TypeCodeOf<int32>() {return B_INT32_TYPE;}
template <> uint32 TypeCodeOf<float>() {return B_FLOAT_TYPE;}

// A Message holding one field of (numItems) values of (typeCode).
template <typename T> MessageRef BuildArrayMessage(uint32 typeCode, uint32 numItems)
{
   std::vector<T> values(numItems);
   for (uint32 i = 0; i < numItems; i++) values[i] = static_cast<T>(i * 3);
   MessageRef m = GetMessageFromPool(0x61727279);
   (void) m->AddData("v", typeCode, values.data(), static_cast<uint32>(values.size() * sizeof(T)));
   return m;
}

template <typename T> static void BM_ArrayFlatten(benchmark::State & state)
{
   const uint32 typeCode = TypeCodeOf<T>();
   const uint32 numItems = static_cast<uint32>(state.range(0));
   const MessageRef m = BuildArrayMessage<T>(typeCode, numItems);
   std::vector<uint8> flat(m->FlattenedSize()), src(numItems * sizeof(T), 1), dst(src.size());
   bench_support::CompareWithPlain(state,
      [&]() {m->Flatten(flat.data()); benchmark::DoNotOptimize(flat.data());},
      [&]() {memcpy(dst.data(), src.data(), src.size()); benchmark::DoNotOptimize(dst.data());});
}
BENCHMARK_TEMPLATE(BM_ArrayFlatten, int32)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ArrayFlatten, float)->Arg(1000000);

// Decodes into the same Message each time, as a receiver reusing one does.
template <typename T> static void BM_ArrayUnflatten(benchmark::State & state)
{
   const uint32 typeCode = TypeCodeOf<T>();
   const uint32 numItems = static_cast<uint32>(state.range(0));
   const MessageRef m = BuildArrayMessage<T>(typeCode, numItems);
   std::vector<uint8> flat(m->FlattenedSize()), src(numItems * sizeof(T), 1), dst(src.size());
   m->Flatten(flat.data());
   Message target;
   bench_support::CompareWithPlain(state,
      [&]() {if (target.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsError()) state.SkipWithError("did not decode");},
      [&]() {memcpy(dst.data(), src.data(), src.size()); benchmark::DoNotOptimize(dst.data());});
}
BENCHMARK_TEMPLATE(BM_ArrayUnflatten, int32)->Arg(1000000);
BENCHMARK_TEMPLATE(BM_ArrayUnflatten, float)->Arg(1000000);

// Adding a whole array at once, against a memcpy of its bytes.
template <typename T> static void BM_ArrayAddData(benchmark::State & state)
{
   const uint32 typeCode = TypeCodeOf<T>();
   const uint32 numItems = static_cast<uint32>(state.range(0));
   std::vector<T> values(numItems, static_cast<T>(7));
   std::vector<uint8> dst(numItems * sizeof(T));
   Message target;
   bench_support::CompareWithPlain(state,
      [&]() {target.Clear(); (void) target.AddData("v", typeCode, values.data(), static_cast<uint32>(values.size() * sizeof(T)));},
      [&]() {memcpy(dst.data(), values.data(), dst.size()); benchmark::DoNotOptimize(dst.data());});
}
BENCHMARK_TEMPLATE(BM_ArrayAddData, int32)->Arg(1000000);

BENCHMARK_MAIN();
