// TLS against plain TCP through the same message gateway, and the compressing
// stream against the gzip tool at level 6. Each reports "ratio": our time
// divided by the plain way's, both measured in the same iterations.

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "BenchRatio.h"
#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/FileDataIO.h"
#include "tessel/dataio/SSLSocketDataIO.h"
#include "tessel/dataio/ZLibDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/iogateway/SSLSocketAdapterGateway.h"
#include "tessel/util/NetworkUtilityFunctions.h"

using namespace tessel;

namespace {

// One connected loopback TCP pair, non-blocking at both ends.
bool MakePair(ConstSocketRef & a, ConstSocketRef & b)
{
   uint16 port = 0;
   const ConstSocketRef listener = CreateAcceptingSocket(0, 5, &port, loopbackAddressIPv4);
   if (!listener) return false;
   a = Connect(IPAddressAndPort(loopbackAddressIPv4, port));
   b = Accept(listener);
   return (a) && (b) && (SetSocketBlockingEnabled(a, false).IsOK()) && (SetSocketBlockingEnabled(b, false).IsOK());
}

ConstByteBufferRef ReadFileBuffer(const std::string & path)
{
   FILE * f = fopen(path.c_str(), "rb");
   if (f == nullptr) return ConstByteBufferRef();
   std::string s;
   char buf[4096];
   size_t n;
   while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
   fclose(f);
   return ConstByteBufferRef(GetByteBufferFromPool(static_cast<uint32>(s.size()), reinterpret_cast<const uint8 *>(s.data())));
}

// A sender and a receiver gateway over one connection, TLS or plain.
struct GatewayLink
{
   AbstractMessageIOGatewayRef _out, _in;
   QueueGatewayMessageReceiver _got;

   bool Open(bool tls, const ConstByteBufferRef & cert, const ConstByteBufferRef & key)
   {
      ConstSocketRef a, b;
      if (!MakePair(a, b)) return false;
      if (tls)
      {
         SSLSocketDataIO * client = new SSLSocketDataIO(a, false, false);
         SSLSocketDataIO * server = new SSLSocketDataIO(b, false, true);
         DataIORef cref(client), sref(server);
         if ((client->SetPublicKeyCertificate(cert).IsError()) || (server->SetPublicKeyCertificate(cert).IsError()) || (server->SetPrivateKey(key).IsError())) return false;
         _out.SetRef(new SSLSocketAdapterGateway(AbstractMessageIOGatewayRef(new MessageIOGateway)));
         _in.SetRef(new SSLSocketAdapterGateway(AbstractMessageIOGatewayRef(new MessageIOGateway)));
         _out->SetDataIO(cref);
         _in->SetDataIO(sref);
      }
      else
      {
         _out.SetRef(new MessageIOGateway);
         _in.SetRef(new MessageIOGateway);
         _out->SetDataIO(DataIORef(new TCPSocketDataIO(a, false)));
         _in->SetDataIO(DataIORef(new TCPSocketDataIO(b, false)));
      }
      return Send(MessageRef(GetMessageFromPool(1)), 1);   // completes the handshake outside the timing
   }

   // Queues (count) copies of (msg) and pumps both ends until all arrived.
   bool Send(const MessageRef & msg, uint32 count)
   {
      for (uint32 i = 0; i < count; i++) if (_out->AddOutgoingMessage(msg).IsError()) return false;
      _got.GetMessages().Clear();
      for (int spins = 0; _got.GetMessages().GetNumItems() < count; spins++)
      {
         if (spins > 10000000) return false;
         if ((_out->HasBytesToOutput()) && (_out->DoOutput() < 0)) return false;
         if (_in->HasBytesToOutput()) (void) _in->DoOutput();
         if (_in->DoInput(_got) < 0) return false;
         if (_out->IsReadyForInput()) {QueueGatewayMessageReceiver ignore; (void) _out->DoInput(ignore);}
      }
      return true;
   }
};

void BM_TLSVersusPlainTCPThroughOneGateway(benchmark::State & state)
{
   signal(SIGPIPE, SIG_IGN);
   const std::string dir = "/tmp/tlsbench-" + std::to_string(getpid());
   const std::string cmd = "mkdir -p " + dir + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=bench -keyout " + dir + "/k.pem -out " + dir + "/c.pem > /dev/null 2>&1";
   if (system(cmd.c_str()) != 0) {state.SkipWithError("openssl tool missing"); return;}
   const ConstByteBufferRef cert = ReadFileBuffer(dir + "/c.pem"), key = ReadFileBuffer(dir + "/k.pem");
   (void) system(("rm -rf " + dir).c_str());

   GatewayLink tls, plain;
   if ((!tls.Open(true, cert, key)) || (!plain.Open(false, cert, key))) {state.SkipWithError("link set-up failed"); return;}

   MessageRef msg = GetMessageFromPool(0x1234);
   std::string payload(static_cast<size_t>(state.range(1)), 'x');
   (void) msg->AddString("payload", payload.c_str());
   const uint32 count = static_cast<uint32>(state.range(0));
   bool ok = true;
   bench_support::CompareWithPlain(state, [&]() {ok = ok && tls.Send(msg, count);}, [&]() {ok = ok && plain.Send(msg, count);});
   if (!ok) state.SkipWithError("a transfer failed");
}

std::string BenchText(size_t n)
{
   std::string s;
   uint32 x = 7;
   while (s.size() < n)
   {
      x = x * 1103515245u + 12345u;
      s += "cue " + std::to_string((x >> 16) % 500) + " fader " + std::to_string((x >> 8) % 64) + " to " + std::to_string(static_cast<int>((x >> 4) % 90) - 80) + " dB\n";
   }
   s.resize(n);
   return s;
}

void BM_ZLibDataIOVersusGzipTool(benchmark::State & state)
{
   const std::string text = BenchText(static_cast<size_t>(state.range(0)));
   const std::string path = "/tmp/zlibbench-" + std::to_string(getpid());
   FILE * f = fopen(path.c_str(), "wb");
   if ((f == nullptr) || (fwrite(text.data(), 1, text.size(), f) != text.size())) {if (f) fclose(f); state.SkipWithError("no temp file"); return;}
   fclose(f);
   const std::string cmd = "gzip -6 -c " + path + " > " + path + ".gz";
   uint64 ourSize = 0;
   bench_support::CompareWithPlain(state,
      [&]() {
         ByteBufferRef out = GetByteBufferFromPool(0);
         {
            GZLibDataIO z(DataIORef(new ByteBufferDataIO(out)), 6);
            if (z.WriteFully(text.data(), static_cast<uint32>(text.size())) != text.size()) state.SkipWithError("short write");
         }
         ourSize = out->GetNumBytes();
      },
      [&]() {if (system(cmd.c_str()) != 0) state.SkipWithError("gzip failed");});
   FILE * g = fopen((path + ".gz").c_str(), "rb");
   if (g) {fseek(g, 0, SEEK_END); state.counters["size_ratio"] = static_cast<double>(ourSize) / static_cast<double>(ftell(g)); fclose(g);}
   (void) remove(path.c_str());
   (void) remove((path + ".gz").c_str());
   state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_TLSVersusPlainTCPThroughOneGateway)->ArgNames({"msgs", "bytes"})->Args({100, 64})->Args({100, 4096})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZLibDataIOVersusGzipTool)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
