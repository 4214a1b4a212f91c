// Messages carried through a pair of packet tunnels over loopback UDP,
// against sending the flattened Message with one plain sendto() and
// receiving it with recvfrom() (ratio ours/plain, measured in the same run).
// Small Messages fit one datagram; large ones are fragmented and
// reassembled, which the plain way cannot do at all (it sends one large
// datagram instead).

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <vector>

#include "tessel/dataio/UDPSocketDataIO.h"
#include "tessel/iogateway/PacketTunnelIOGateway.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "BenchRatio.h"

using namespace tessel;

namespace {

class Counter : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void *) {_count++; benchmark::DoNotOptimize(msg.GetObjectPointer());}
   uint64 _count = 0;
};

ConstSocketRef BoundSocket(uint16 & port)
{
   ConstSocketRef s = CreateUDPSocket();
   (void) BindUDPSocket(s, 0, &port, IPAddress(0x7F000001));
   (void) SetSocketReceiveBufferSize(s, 4 * 1024 * 1024);
   return s;
}

void BM_TunnelVsRawUDP(benchmark::State & state)
{
   const uint32 bodyBytes = (uint32) state.range(0);
   MessageRef msg = GetMessageFromPool(1234);
   std::vector<uint8> body(bodyBytes, 0x5A);
   (void) msg->AddData("body", B_RAW_TYPE, body.data(), bodyBytes);

   uint16 txPort = 0, rxPort = 0;
   ConstSocketRef txSock = BoundSocket(txPort), rxSock = BoundSocket(rxPort);
   UDPSocketDataIO * txIO = new UDPSocketDataIO(txSock, false);
   (void) txIO->SetSendDestination(IPAddressAndPort(IPAddress(0x7F000001), rxPort));
   PacketTunnelIOGateway tx(AbstractMessageIOGatewayRef(), 1388, 0x42454e43);
   tx.SetDataIO(DataIORef(txIO));
   PacketTunnelIOGateway rx(AbstractMessageIOGatewayRef(), 1388, 0x42454e43);
   rx.SetDataIO(DataIORef(new UDPSocketDataIO(rxSock, false)));
   Counter got;

   uint16 plainTxPort = 0, plainRxPort = 0;
   ConstSocketRef plainTx = BoundSocket(plainTxPort), plainRx = BoundSocket(plainRxPort);
   std::vector<uint8> flat(msg->FlattenedSize()), in(flat.size() + 16);

   bench_support::CompareWithPlain(state,
      [&]() {
         (void) tx.AddOutgoingMessage(msg);
         while (tx.HasBytesToOutput()) if (tx.DoOutput() < 0) break;
         const uint64 before = got._count;
         while (got._count == before) if (rx.DoInput(got) < 0) break;
      },
      [&]() {
         msg->Flatten(flat.data());
         (void) SendDataUDP(plainTx, flat.data(), (uint32) flat.size(), true, IPAddress(0x7F000001), plainRxPort);
         MessageRef back = GetMessageFromPool();
         int32 n;
         while ((n = ReceiveDataUDP(plainRx, in.data(), (uint32) in.size(), false)) <= 0) {/* spin until it arrives */}
         (void) back->Unflatten(in.data(), (uint32) n);
         benchmark::DoNotOptimize(back.GetObjectPointer());
      });
}
BENCHMARK(BM_TunnelVsRawUDP)->Arg(100)->Arg(1200)->Arg(20000);

} // anonymous namespace

BENCHMARK_MAIN();
