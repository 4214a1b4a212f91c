#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>

#include "tessel/platform/qt/QMessageTransceiverThread.h"
#include "tessel/tests/TransceiverTestSupport.h"
#include "QtTestSupport.h"

using namespace tessel;

namespace {

// One line per signal, in emission order, in a log shared by the thread and
// its handlers: "T:Name" for the thread, "<handler name>:Name" for a handler.
// Messages carry their number ("T:Msg3"); any signal outside the GUI thread
// is counted.
class SignalLog
{
public:
   void WatchThread(QMessageTransceiverThread & t)
   {
      QObject::connect(&t, &QMessageTransceiverThread::BeginMessageBatch, [this] {Add("T:Begin");});
      QObject::connect(&t, &QMessageTransceiverThread::EndMessageBatch,   [this] {Add("T:End");});
      QObject::connect(&t, &QMessageTransceiverThread::MessageReceived,   [this](const MessageRef & m, const String &) {Add("T:Msg" + std::to_string(TransceiverTestNumber(m)));});
      QObject::connect(&t, &QMessageTransceiverThread::SessionAccepted,   [this](const String &, uint32, const IPAddressAndPort &) {Add("T:Accepted");});
      QObject::connect(&t, &QMessageTransceiverThread::SessionAttached,   [this](const String &) {Add("T:Attached");});
      QObject::connect(&t, &QMessageTransceiverThread::SessionConnected,  [this](const String &, const IPAddressAndPort &) {Add("T:Connected");});
      QObject::connect(&t, &QMessageTransceiverThread::SessionDisconnected, [this](const String &) {Add("T:Disconnected");});
      QObject::connect(&t, &QMessageTransceiverThread::SessionDetached,   [this](const String &) {Add("T:Detached");});
      QObject::connect(&t, &QMessageTransceiverThread::FactoryAttached,   [this](uint32) {Add("T:FactoryAttached");});
      QObject::connect(&t, &QMessageTransceiverThread::FactoryDetached,   [this](uint32) {Add("T:FactoryDetached");});
      QObject::connect(&t, &QMessageTransceiverThread::ServerExited,      [this] {Add("T:Exited");});
      QObject::connect(&t, &QMessageTransceiverThread::OutputQueuesDrained, [this](const MessageRef &) {Add("T:Drained");});
      QObject::connect(&t, &QMessageTransceiverThread::InternalThreadEvent, [this](uint32, const MessageRef &, const String &, uint32) {Add("T:Event");});
   }

   void WatchHandler(QMessageTransceiverHandler & h, const std::string & name)
   {
      QObject::connect(&h, &QMessageTransceiverHandler::BeginMessageBatch,   [this, name] {Add(name + ":Begin");});
      QObject::connect(&h, &QMessageTransceiverHandler::EndMessageBatch,     [this, name] {Add(name + ":End");});
      QObject::connect(&h, &QMessageTransceiverHandler::MessageReceived,     [this, name](const MessageRef & m) {Add(name + ":Msg" + std::to_string(TransceiverTestNumber(m)));});
      QObject::connect(&h, &QMessageTransceiverHandler::SessionAttached,     [this, name] {Add(name + ":Attached");});
      QObject::connect(&h, &QMessageTransceiverHandler::SessionConnected,    [this, name](const IPAddressAndPort &) {Add(name + ":Connected");});
      QObject::connect(&h, &QMessageTransceiverHandler::SessionDisconnected, [this, name] {Add(name + ":Disconnected");});
      QObject::connect(&h, &QMessageTransceiverHandler::SessionDetached,     [this, name] {Add(name + ":Detached");});
      QObject::connect(&h, &QMessageTransceiverHandler::OutputQueueDrained,  [this, name](const MessageRef &) {Add(name + ":Drained");});
      QObject::connect(&h, &QMessageTransceiverHandler::InternalHandlerEvent, [this, name](uint32, const MessageRef &) {Add(name + ":Event");});
   }

   // The lines that start with (prefix), with the "T:Event"/":Event" lines left out.
   std::vector<std::string> Of(const std::string & prefix) const
   {
      std::vector<std::string> ret;
      for (const std::string & s : _lines) if ((s.compare(0, prefix.size(), prefix) == 0) && (s.find(":Event") == std::string::npos)) ret.push_back(s);
      return ret;
   }

   size_t Count(const std::string & line) const
   {
      size_t n = 0;
      for (const std::string & s : _lines) if (s == line) n++;
      return n;
   }

