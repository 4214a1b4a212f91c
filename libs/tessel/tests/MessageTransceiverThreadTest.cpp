#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/reflector/StorageReflectConstants.h"
#include "NetworkTestHelpers.h"
#include "TransceiverTestSupport.h"

using namespace tessel;

namespace {

// Stops and joins the thread however a test ends.
class TestTransceiver : public MessageTransceiverThread
{
public:
   ~TestTransceiver() {ShutdownInternalThread();}
};

// Counts its destructions, to show where a drain tag's last reference went.
class CountedDrainTag : public DrainTag
{
public:
   explicit CountedDrainTag(std::atomic<int> & destroyed) : _destroyed(destroyed) {/* empty */}
   ~CountedDrainTag() {_destroyed++;}

private:
   std::atomic<int> & _destroyed;
};

// A policy that only records which sessions hold it.
class CountingPolicy : public AbstractSessionIOPolicy
{
public:
   std::atomic<int> _holders{0};

   virtual void PolicyHolderAdded(const PolicyHolder &) {_holders++;}
   virtual void PolicyHolderRemoved(const PolicyHolder &) {_holders--;}
   virtual void BeginIO(uint64) {}
   virtual bool OkayToTransfer(const PolicyHolder &) {return true;}
   virtual uint32 GetMaxTransferChunkSize(const PolicyHolder &) {return 0xFFFFFFFF;}
   virtual void BytesTransferred(const PolicyHolder &, uint32) {}
   virtual void EndIO(uint64) {}
};

// The numeric session id that ends a root path "/host/id".
uint32 SessionIDOf(const String & rootPath)
{
   const int32 slash = rootPath.LastIndexOf('/');
   return (slash >= 0) ? static_cast<uint32>(atoi(rootPath.Cstr() + slash + 1)) : 0xFFFFFFFF;
}

} // namespace

// The round trip of a connecting session: its events arrive in the order they
// happened, all stamped with the same session, and the session added before
// the start has its attached event waiting already.
TEST(MessageTransceiverThread, ConnectSessionReportsItsLifeInOrder)
{
   TestReflector reflector;
   TestTransceiver mtt;
   ASSERT_TRUE(mtt.AddNewConnectSession(reflector.GetAddress()).IsOK());

   uint32 code;
   String from;
   ASSERT_TRUE(mtt.GetNextEventFromInternalThread(code, nullptr, &from).IsOK());   // readable before the start
   EXPECT_EQ(code, (uint32) MTT_EVENT_SESSION_ATTACHED);
   const String sessionPath = from;
   EXPECT_TRUE(sessionPath.StartsWith("/"));

   ASSERT_TRUE(mtt.StartInternalThread().IsOK());

   TransceiverEvent e;
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SESSION_CONNECTED);
   EXPECT_EQ(e._from, sessionPath);
   EXPECT_EQ(e._location, reflector.GetAddress());

   for (int32 i = 0; i < 3; i++) ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(i)).IsOK());
   for (int32 i = 0; i < 3; i++)
   {
      ASSERT_TRUE(NextTransceiverEvent(mtt, e));
      EXPECT_EQ(e._code, (uint32) MTT_EVENT_MESSAGE_RECEIVED);
      EXPECT_EQ(TransceiverTestNumber(e._msg), i);   // the carried message, not the event
      EXPECT_EQ(e._from, sessionPath);
   }

   reflector.Stop();   // the server closes our connection
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SESSION_DISCONNECTED);
   EXPECT_EQ(e._from, sessionPath);
   EXPECT_EQ(e._msg->what, (uint32) MTT_EVENT_SESSION_DISCONNECTED);   // no "mssg": the event itself
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SESSION_DETACHED);
   EXPECT_EQ(e._from, sessionPath);

   mtt.ShutdownInternalThread();
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SERVER_EXITED);
}

