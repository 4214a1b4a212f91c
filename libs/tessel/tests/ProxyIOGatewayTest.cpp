#include <gtest/gtest.h>

#include <vector>

#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/iogateway/ProxyIOGateway.h"
#include "tessel/iogateway/RawDataMessageIOGateway.h"
#include "tessel/tests/GatewayTestSupport.h"

using namespace tessel;
using namespace tessel_test;

namespace {

const IPAddressAndPort SOURCE(IPAddress(0x7F000001), 7000);

// Opens the buffer operations up to the test.
class TestProxy : public ProxyIOGateway
{
public:
   explicit TestProxy(const AbstractMessageIOGatewayRef & slave = AbstractMessageIOGatewayRef()) : ProxyIOGateway(slave) {}
   virtual bool HasBytesToOutput() const {return false;}
   using ProxyIOGateway::HandleIncomingByteBuffer;
   using ProxyIOGateway::GenerateOutgoingByteBuffers;
protected:
   virtual int32 DoOutputImplementation(uint32) {return 0;}
   virtual int32 DoInputImplementation(AbstractGatewayMessageReceiver &, uint32) {return 0;}
};

// Records the user data (the source address) of each delivery.
class SourceRecorder : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) {_messages.push_back(msg); _sources.push_back(*static_cast<const IPAddressAndPort *>(userData));}
   std::vector<MessageRef> _messages;
   std::vector<IPAddressAndPort> _sources;
};

} // anonymous namespace

TEST(ProxyIOGateway, WithoutSlaveOneMessageIsOneFlattenedBuffer)
{
   TestProxy proxy;
   MessageRef msg = TextMessage(1234, "hello");
   Queue<ByteBufferRef> out;
   proxy.GenerateOutgoingByteBuffers(out);
   EXPECT_TRUE(out.IsEmpty());   // nothing queued: nothing appended
   ASSERT_TRUE(proxy.AddOutgoingMessage(msg).IsOK());
   proxy.GenerateOutgoingByteBuffers(out);
   ASSERT_EQ(1u, out.GetNumItems());
   EXPECT_EQ(msg->FlattenedSize(), out[0]->GetNumBytes());

   SourceRecorder r;
   proxy.HandleIncomingByteBuffer(r, out[0], SOURCE);
   const uint8 garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
   proxy.HandleIncomingByteBuffer(r, garbage, sizeof(garbage), SOURCE);
   ASSERT_EQ(1u, r._messages.size());
   EXPECT_TRUE(*r._messages[0] == *msg);
   EXPECT_EQ(SOURCE, r._sources[0]);
}

TEST(ProxyIOGateway, StreamSlaveFramesAndUnframesAndGetsItsStreamBack)
{
   MessageIOGateway * slave = new MessageIOGateway;
   const DataIORef slaveIO(new ScriptedDataIO);
   slave->SetDataIO(slaveIO);
   TestProxy proxy{AbstractMessageIOGatewayRef(slave)};

   Queue<ByteBufferRef> out;
   std::vector<uint8> joined;
   for (int i = 0; i < 3; i++)
   {
      ASSERT_TRUE(proxy.AddOutgoingMessage(TextMessage(100 + i, "x")).IsOK());
      proxy.GenerateOutgoingByteBuffers(out);
      ASSERT_EQ(static_cast<uint32>(i + 1), out.GetNumItems());
      joined.insert(joined.end(), out.Tail()->GetBuffer(), out.Tail()->GetBuffer() + out.Tail()->GetNumBytes());
   }
   EXPECT_EQ(slaveIO.GetObjectPointer(), slave->GetDataIO().GetObjectPointer());

   SourceRecorder r;
   proxy.HandleIncomingByteBuffer(r, joined.data(), static_cast<uint32>(joined.size()), SOURCE);
   ASSERT_EQ(3u, r._messages.size());
   for (uint32 i = 0; i < 3; i++)
   {
      EXPECT_EQ(100 + i, r._messages[i]->what);
      EXPECT_EQ(SOURCE, r._sources[i]);
   }
   EXPECT_EQ(slaveIO.GetObjectPointer(), slave->GetDataIO().GetObjectPointer());
}