   std::vector<std::string> _lines;
   int _offThread = 0;

private:
   void Add(const std::string & line)
   {
      _lines.push_back(line);
      if (!IsGuiThread()) _offThread++;
   }
};

// Checks that every message line of (lines) sits inside a Begin/End pair of
// the same owner and that batches do not nest.
void ExpectMessagesInBatches(const std::vector<std::string> & lines, const std::string & owner)
{
   bool open = false;
   int batches = 0;
   for (const std::string & s : lines)
   {
      if (s == owner + ":Begin")    {EXPECT_FALSE(open); open = true; batches++;}
      else if (s == owner + ":End") {EXPECT_TRUE(open);  open = false;}
      else if (s.compare(0, owner.size() + 4, owner + ":Msg") == 0) {EXPECT_TRUE(open) << s;}
   }
   EXPECT_FALSE(open);
   EXPECT_GT(batches, 0);
}

// A thread whose tests queue events for the owner themselves, as the
// network side would, so that one pass sees exactly what was queued.
class InjectingThread : public QMessageTransceiverThread
{
public:
   void Inject(uint32 code, const String & from, int32 n = -1)
   {
      MessageRef event = GetMessageFromPool(code);
      ASSERT_TRUE(event);
      if (n >= 0) {ASSERT_TRUE(event->AddMessage(MTT_NAME_MESSAGE, MakeTransceiverTestMessage(n)).IsOK());}
      if (from.HasChars()) {ASSERT_TRUE(event->AddString(MTT_NAME_FROM_SESSION, from).IsOK());}
      ASSERT_TRUE(SendMessageToOwner(event).IsOK());
   }

   void InjectNull() {ASSERT_TRUE(SendMessageToOwner(MessageRef()).IsOK());}

   // Registers (h) for a new, never attached session; returns that session's root path.
   String Register(QMessageTransceiverHandler & h)
   {
      const ThreadWorkerSessionRef session = CreateDefaultWorkerSession();
      EXPECT_TRUE(RegisterHandler(*this, &h, session).IsOK());
      return String("/somehost/") + session->GetSessionIDString();
   }
};

// Runs the event loop until the queued events have been handled.
bool RunPass(MessageTransceiverThread & t)
{
   return SpinUntil([&t] {
      Queue<MessageRef> * q = t.LockAndReturnReplyQueue();
      const bool empty = (q == nullptr) || q->IsEmpty();
      (void) t.UnlockReplyQueue();
      return empty;
   });
}

} // namespace

// The whole round trip through a real network thread: a handler's session
// connects to a reflecting server, exchanges messages and is dropped by it,
// and a second handler fails to connect. Everything arrives as Qt signals in
// the GUI thread, per session in the order it happened, messages in batches.
TEST(QMessageTransceiverThread, RoundTripThroughAReflectorArrivesAsSignals)
{
   (void) TestApp();
   TestReflector reflector;
   QMessageTransceiverThread thread(nullptr, "net");
   EXPECT_EQ(thread.objectName(), QString("net"));
   SignalLog log;
   log.WatchThread(thread);
   ASSERT_TRUE(thread.StartInternalThread().IsOK());

   QMessageTransceiverHandler good, refused;
   log.WatchHandler(good, "G");
   log.WatchHandler(refused, "R");
   ASSERT_TRUE(good.SetupAsNewConnectSession(thread, reflector.GetAddress()).IsOK());
   EXPECT_TRUE(good.IsRegistered());
   EXPECT_EQ(good.GetSessionTargetPath(), String("/*/%1").Arg(good.GetSessionID()));

   uint16 deadPort;
   {
      TestReflector gone;
      deadPort = gone.GetPort();
   }
   ASSERT_TRUE(refused.SetupAsNewConnectSession(thread, IPAddressAndPort(loopbackAddressIPv4, deadPort)).IsOK());

   ASSERT_TRUE(SpinUntil([&] {return (log.Count("G:Connected") == 1) && (log.Count("R:Disconnected") == 1);}));
   for (int32 i = 0; i < 5; i++) ASSERT_TRUE(good.SendMessageToSession(MakeTransceiverTestMessage(i)).IsOK());
   ASSERT_TRUE(SpinUntil([&] {return log.Count("G:Msg4") == 1;}));

   reflector.Stop();
   ASSERT_TRUE(SpinUntil([&] {return log.Count("G:Detached") == 1;}));

   // The good session's life, messages bracketed.
   std::vector<std::string> g;
   for (const std::string & s : log.Of("G:")) if ((s != "G:Begin") && (s != "G:End")) g.push_back(s);
   EXPECT_EQ(g, (std::vector<std::string>{"G:Attached", "G:Connected", "G:Msg0", "G:Msg1", "G:Msg2", "G:Msg3", "G:Msg4", "G:Disconnected", "G:Detached"}));
   ExpectMessagesInBatches(log.Of("G:"), "G");
   ExpectMessagesInBatches(log.Of("T:"), "T");

   // The refused session: attached, then the error, never connected.
   const std::vector<std::string> r = log.Of("R:");
   ASSERT_GE(r.size(), 2u);
   EXPECT_EQ(r[0], "R:Attached");
   EXPECT_EQ(r[1], "R:Disconnected");
   EXPECT_EQ(log.Count("R:Connected"), 0u);

   EXPECT_EQ(log._offThread, 0);
}

