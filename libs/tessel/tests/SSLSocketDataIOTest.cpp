#include <gtest/gtest.h>

#include "NetworkTestHelpers.h"
#include "TLSTestSupport.h"
#include "TransceiverTestSupport.h"
#include "tessel/dataio/SSLSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/iogateway/SSLSocketAdapterGateway.h"
#include "tessel/system/SetupSystem.h"

using namespace tessel;

namespace {

// Drives both ends until (done) holds or the handshake fails on one side.
template <typename Done> bool Pump(SSLSocketDataIO & a, SSLSocketDataIO & b, Done done)
{
   const uint64 deadline = GetRunTime64() + 10000000;
   char scratch[1];
   while (GetRunTime64() < deadline)
   {
      if (done()) return true;
      for (SSLSocketDataIO * s : {&a, &b})
      {
         if (s->GetSSLState() == 0) continue;   // not waiting for anything
         if (s->Read(scratch, 0) < 0) return false;
      }
      SocketMultiplexer mux;
      for (SSLSocketDataIO * s : {&a, &b})
      {
         const int fd = GetFileDescriptorOf(s->GetWriteSelectSocket());
         if (fd < 0) return false;
         (void) mux.AddReadSocket(fd);
         if (s->GetSSLState() & (SSLSocketDataIO::SSL_STATE_READ_WANTS_WRITEABLE | SSLSocketDataIO::SSL_STATE_WRITE_WANTS_WRITEABLE)) (void) mux.AddWriteSocket(fd);
      }
      (void) mux.WaitForEvents(GetRunTime64() + 20000);
   }
   return false;
}

// Sends (text) from one end to the other through the handshake; false when
// the handshake fails.
bool Exchange(SSLSocketDataIO & from, SSLSocketDataIO & to, const std::string & text)
{
   size_t sent = 0;
   std::string got;
   bool failed = false;
   const bool ok = Pump(from, to, [&]() {
      if (sent < text.size())
      {
         const int32 w = from.Write(text.data() + sent, static_cast<uint32>(text.size() - sent));
         if (w < 0) {failed = true; return true;}
         sent += w;
      }
      char buf[256];
      const int32 r = to.Read(buf, sizeof(buf));
      if (r < 0) {failed = true; return true;}
      got.append(buf, r);
      return got == text;
   });
   return (ok) && (!failed) && (got == text);
}

class SSLSocketDataIOTest : public TLSTest
{
protected:
   void Connect()
   {
      ASSERT_TRUE(_conn.Open());
      _server.SetRef(new SSLSocketDataIO(_conn._server, false, true));
      _client.SetRef(new SSLSocketDataIO(_conn._client, false, false));
   }

   void GiveServerCertificate(const char * prefix)
   {
      ASSERT_EQ(_server->SetPublicKeyCertificate(Load(std::string(prefix) + "cert.pem")), B_NO_ERROR);
      ASSERT_EQ(_server->SetPrivateKey(Load(std::string(prefix) + "key.pem")), B_NO_ERROR);
   }

   LoopbackTCPConnection _conn;
   SSLSocketDataIORef _server, _client;
};

} // namespace

TEST_F(SSLSocketDataIOTest, CertificateHandshakeTrustsOnlyTheGivenCertificate)
{
   struct Case {const char * clientTrusts; bool succeeds;};
   const Case cases[] = {{"acert.pem", true}, {"bcert.pem", false}, {nullptr, false}};
   for (const Case & c : cases)
   {
      Connect();
      GiveServerCertificate("a");
      if (c.clientTrusts) {ASSERT_EQ(_client->SetPublicKeyCertificate(Path(c.clientTrusts).c_str()), B_NO_ERROR);}
      EXPECT_EQ(Exchange(*_client, *_server, "hello over TLS"), c.succeeds) << (c.clientTrusts ? c.clientTrusts : "no certificate");
      if (c.succeeds) {EXPECT_TRUE(Exchange(*_server, *_client, "and back"));}
   }
}

TEST_F(SSLSocketDataIOTest, PreSharedKeyLoginIsCaseSensitive)
{
   struct Case {const char * user; bool succeeds;};
   const Case cases[] = {{"operator", true}, {"Operator", false}};
   for (const Case & c : cases)
   {
      Connect();
      _server->SetPreSharedKeyLoginInfo("operator", "stage-door");
      _client->SetPreSharedKeyLoginInfo(c.user, "stage-door");
      EXPECT_EQ(Exchange(*_client, *_server, "cue 12 go"), c.succeeds) << c.user;
   }
}