// With 1,100 descriptors open, the thread's wake-up sockets and its sessions
// are past what select() can hold: owner commands must still be carried out
// and the shutdown must finish.
TEST(MessageTransceiverThread, StartedWithElevenHundredDescriptorsOpenItAnswersAndShutsDown)
{
   DescriptorFiller filler;
   ASSERT_TRUE(filler.Fill(1100));

   TestReflector reflector;
   TestTransceiver mtt;
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   EXPECT_GE(GetFileDescriptorOf(mtt.GetOwnerWakeupSocket()), 1100);
   ASSERT_TRUE(mtt.AddNewConnectSession(reflector.GetAddress()).IsOK());   // a command, sent after the start

   TransceiverEvent e;
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SESSION_CONNECTED, e));
   ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(5)).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_MESSAGE_RECEIVED, e));
   EXPECT_EQ(TransceiverTestNumber(e._msg), 5);

   mtt.ShutdownInternalThread();
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SERVER_EXITED, e));
   EXPECT_FALSE(mtt.IsInternalThreadRunning());
}

// The command and event codes cross into other builds of the system, so
// they are pinned here as numbers, not through their names.
TEST(MessageTransceiverThread, CommandAndEventCodesKeepTheirValues)
{
   const uint32 commands[] = {MTT_COMMAND_SEND_MESSAGE_TO_SESSIONS, MTT_COMMAND_ADD_NEW_SESSION, MTT_COMMAND_PUT_ACCEPT_FACTORY,
                              MTT_COMMAND_REMOVE_ACCEPT_FACTORY, MTT_COMMAND_SET_DEFAULT_DISTRIBUTION_PATH, MTT_COMMAND_REQUEST_DRAIN_NOTIFICATION,
                              MTT_COMMAND_SET_INPUT_POLICY, MTT_COMMAND_SET_OUTPUT_POLICY, MTT_COMMAND_REMOVE_SESSIONS,
                              MTT_COMMAND_SET_OUTGOING_ENCODING, MTT_COMMAND_SET_SSL_PRIVATE_KEY, MTT_COMMAND_SET_SSL_PUBLIC_KEY_CERTIFICATE,
                              MTT_COMMAND_SET_SSL_PRE_SHARED_KEY_LOGIN_INFO, MTT_LAST_COMMAND};
   const uint32 commandValues[] = {0x6D636330, 0x6D636331, 0x6D636332, 0x6D636333, 0x6D636334, 0x6D636335, 0x6D636336,
                                   0x6D636337, 0x6D636338, 0x6D636339, 0x6D63633A, 0x6D63633B, 0x6D63633C, 0x6D63633D};
   for (size_t i = 0; i < sizeof(commands) / sizeof(commands[0]); i++) EXPECT_EQ(commands[i], commandValues[i]) << "command " << i;

   const uint32 events[] = {MTT_EVENT_MESSAGE_RECEIVED, MTT_EVENT_SESSION_ACCEPTED, MTT_EVENT_SESSION_ATTACHED, MTT_EVENT_SESSION_CONNECTED,
                            MTT_EVENT_SESSION_DISCONNECTED, MTT_EVENT_SESSION_DETACHED, MTT_EVENT_FACTORY_ATTACHED, MTT_EVENT_FACTORY_DETACHED,
                            MTT_EVENT_OUTPUT_QUEUES_DRAINED, MTT_EVENT_SERVER_EXITED, MTT_LAST_EVENT};
   const uint32 eventValues[] = {0x6D637230, 0x6D637231, 0x6D637232, 0x6D637233, 0x6D637234, 0x6D637235, 0x6D637236, 0x6D637237, 0x6D637238, 0x6D637239, 0x6D63723A};
   for (size_t i = 0; i < sizeof(events) / sizeof(events[0]); i++) EXPECT_EQ(events[i], eventValues[i]) << "event " << i;
}