// A pass that reads only session events opens no batch anywhere.
TEST(QMessageTransceiverThread, PassWithoutMessagesHasNoBatch)
{
   (void) TestApp();
   InjectingThread thread;
   QMessageTransceiverHandler a;
   SignalLog log;
   log.WatchThread(thread);
   log.WatchHandler(a, "A");
   const String pathA = thread.Register(a);

   thread.Inject(MTT_EVENT_SESSION_ATTACHED, pathA);
   thread.Inject(MTT_EVENT_SESSION_CONNECTED, pathA);
   thread.Inject(MTT_EVENT_SESSION_DETACHED, pathA);
   ASSERT_TRUE(RunPass(thread));

   EXPECT_EQ(log._lines, (std::vector<std::string>{"T:Attached", "T:Event", "A:Attached", "A:Event",
                                                  "T:Connected", "T:Event", "A:Connected", "A:Event",
                                                  "T:Detached", "T:Event", "A:Detached", "A:Event"}));
}

// Handlers end their batches in the reverse of the order they began them,
// and the thread's batch ends after all of theirs.
TEST(QMessageTransceiverThread, BatchesNestHandlersInsideTheThread)
{
   (void) TestApp();
   InjectingThread thread;
   QMessageTransceiverHandler a, b;
   SignalLog log;
   log.WatchThread(thread);
   log.WatchHandler(a, "A");
   log.WatchHandler(b, "B");
   const String pathA = thread.Register(a);
   const String pathB = thread.Register(b);

   thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, pathA, 1);
   thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, pathB, 2);
   thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, pathA, 3);
   ASSERT_TRUE(RunPass(thread));

   EXPECT_EQ(log.Of(""), (std::vector<std::string>{"T:Begin", "T:Msg1", "A:Begin", "A:Msg1",
                                                  "T:Msg2", "B:Begin", "B:Msg2",
                                                  "T:Msg3", "A:Msg3",
                                                  "B:End", "A:End", "T:End"}));
}

// Messages that name no registered handler, and events of codes the thread
// does not know, reach only the thread (as messages); an unknown code for a
// registered handler reaches it only as InternalHandlerEvent.
TEST(QMessageTransceiverThread, UnroutableAndUnknownEvents)
{
   (void) TestApp();
   InjectingThread thread;
   QMessageTransceiverHandler a;
   SignalLog log;
   log.WatchThread(thread);
   log.WatchHandler(a, "A");
   const String pathA = thread.Register(a);

   thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, "noslash", 1);
   thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, "", 2);
   thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, "/somehost/999999", 3);
   thread.Inject(0x6F776E31, pathA, 4);   // a worker's own code
   ASSERT_TRUE(RunPass(thread));

   EXPECT_EQ(log._lines, (std::vector<std::string>{"T:Begin", "T:Msg1", "T:Event", "T:Msg2", "T:Event", "T:Msg3", "T:Event",
                                                  "T:Msg4", "T:Event", "A:Event", "T:End"}));
}