TEST_F(SSLSocketDataIOTest, CallbacksNeedRoomForTheTerminatingZero)
{
   Connect();
   _server->SetPreSharedKeyLoginInfo("op", "12345");
   _client->SetPreSharedKeyLoginInfo("op", "12345");
   char id[16];
   unsigned char psk[16];
   EXPECT_EQ(_client->PSKClientCallback(nullptr, id, 2, psk, 16), 0u);   // identity needs 3
   EXPECT_EQ(_client->PSKClientCallback(nullptr, id, 3, psk, 5), 0u);    // password needs 6
   EXPECT_EQ(_client->PSKClientCallback(nullptr, id, 3, psk, 6), 5u);
   EXPECT_STREQ(id, "op");
   EXPECT_EQ(memcmp(psk, "12345", 6), 0);
   EXPECT_EQ(_server->PSKServerCallback("op", psk, 5), 0u);
   EXPECT_EQ(_server->PSKServerCallback("op", psk, 6), 5u);
   EXPECT_EQ(_server->PSKServerCallback(nullptr, psk, 6), 0u);
}

TEST_F(SSLSocketDataIOTest, SettersAndStreamsWithoutAConnection)
{
   Connect();
   EXPECT_EQ(_client->SetPrivateKey(ConstByteBufferRef()), B_BAD_ARGUMENT);
   EXPECT_EQ(_client->SetPublicKeyCertificate(ConstByteBufferRef()), B_BAD_OBJECT);
   EXPECT_EQ(_client->SetPublicKeyCertificate(Path("missing.pem").c_str()), status_t("File not Found"));
   EXPECT_EQ(_client->SetPrivateKey(Path("missing.pem").c_str()), status_t("File not Found"));
   EXPECT_EQ(_client->SetPublicKeyCertificate(Load("akey.pem")), status_t("SSL Error"));   // a key is no certificate
   EXPECT_FALSE(_client->GetPublicKeyCertificate());   // a failed setter keeps the old one (none)

   _client->Shutdown();
   char b[4];
   EXPECT_EQ(_client->Read(b, 4), -1);
   EXPECT_EQ(_client->Write(b, 4), -1);
   EXPECT_EQ(_client->SetPublicKeyCertificate(Load("acert.pem")), B_BAD_OBJECT);

   // No socket at all: it still constructs and fails on first use.
   SSLSocketDataIO none(ConstSocketRef(), false, false);
   EXPECT_LT(none.Write("x", 1), 0);
}

