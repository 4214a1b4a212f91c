// One-way message throughput of the message stream gateway over TCP loopback,
// for small messages and 64 KiB messages, plain and compressed at zlib level 6.
// Each gateway case also moves the same number of bytes raw through a plain
// TCP socket pair, and reports its time relative to that ("x_raw": 1.0 means
// as fast as raw bytes, 2.0 half as fast). Sender and receiver run on one
// thread, driven by one multiplexer, so the figures are free of thread hand-off
// noise and compare the framing cost directly.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

using namespace tessel;

namespace {

typedef std::chrono::steady_clock Clock;

// A connected TCP pair on 127.0.0.1, both ends non-blocking.
bool MakeTCPPair(ConstSocketRef & a, ConstSocketRef & b)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 5, &port, loopbackAddressIPv4);
   if (!listener) return false;
   a = Connect(IPAddressAndPort(loopbackAddressIPv4, port), nullptr, nullptr, true, 5000000);
   b = Accept(listener);
   return (a) && (b) && (SetSocketBlockingEnabled(a, false).IsOK()) && (SetSocketBlockingEnabled(b, false).IsOK());
}

// A console-like status message (about 60 flattened bytes) or a 64 KiB block
// of meter data: numbers that vary slowly, as the real traffic does, so the
// compressed cases are neither trivially compressible nor incompressible.
MessageRef MakeMessage(bool big, uint32 seq)
{
   MessageRef msg = GetMessageFromPool(0x6D657472);   // 'metr'
   (void) msg->AddInt32("seq", static_cast<int32>(seq));
   if (big)
   {
      std::vector<uint8> block(65536);
      uint32 state = seq * 2654435761u + 1;
      for (size_t i = 0; i < block.size(); i++)
      {
         state = state * 1103515245u + 12345u;
         block[i] = static_cast<uint8>((i / 64) + ((state >> 28) & 3));
      }
      (void) msg->AddData("levels", B_RAW_TYPE, block.data(), static_cast<uint32>(block.size()));
   }
   else
   {
      (void) msg->AddString("ch", "in 12");
      (void) msg->AddFloat("db", -12.5f + (seq % 7));
   }
   return msg;
}

class CountingReceiver : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef &, void *) {_count++;}
   uint64 _count = 0;
};

// Sends (msgs) from (tx) to (rx) and returns once all arrived (false on failure).
bool TransferMessages(MessageIOGateway & tx, MessageIOGateway & rx, const std::vector<MessageRef> & msgs)
{
   for (const MessageRef & m : msgs) if (tx.AddOutgoingMessage(m).IsError()) return false;
   CountingReceiver got;
   const int txFD = GetFileDescriptorOf(tx.GetDataIO()->GetWriteSelectSocket());
   const int rxFD = GetFileDescriptorOf(rx.GetDataIO()->GetReadSelectSocket());
   while (got._count < msgs.size())
   {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(rxFD);
      if (tx.HasBytesToOutput()) (void) sm.AddWriteSocket(txFD);
      if (sm.WaitForEvents(GetRunTime64() + 5000000) <= 0) return false;
      if ((sm.IsWriteReady(txFD)) && (tx.DoOutput() < 0)) return false;
      if ((sm.IsReadReady(rxFD)) && (rx.DoInput(got) < 0)) return false;
   }
   return true;
}

// Moves (numBytes) raw bytes from (tx) to (rx) in blocks of up to 64 KiB.
bool TransferRaw(const ConstSocketRef & tx, const ConstSocketRef & rx, uint64 numBytes, std::vector<uint8> & scratch)
{
   uint64 sent = 0, received = 0;
   const int txFD = GetFileDescriptorOf(tx), rxFD = GetFileDescriptorOf(rx);
   while (received < numBytes)
   {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(rxFD);
      if (sent < numBytes) (void) sm.AddWriteSocket(txFD);
      if (sm.WaitForEvents(GetRunTime64() + 5000000) <= 0) return false;
      if (sm.IsWriteReady(txFD))
      {
         const uint32 chunk = static_cast<uint32>(std::min<uint64>(numBytes - sent, scratch.size()));
         const int32 w = SendData(tx, scratch.data(), chunk, false);
         if (w < 0) return false;
         sent += w;
      }
      if (sm.IsReadReady(rxFD))
      {
         const int32 r = ReceiveData(rx, scratch.data(), static_cast<uint32>(scratch.size()), false);
         if (r < 0) return false;
         received += r;
      }
   }
   return true;
}

void BM_GatewayOneWay(benchmark::State & state)
{
   CompleteSetupSystem css;
   const bool big = (state.range(0) != 0);
   const int32 encoding = (state.range(1) != 0) ? MESSAGE_STREAM_ENCODING_ZLIB_6 : MESSAGE_STREAM_ENCODING_PLAIN;
   const uint32 numMessages = big ? 200 : 20000;

   std::vector<MessageRef> msgs;
   uint64 totalFlatBytes = 0;
   for (uint32 i = 0; i < numMessages; i++)
   {
      msgs.push_back(MakeMessage(big, i));
      totalFlatBytes += msgs.back()->FlattenedSize();
   }

   ConstSocketRef a, b, rawA, rawB;
   if ((!MakeTCPPair(a, b)) || (!MakeTCPPair(rawA, rawB)))
   {
      state.SkipWithError("could not connect over loopback");
      return;
   }
   MessageIOGateway tx(encoding), rx;
   tx.SetDataIO(DataIORef(new TCPSocketDataIO(a, false)));
   rx.SetDataIO(DataIORef(new TCPSocketDataIO(b, false)));

   std::vector<uint8> scratch(65536, 0x5A);
   double gatewaySeconds = 0.0, rawSeconds = 0.0;
   for (auto _ : state)
   {
      const Clock::time_point t0 = Clock::now();
      if (!TransferMessages(tx, rx, msgs)) {state.SkipWithError("gateway transfer failed"); return;}
      const Clock::time_point t1 = Clock::now();
      if (!TransferRaw(rawA, rawB, totalFlatBytes, scratch)) {state.SkipWithError("raw transfer failed"); return;}
      const Clock::time_point t2 = Clock::now();

      const double g = std::chrono::duration<double>(t1 - t0).count();
      gatewaySeconds += g;
      rawSeconds += std::chrono::duration<double>(t2 - t1).count();
      state.SetIterationTime(g);
   }
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalFlatBytes));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * numMessages));
   state.counters["x_raw"] = (rawSeconds > 0.0) ? (gatewaySeconds / rawSeconds) : 0.0;
   state.SetLabel(std::string(big ? "64KiB" : "small") + (encoding == MESSAGE_STREAM_ENCODING_PLAIN ? " plain" : " zlib6"));
}

// The raw baseline on its own: 1 MiB through a plain TCP socket pair.
void BM_RawSocketPair(benchmark::State & state)
{
   CompleteSetupSystem css;
   ConstSocketRef a, b;
   if (!MakeTCPPair(a, b)) {state.SkipWithError("could not connect over loopback"); return;}
   const uint64 numBytes = 1 << 20;
   std::vector<uint8> scratch(65536, 0x5A);
   for (auto _ : state) if (!TransferRaw(a, b, numBytes, scratch)) {state.SkipWithError("raw transfer failed"); return;}
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * numBytes));
}

} // namespace

BENCHMARK(BM_GatewayOneWay)->ArgNames({"big", "zlib"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSocketPair)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