// Receivers may reset or delete a handler in the middle of a pass.
TEST(QMessageTransceiverThread, HandlersResetOrDeletedDuringAPass)
{
   (void) TestApp();
   struct Case {const char * what; std::vector<std::string> expectedA;};
   const std::vector<Case> cases = {
      {"reset(true)",  {"A:Begin", "A:Msg1", "A:End"}},   // its End at once, none at the end of the pass
      {"reset(false)", {"A:Begin", "A:Msg1"}},
      {"delete",       {"A:Begin", "A:Msg1"}},
      {"slot Reset()", {"A:Begin", "A:Msg1", "A:End"}},   // the slot form means Reset(true)
   };
   for (const Case & c : cases)
   {
      SCOPED_TRACE(c.what);
      InjectingThread thread;
      QMessageTransceiverHandler * a = new QMessageTransceiverHandler;
      QMessageTransceiverHandler b;
      SignalLog log;
      log.WatchThread(thread);
      log.WatchHandler(*a, "A");
      log.WatchHandler(b, "B");
      const String pathA = thread.Register(*a);
      const String pathB = thread.Register(b);

      const std::string what = c.what;
      QObject::connect(a, &QMessageTransceiverHandler::MessageReceived, [&a, what](const MessageRef &) {
         if (what == "reset(true)")  a->Reset(true);
         if (what == "reset(false)") a->Reset(false);
         if (what == "slot Reset()") {EXPECT_TRUE(QMetaObject::invokeMethod(a, "Reset", Qt::DirectConnection));}
         if (what == "delete") {delete a; a = nullptr;}
      });

      thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, pathA, 1);
      thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, pathA, 2);   // A no longer gets it
      thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, pathB, 3);
      ASSERT_TRUE(RunPass(thread));

      EXPECT_EQ(log.Of("A:"), c.expectedA);
      EXPECT_EQ(log.Of("B:"), (std::vector<std::string>{"B:Begin", "B:Msg3", "B:End"}));
      EXPECT_EQ(log.Of("T:").back(), "T:End");
      if (a) {EXPECT_FALSE(a->IsRegistered());}
      delete a;
   }
}

// A null event in the reply queue used to end the pass: the events queued
// behind it then waited for a wake-up that never came (the queue was never
// empty again to trigger one).
TEST(QMessageTransceiverThread, NullEventDoesNotStallThePass)
{
   (void) TestApp();
   InjectingThread thread;
   SignalLog log;
   log.WatchThread(thread);
   thread.InjectNull();
   thread.Inject(MTT_EVENT_MESSAGE_RECEIVED, "/h/1", 7);
   ASSERT_TRUE(RunPass(thread));
   EXPECT_EQ(log.Count("T:Msg7"), 1u);
}

TEST(QMessageTransceiverThread, HandlerOperationsNeedARegistration)
{
   (void) TestApp();
   QMessageTransceiverHandler h;
   EXPECT_EQ(h.SendMessageToSession(MakeTransceiverTestMessage(1)), B_BAD_OBJECT);
   EXPECT_EQ(h.SetNewInputPolicy(AbstractSessionIOPolicyRef()), B_BAD_OBJECT);
   EXPECT_EQ(h.SetOutgoingMessageEncoding(0), B_BAD_OBJECT);
   EXPECT_EQ(h.RequestOutputQueueDrainedNotification(MessageRef()), B_BAD_OBJECT);
   h.Reset();   // nothing to do

   InjectingThread thread;
   EXPECT_EQ(thread.RegisterHandler(thread, &h, ThreadWorkerSessionRef()), B_BAD_ARGUMENT);
   EXPECT_FALSE(h.IsRegistered());
}

// A second handler under the same session id replaces the first; either
// one's unregistration removes the entry.
TEST(QMessageTransceiverThread, SecondHandlerForTheSameSessionReplacesTheFirst)
{
   (void) TestApp();
   InjectingThread thread;
   QMessageTransceiverHandler first, second;
   SignalLog log;
   log.WatchHandler(first, "F");
   log.WatchHandler(second, "S");
   const ThreadWorkerSessionRef session = thread.CreateDefaultWorkerSession();
   ASSERT_TRUE(thread.RegisterHandler(thread, &first, session).IsOK());
   ASSERT_TRUE(thread.RegisterHandler(thread, &second, session).IsOK());
   const String path = String("/h/") + session->GetSessionIDString();

   thread.Inject(MTT_EVENT_SESSION_ATTACHED, path);
   ASSERT_TRUE(RunPass(thread));
   EXPECT_EQ(log.Of(""), std::vector<std::string>{"S:Attached"});

   first.Reset();
   EXPECT_EQ(thread.GetNumRegisteredHandlers(), 0u);
   thread.Inject(MTT_EVENT_SESSION_DETACHED, path);
   ASSERT_TRUE(RunPass(thread));
   EXPECT_EQ(log.Of(""), std::vector<std::string>{"S:Attached"});
}