TEST_F(SSLSocketDataIOTest, OpenSSLServerWithCertificateAndPreSharedKey)
{
   struct Case {bool psk; std::vector<std::string> args;};
   const Case cases[] = {
      {false, {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-cert", Path("acert.pem"), "-key", Path("akey.pem")}},
      {true,  {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-nocert", "-psk", "73746167652d646f6f72", "-psk_identity", "operator"}},
   };
   for (const Case & c : cases)
   {
      PeerProcess peer;
      ASSERT_TRUE(peer.Launch(c.args));
      const uint16 port = peer.AcceptPort();
      ASSERT_NE(port, 0) << peer._output;
      ConstSocketRef sock = tessel::Connect(IPAddressAndPort(loopbackAddressIPv4, port));
      ASSERT_TRUE(sock);
      SSLSocketDataIO client(sock, true, false);
      if (c.psk) client.SetPreSharedKeyLoginInfo("operator", "stage-door");
            else {ASSERT_EQ(client.SetPublicKeyCertificate(Load("acert.pem")), B_NO_ERROR);}
      const std::string line = "fader 3 to -10 dB\n";
      EXPECT_EQ(client.WriteFully(line.data(), static_cast<uint32>(line.size())), line.size());
      EXPECT_TRUE(peer.WaitFor("fader 3 to -10 dB")) << peer._output;

      peer.Write("reply from the peer\n");
      std::string got;
      char buf[128];
      while (got.find('\n') == std::string::npos)
      {
         const int32 r = client.Read(buf, sizeof(buf));
         if (r <= 0) break;
         got.append(buf, r);
      }
      EXPECT_EQ(got, "reply from the peer\n");
   }
}

TEST_F(SSLSocketDataIOTest, OpenSSLClientAgainstOurServer)
{
   struct Case {bool psk; bool trusted;};
   for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}})
   {
      uint16 port = 0;
      ConstSocketRef listener = CreateAcceptingSocket(0, 5, &port, loopbackAddressIPv4);
      ASSERT_TRUE(listener);
      PeerProcess peer;
      std::vector<std::string> args = {"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port), "-quiet"};
      if (c.psk) {args.insert(args.end(), {"-psk", "73746167652d646f6f72", "-psk_identity", "operator"});}
            else {args.insert(args.end(), {"-verify_return_error", "-CAfile", Path(c.trusted ? "acert.pem" : "bcert.pem")});}
      ASSERT_TRUE(peer.Launch(args));
      ConstSocketRef sock = Accept(listener);
      ASSERT_TRUE(sock);
      SSLSocketDataIO server(sock, true, true);
      if (c.psk) server.SetPreSharedKeyLoginInfo("operator", "stage-door");
      else
      {
         ASSERT_EQ(server.SetPublicKeyCertificate(Load("acert.pem")), B_NO_ERROR);
         ASSERT_EQ(server.SetPrivateKey(Load("akey.pem")), B_NO_ERROR);
      }
      peer.Write("scene 4\n");
      std::string got;
      char buf[128];
      while (got.find('\n') == std::string::npos)
      {
         const int32 r = server.Read(buf, sizeof(buf));
         if (r <= 0) break;
         got.append(buf, r);
      }
      EXPECT_EQ(got, c.trusted ? "scene 4\n" : "") << "psk=" << c.psk;
      if (c.trusted)
      {
         EXPECT_EQ(server.WriteFully("ack\n", 4), 4u);
         EXPECT_TRUE(peer.WaitFor("ack"));
      }
   }
}

namespace {

// Connects a network thread to the server thread's (port) and sends a
// message: true when the server thread receives it, false when the client's
// session is disconnected first.
bool SendThroughThreads(MessageTransceiverThread & client, MessageTransceiverThread & server, uint16 port, int32 n)
{
   if (client.AddNewConnectSession(IPAddressAndPort(loopbackAddressIPv4, port)).IsError()) return false;
   if (client.SendMessageToSessions(MakeTransceiverTestMessage(n)).IsError()) return false;
   const uint64 deadline = GetRunTime64() + 10000000;
   while (GetRunTime64() < deadline)
   {
      TransceiverEvent e;
      if ((NextTransceiverEvent(server, e, 20000)) && (e._code == MTT_EVENT_MESSAGE_RECEIVED)) return TransceiverTestNumber(e._msg) == n;
      if ((NextTransceiverEvent(client, e, 20000)) && (e._code == MTT_EVENT_SESSION_DISCONNECTED)) return false;
   }
   return false;
}

} // namespace

TEST_F(SSLSocketDataIOTest, NetworkThreadsSpeakTLS)
{
   // Key and certificate given before the thread runs: refused for now, used
   // when its server is made.
   MessageTransceiverThread server;
   EXPECT_EQ(server.SetSSLPrivateKey(Load("akey.pem")), B_BAD_OBJECT);
   EXPECT_EQ(server.SetSSLPublicKeyCertificate(Load("acert.pem")), B_BAD_OBJECT);
   uint16 port = 0;
   ASSERT_TRUE(server.PutAcceptFactory(0, ReflectSessionFactoryRef(), loopbackAddressIPv4, &port).IsOK());
   ASSERT_TRUE(server.StartInternalThread().IsOK());

   {
      MessageTransceiverThread trusting;
      (void) trusting.SetSSLPublicKeyCertificate(Load("acert.pem"));
      ASSERT_TRUE(trusting.StartInternalThread().IsOK());
      EXPECT_TRUE(SendThroughThreads(trusting, server, port, 7));
      trusting.ShutdownInternalThread();
   }
   {
      MessageTransceiverThread wrongTrust;
      (void) wrongTrust.SetSSLPublicKeyCertificate(Load("bcert.pem"));
      ASSERT_TRUE(wrongTrust.StartInternalThread().IsOK());
      EXPECT_FALSE(SendThroughThreads(wrongTrust, server, port, 8));
      wrongTrust.ShutdownInternalThread();
   }

   // A pre-shared key handed to a running thread ('mcc<'), and the key and
   // certificate taken away again ('mcc:' and 'mcc;' without data).
   ASSERT_EQ(server.SetSSLPrivateKey(ConstByteBufferRef()), B_NO_ERROR);
   ASSERT_EQ(server.SetSSLPublicKeyCertificate(ConstByteBufferRef()), B_NO_ERROR);
   ASSERT_EQ(server.SetSSLPreSharedKeyLoginInfo("operator", "stage-door"), B_NO_ERROR);
   ASSERT_EQ(server.RequestOutputQueuesDrainedNotification(MessageRef()), B_NO_ERROR);
   TransceiverEvent e;
   ASSERT_TRUE(WaitForTransceiverEvent(server, MTT_EVENT_OUTPUT_QUEUES_DRAINED, e));   // the commands before it are done
   {
      MessageTransceiverThread psk;
      (void) psk.SetSSLPreSharedKeyLoginInfo("operator", "stage-door");
      ASSERT_TRUE(psk.StartInternalThread().IsOK());
      EXPECT_TRUE(SendThroughThreads(psk, server, port, 9));
      psk.ShutdownInternalThread();
   }
   server.ShutdownInternalThread();
}

TEST(SSLSocketAdapterGateway, OverAPlainStreamItIsItsSlave)
{
   LoopbackTCPConnection conn;
   ASSERT_TRUE(conn.Open());
   AbstractMessageIOGatewayRef slave(new MessageIOGateway);
   SSLSocketAdapterGateway adapter(slave);
   adapter.SetDataIO(DataIORef(new TCPSocketDataIO(conn._client, true)));
   EXPECT_EQ(slave->GetDataIO(), adapter.GetDataIO());
   EXPECT_EQ(adapter.GetSSLState(), 0u);
   EXPECT_FALSE(adapter.HasBytesToOutput());
   ASSERT_EQ(adapter.AddOutgoingMessage(MakeTransceiverTestMessage(3)), B_NO_ERROR);
   EXPECT_TRUE(adapter.HasBytesToOutput());
   EXPECT_GT(adapter.DoOutput(), 0);

   MessageIOGateway peer;
   peer.SetDataIO(DataIORef(new TCPSocketDataIO(conn._server, false)));
   QueueGatewayMessageReceiver got;
   const uint64 deadline = GetRunTime64() + 10000000;
   while ((got.GetMessages().IsEmpty()) && (GetRunTime64() < deadline))
   {
      ASSERT_GE(peer.DoInput(got), 0);
      SocketMultiplexer mux;
      (void) mux.AddReadSocket(GetFileDescriptorOf(conn._server));
      (void) mux.WaitForEvents(GetRunTime64() + 50000);
   }
   ASSERT_EQ(got.GetMessages().GetNumItems(), 1u);
   EXPECT_EQ(TransceiverTestNumber(got.GetMessages().Head()), 3);

   SSLSocketAdapterGateway empty((AbstractMessageIOGatewayRef()));
   EXPECT_EQ(empty.AddOutgoingMessage(MakeTransceiverTestMessage(1)), B_BAD_OBJECT);
   EXPECT_FALSE(empty.IsReadyForInput());
   EXPECT_EQ(empty.GetOutputStallLimit(), TIME_FOREVER);
}

TEST_F(SSLSocketDataIOTest, ManyMessagesThroughAdaptersArriveWholeAndInOrder)
{
   // Enough data to fill the socket buffers, so writes stall and are retried.
   Connect();
   GiveServerCertificate("a");
   ASSERT_EQ(_client->SetPublicKeyCertificate(Load("acert.pem")), B_NO_ERROR);
   SSLSocketAdapterGateway out(AbstractMessageIOGatewayRef(new MessageIOGateway)), in(AbstractMessageIOGatewayRef(new MessageIOGateway));
   out.SetDataIO(_client);
   in.SetDataIO(_server);

   const uint32 count = 300;
   const std::string payload(5000, 'p');
   for (uint32 i = 0; i < count; i++)
   {
      MessageRef m = MakeTransceiverTestMessage(static_cast<int32>(i));
      ASSERT_EQ(m->AddString("payload", payload.c_str()), B_NO_ERROR);
      ASSERT_EQ(out.AddOutgoingMessage(m), B_NO_ERROR);
   }
   QueueGatewayMessageReceiver got, ignored;
   const uint64 deadline = GetRunTime64() + 20000000;
   while ((got.GetMessages().GetNumItems() < count) && (GetRunTime64() < deadline))
   {
      if (out.HasBytesToOutput()) {ASSERT_GE(out.DoOutput(), 0);}
      if (in.HasBytesToOutput()) {ASSERT_GE(in.DoOutput(), 0);}
      ASSERT_GE(in.DoInput(got), 0);
      if (out.IsReadyForInput()) {ASSERT_GE(out.DoInput(ignored), 0);}
      SocketMultiplexer mux;
      (void) mux.AddReadSocket(GetFileDescriptorOf(_conn._server));
      if (out.HasBytesToOutput()) (void) mux.AddWriteSocket(GetFileDescriptorOf(_conn._client));
      (void) mux.WaitForEvents(GetRunTime64() + 10000);
   }
   ASSERT_EQ(got.GetMessages().GetNumItems(), count);
   for (uint32 i = 0; i < count; i++)
   {
      EXPECT_EQ(TransceiverTestNumber(got.GetMessages()[i]), static_cast<int32>(i));
      const char * p = nullptr;
      EXPECT_EQ(got.GetMessages()[i]->FindString("payload", 0, p), B_NO_ERROR);
      EXPECT_EQ(p ? strlen(p) : 0u, payload.size());
   }
}
