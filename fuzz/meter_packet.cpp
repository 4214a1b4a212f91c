// Feeds arbitrary bytes to the readers of meter packets from the network:
// the header reader, the packet parser (plain, compressed and with data
// skipped), and the value decoding of a meter category block with a few
// subscribed indices.
//
// Checks: nothing reads outside the input or the inflation buffer (the
// sanitizers watch); every chunk handed out lies inside what was parsed; the
// header reader and the parser agree on what is a packet.

#include <cstdio>
#include <cstdlib>

#include "vexa/controlpoints/UDPMulticastUpdateGateway.h"
#include "vexa/mcast/MeterPacketFormat.h"

using namespace tessel;
using namespace vexa;

namespace {

class Target : public IUDPPacketChunkTarget
{
public:
   explicit Target(UDPMulticastUpdateGateway::MeterCategoryBlock & block) : _block(block) {/* empty */}

   virtual void UDPPacketChunkParsed(const UDPChunkInfo & info, const uint8 * data) override
   {
      if (data)
      {
         uint32 sum = 0;
         for (uint32 i = 0; i < info.numBytes; i++) sum += data[i];   // touch every byte handed out
         _sum += sum;
      }
      (void) _block.ReferencesMulticastChunk(info);
      _block.UDPValuesReceived(info.idx0, data, info.numBytes);
   }

   virtual void UDPPacketChunkLocated(const UDPChunkInfo & info, const UDPChunkLocation & location) override
   {
      _sum += info.HashCode() + location.payloadOffset;
   }

   uint32 _sum = 0;

private:
   UDPMulticastUpdateGateway::MeterCategoryBlock & _block;
};

class Listener : public IControlPointValueSubscriber
{
public:
   virtual void ControlPointValueUpdated(const ControlPointAddress &, const ControlPointValue &) override {_updates++;}
   uint32 _updates = 0;
};

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   static UDPPacketParser parser;
   if (size > 65536) return 0;

   UDPPacketHeaderInfo h;
   const bool headerOK = ParseUDPPacketHeaderInfo(data, (uint32) size, h).IsOK();

   // The block takes its value type from the second token: use the one the
   // packet's first chunk names, if any, so that every decoding gets tried.
   const int16 dt = (size >= 26) ? (int16) ReadLittleEndianUint16(&data[24]) : (int16) 0x8016;
   Listener listener;
   UDPMulticastUpdateGateway::MeterCategoryBlock block(ControlPointAddress((int16) 0x8044, dt), 2);
   const int16 indices[] = {0, 1, 5, 100, 575};
   for (int16 i : indices) (void) block.SetMixerSubscription(i, &listener, true);

   Target t(block);
   const status_t ret = parser.ParsePacket(data, (uint32) size, t, false);
   if ((headerOK == false)&&(ret.IsOK())) abort();
   (void) parser.ParsePacket(data, (uint32) size, t, true);

   (void) block.RemoveAllMixerSubscriptions(&listener);
   if (block.GetNumValidCallbacks() != 0) abort();
   return 0;
}