// Accepted connections: the factory reports itself, each accepted session is
// announced with the listening address before it attaches, and messages flow
// both ways.
TEST(MessageTransceiverThread, AcceptFactoryServesRawClients)
{
   TestTransceiver mtt;
   uint16 port = 0;
   ASSERT_TRUE(mtt.PutAcceptFactory(0, ReflectSessionFactoryRef(), loopbackAddressIPv4, &port).IsOK());
   ASSERT_NE(port, 0);
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());

   TransceiverEvent e;
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_FACTORY_ATTACHED);
   const uint32 factoryID = e._factoryID;

   const ConstSocketRef client = Connect(IPAddressAndPort(loopbackAddressIPv4, port));
   ASSERT_TRUE(client);
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SESSION_ACCEPTED);
   EXPECT_EQ(e._location.GetPort(), port);
   EXPECT_EQ(e._factoryID, 0u);   // accepted events carry no factory id
   const String sessionPath = e._from;
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SESSION_ATTACHED);
   EXPECT_EQ(e._from, sessionPath);

   // Client to owner.
   MessageIOGateway gw;
   gw.SetDataIO(DataIORef(new TCPSocketDataIO(client, false)));
   ASSERT_TRUE(gw.AddOutgoingMessage(MakeTransceiverTestMessage(42)).IsOK());
   while (gw.HasBytesToOutput()) ASSERT_GE(gw.DoOutput(), 0);
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_MESSAGE_RECEIVED);
   EXPECT_EQ(TransceiverTestNumber(e._msg), 42);

   // Owner to client, selected by the session's own path.
   ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(43), String("/*/%1").Arg(SessionIDOf(sessionPath))).IsOK());
   QueueGatewayMessageReceiver received;
   const uint64 deadline = GetRunTime64() + TRANSCEIVER_TEST_WAIT_LIMIT;
   while ((received.GetMessages().IsEmpty()) && (GetRunTime64() < deadline))
   {
      SocketMultiplexer mux;
      ASSERT_TRUE(mux.AddReadSocket(GetFileDescriptorOf(client)).IsOK());
      (void) mux.WaitForEvents(deadline);
      ASSERT_GE(gw.DoInput(received), 0);
   }
   ASSERT_FALSE(received.GetMessages().IsEmpty());
   EXPECT_EQ(TransceiverTestNumber(received.GetMessages().Head()), 43);

   ASSERT_TRUE(mtt.RemoveAcceptFactory(port, loopbackAddressIPv4).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_FACTORY_DETACHED, e));
   EXPECT_EQ(e._factoryID, factoryID);
}

TEST(MessageTransceiverThread, NoPendingEventTimesOutAndClearsTheOutputs)
{
   TestTransceiver mtt;
   uint32 code = 7;
   MessageRef msg = GetMessageFromPool(1);
   String from("x");
   uint32 factoryID = 5;
   EXPECT_EQ(mtt.GetNextEventFromInternalThread(code, &msg, &from, &factoryID), B_TIMED_OUT);
   EXPECT_FALSE(msg);
   EXPECT_TRUE(from.IsEmpty());
   EXPECT_EQ(factoryID, 0u);

   // Removing a factory before anything exists succeeds and builds nothing.
   EXPECT_TRUE(mtt.RemoveAcceptFactory(1234).IsOK());
}

// A host name is resolved where the thread is: before the start the call
// fails, while running the failure comes back as a single disconnected event
// naming the empty address and the session's id.
TEST(MessageTransceiverThread, UnresolvableHostName)
{
   UnresolvableNameGuard guard;
   {
      TestTransceiver mtt;
      EXPECT_EQ(mtt.AddNewConnectSession(UnresolvableTestHostName(), 80), status_t("GetHostByName() failed"));
   }

   TestTransceiver mtt;
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   const ThreadWorkerSessionRef session = mtt.CreateDefaultWorkerSession();
   ASSERT_TRUE(mtt.AddNewConnectSession(UnresolvableTestHostName(), 80, session).IsOK());

   TransceiverEvent e;
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SESSION_DISCONNECTED);
   EXPECT_EQ(e._from, String("/::/%1").Arg(session->GetSessionIDNumber()));
   EXPECT_FALSE(NextTransceiverEvent(mtt, e, 100000));   // and nothing else
}

// A connect that is refused at once comes back as disconnected, after attached.
TEST(MessageTransceiverThread, RefusedConnectIsReportedAsDisconnected)
{
   uint16 deadPort;
   {
      TestReflector closedAgain;
      deadPort = closedAgain.GetPort();
   }
   TestTransceiver mtt;
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   ASSERT_TRUE(mtt.AddNewConnectSession(IPAddressAndPort(loopbackAddressIPv4, deadPort)).IsOK());

   std::vector<uint32> before;
   TransceiverEvent e;
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SESSION_DISCONNECTED, e, &before));
   EXPECT_EQ(before, std::vector<uint32>{MTT_EVENT_SESSION_ATTACHED});
}