// A handler outlives the thread it was registered with.
TEST(QMessageTransceiverThread, DestroyingTheThreadUnregistersItsHandlers)
{
   (void) TestApp();
   QMessageTransceiverHandler h;
   {
      InjectingThread thread;
      (void) thread.Register(h);
      EXPECT_TRUE(h.IsRegistered());
   }
   EXPECT_FALSE(h.IsRegistered());
   EXPECT_EQ(h.SendMessageToSession(MakeTransceiverTestMessage(1)), B_BAD_OBJECT);
   h.Reset();
}

// A handler set up again drops its first session and follows only the second.
TEST(QMessageTransceiverThread, SettingUpAgainFollowsOnlyTheNewSession)
{
   (void) TestApp();
   TestReflector reflector;
   QMessageTransceiverThread thread;
   SignalLog log;
   log.WatchThread(thread);
   QMessageTransceiverHandler h;
   log.WatchHandler(h, "H");
   ASSERT_TRUE(thread.StartInternalThread().IsOK());

   ASSERT_TRUE(h.SetupAsNewConnectSession(thread, reflector.GetAddress()).IsOK());
   ASSERT_TRUE(SpinUntil([&] {return log.Count("H:Connected") == 1;}));
   const int32 firstID = h.GetSessionID();

   ASSERT_TRUE(h.SetupAsNewConnectSession(thread, reflector.GetAddress()).IsOK());
   EXPECT_NE(h.GetSessionID(), firstID);
   ASSERT_TRUE(SpinUntil([&] {return (log.Count("H:Connected") == 2) && (log.Count("T:Detached") == 1);}));
   EXPECT_EQ(log.Count("H:Detached"), 0u);   // the first session's end is not ours any more

   ASSERT_TRUE(h.SendMessageToSession(MakeTransceiverTestMessage(9)).IsOK());
   ASSERT_TRUE(SpinUntil([&] {return log.Count("H:Msg9") == 1;}));
}

// The slots can be called by name, including the forms with a defaulted argument.
TEST(QMessageTransceiverThread, SlotsCanBeInvokedByName)
{
   (void) TestApp();
   QMessageTransceiverThread thread;
   QMessageTransceiverHandler h;
   EXPECT_GE(thread.metaObject()->indexOfSlot("SendMessageToSessions(MessageRef)"), 0);
   EXPECT_GE(thread.metaObject()->indexOfSlot("SendMessageToSessions(MessageRef,String)"), 0);
   EXPECT_GE(thread.metaObject()->indexOfSlot("HandleQueuedIncomingEvents()"), 0);
   EXPECT_GE(thread.metaObject()->indexOfSlot("Reset()"), 0);
   EXPECT_GE(h.metaObject()->indexOfSlot("Reset()"), 0);
   EXPECT_GE(h.metaObject()->indexOfSlot("Reset(bool)"), 0);
   EXPECT_GE(h.metaObject()->indexOfSlot("SendMessageToSession(MessageRef)"), 0);
   EXPECT_GE(thread.metaObject()->indexOfSignal("MessageReceived(MessageRef,String)"), 0);
   EXPECT_GE(thread.metaObject()->indexOfSignal("InternalThreadEvent(uint32,MessageRef,String,uint32)"), 0);
}

// Resetting the thread or destroying it while traffic flows neither
// deadlocks nor leaks.
TEST(QMessageTransceiverThread, ResetAndDestroyWhileTrafficFlows)
{
   (void) TestApp();
   TestReflector reflector;
   for (int round = 0; round < 4; round++)
   {
      std::unique_ptr<QMessageTransceiverThread> thread(new QMessageTransceiverThread);
      ASSERT_TRUE(thread->StartInternalThread().IsOK());
      std::vector<std::unique_ptr<QMessageTransceiverHandler>> handlers;
      int received = 0;
      for (int i = 0; i < 3; i++)
      {
         handlers.emplace_back(new QMessageTransceiverHandler);
         QObject::connect(handlers.back().get(), &QMessageTransceiverHandler::MessageReceived, [&received](const MessageRef &) {received++;});
         ASSERT_TRUE(handlers.back()->SetupAsNewConnectSession(*thread, reflector.GetAddress()).IsOK());
      }
      for (int32 n = 0; n < 100; n++) for (auto & h : handlers) ASSERT_TRUE(h->SendMessageToSession(MakeTransceiverTestMessage(n)).IsOK());
      ASSERT_TRUE(SpinUntil([&] {return received > 0;}));

      if (round % 2) thread->Reset();
                else thread.reset();
      for (auto & h : handlers) EXPECT_FALSE(h->IsRegistered());
      ProcessPendingEvents();
   }
}