TEST(MessageTransceiverThread, DrainNotification)
{
   TestReflector reflector;
   TestTransceiver mtt;
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());

   // Nobody selected: the event comes at once and names the path asked for.
   MessageRef note = GetMessageFromPool(0x6E6F7465);
   ASSERT_TRUE(mtt.RequestOutputQueuesDrainedNotification(note, "/nobody/here").IsOK());
   TransceiverEvent e;
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_OUTPUT_QUEUES_DRAINED);
   EXPECT_EQ(e._msg, note);
   EXPECT_EQ(e._from, "/nobody/here");

   // A connected session is named once its output has gone out.
   ASSERT_TRUE(mtt.AddNewConnectSession(reflector.GetAddress()).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SESSION_CONNECTED, e));
   const String sessionPath = e._from;
   for (int32 i = 0; i < 50; i++) ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(i)).IsOK());
   ASSERT_TRUE(mtt.RequestOutputQueuesDrainedNotification(MessageRef()).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_OUTPUT_QUEUES_DRAINED, e));
   EXPECT_EQ(e._from, sessionPath);
   EXPECT_EQ(e._msg->what, (uint32) MTT_EVENT_OUTPUT_QUEUES_DRAINED);
}

// Reset drops commands that were never carried out; a drain tag they carry is
// released in the owner's thread without any event.
TEST(MessageTransceiverThread, ResetDiscardsQueuedCommands)
{
   std::atomic<int> destroyed{0};
   TestTransceiver mtt;
   ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(1)).IsOK());
   ASSERT_TRUE(mtt.RequestOutputQueuesDrainedNotification(MessageRef(), "", new CountedDrainTag(destroyed)).IsOK());
   EXPECT_EQ(destroyed, 0);

   mtt.Reset();
   EXPECT_EQ(destroyed, 1);

   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   mtt.ShutdownInternalThread();
   TransceiverEvent e;
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) MTT_EVENT_SERVER_EXITED);   // no drained event before it
}

// The default distribution path changed while running holds for that event
// loop only; after Reset the stored one applies again.
TEST(MessageTransceiverThread, DefaultDistributionPathSetWhileRunningIsNotStored)
{
   TestReflector reflector;
   TestTransceiver mtt;
   ASSERT_TRUE(mtt.SetDefaultDistributionPath("/nobody/here").IsOK());
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   ASSERT_TRUE(mtt.SetDefaultDistributionPath("").IsOK());   // running: every session
   EXPECT_EQ(mtt.GetDefaultDistributionPath(), "/nobody/here");

   TransceiverEvent e;
   ASSERT_TRUE(mtt.AddNewConnectSession(reflector.GetAddress()).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SESSION_CONNECTED, e));
   ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(1)).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_MESSAGE_RECEIVED, e));

   mtt.Reset();
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   ASSERT_TRUE(mtt.AddNewConnectSession(reflector.GetAddress()).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SESSION_CONNECTED, e));
   ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(2)).IsOK());          // goes nowhere
   ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(3), "/*/*").IsOK());  // goes out
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_MESSAGE_RECEIVED, e));
   EXPECT_EQ(TransceiverTestNumber(e._msg), 3);   // an echo of 2 would have come first
}

// Policies and the outgoing encoding reach the selected session.
TEST(MessageTransceiverThread, SessionSettingsReachTheSession)
{
   TestTransceiver mtt;
   uint16 port = 0;
   ASSERT_TRUE(mtt.PutAcceptFactory(0, ReflectSessionFactoryRef(), loopbackAddressIPv4, &port).IsOK());
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   const ConstSocketRef client = Connect(IPAddressAndPort(loopbackAddressIPv4, port));
   ASSERT_TRUE(client);
   TransceiverEvent e;
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SESSION_ATTACHED, e));

   Ref<CountingPolicy> policy(new CountingPolicy);
   ASSERT_TRUE(mtt.SetNewInputPolicy(policy).IsOK());
   ASSERT_TRUE(mtt.SetNewOutputPolicy(policy).IsOK());
   ASSERT_TRUE(mtt.SetOutgoingMessageEncoding(MESSAGE_STREAM_ENCODING_ZLIB_9).IsOK());

   MessageRef big = MakeTransceiverTestMessage(1);
   ASSERT_TRUE(big->AddString("pad", "0123456789012345678901234567890123456789012345678901234567890123456789").IsOK());
   ASSERT_TRUE(mtt.SendMessageToSessions(big).IsOK());

   uint8 header[8];
   uint32 got = 0;
   ASSERT_TRUE(SetSocketBlockingEnabled(client, true).IsOK());
   while (got < sizeof(header))
   {
      const int32 r = ReceiveData(client, header + got, sizeof(header) - got, true);
      ASSERT_GT(r, 0);
      got += r;
   }
   const uint32 encoding = header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint32>(header[7]) << 24);
   EXPECT_EQ(encoding, (uint32) MESSAGE_STREAM_ENCODING_ZLIB_9);
   EXPECT_EQ(policy->_holders, 2);   // the frame went out after both commands

   ASSERT_TRUE(mtt.SetNewInputPolicy(AbstractSessionIOPolicyRef()).IsOK());   // no "ptag": removes it
   ASSERT_TRUE(mtt.RequestOutputQueuesDrainedNotification(MessageRef()).IsOK());
   ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_OUTPUT_QUEUES_DRAINED, e));
   EXPECT_EQ(policy->_holders, 1);
   mtt.ShutdownInternalThread();
}

// Messages outside the command range go to the supervisor's own node
// database, and its answers come back as events.
TEST(MessageTransceiverThread, NonCommandMessagesAreDatabaseRequests)
{
   TestTransceiver mtt;
   ASSERT_TRUE(mtt.StartInternalThread().IsOK());
   ASSERT_TRUE(mtt.SendMessageToInternalThread(GetMessageFromPool(SRS_COMMAND_GET_PARAMS)).IsOK());

   TransceiverEvent e;
   ASSERT_TRUE(NextTransceiverEvent(mtt, e));
   EXPECT_EQ(e._code, (uint32) SRS_RESULT_PARAMS);
   EXPECT_TRUE(e._from.StartsWith("/"));
}

// The supervisor's gateway discards what is queued on it. Reporting the
// discarded output as written in full turned into -1 (a broken connection)
// when the event loop asked without a limit, ending the whole network thread.
TEST(MessageTransceiverThread, SignalGatewayOutputIsNeverAnError)
{
   SignalMessageIOGateway gw;
   ASSERT_TRUE(gw.AddOutgoingMessage(GetMessageFromPool(1)).IsOK());
   EXPECT_TRUE(gw.HasBytesToOutput());
   EXPECT_GE(gw.DoOutput(0xFFFFFFFF), 0);
   EXPECT_FALSE(gw.HasBytesToOutput());
}

// Shutting down while messages stream through the thread neither deadlocks
// nor leaks; the loop's end is the last thing reported.
TEST(MessageTransceiverThread, ShutdownWhileTrafficFlows)
{
   TestReflector reflector;
   for (int round = 0; round < 5; round++)
   {
      TestTransceiver mtt;
      ASSERT_TRUE(mtt.StartInternalThread().IsOK());
      for (int s = 0; s < 3; s++) ASSERT_TRUE(mtt.AddNewConnectSession(reflector.GetAddress()).IsOK());
      TransceiverEvent e;
      ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_SESSION_CONNECTED, e));

      for (int32 i = 0; i < 200; i++) ASSERT_TRUE(mtt.SendMessageToSessions(MakeTransceiverTestMessage(i)).IsOK());
      ASSERT_TRUE(WaitForTransceiverEvent(mtt, MTT_EVENT_MESSAGE_RECEIVED, e));
      mtt.ShutdownInternalThread();

      uint32 last = 0;
      while (mtt.GetNextEventFromInternalThread(last).IsOK()) {/* drain */}
      EXPECT_EQ(last, (uint32) MTT_EVENT_SERVER_EXITED);
   }
}
