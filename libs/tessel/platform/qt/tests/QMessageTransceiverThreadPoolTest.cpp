#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tessel/platform/qt/QMessageTransceiverThread.h"
#include "tessel/tests/TransceiverTestSupport.h"
#include "QtTestSupport.h"

using namespace tessel;

namespace {

// The pool's threads in table order.
std::vector<QMessageTransceiverThread *> ThreadsOf(const QMessageTransceiverThreadPool & pool)
{
   std::vector<QMessageTransceiverThread *> ret;
   for (HashtableIterator<QMessageTransceiverThread *, Void> iter(pool.GetThreads()); iter.HasData(); iter++) ret.push_back(iter.GetKey());
   return ret;
}

// A handler that has no default session to offer.
class SessionlessHandler : public QMessageTransceiverHandler
{
public:
   virtual ThreadWorkerSessionRef CreateDefaultWorkerSession(QMessageTransceiverThread &) override {return ThreadWorkerSessionRef();}
};

typedef std::vector<std::unique_ptr<QMessageTransceiverHandler>> Handlers;

// Sets up (n) more handlers connecting to (target) through (pool).
void AddHandlers(QMessageTransceiverThreadPool & pool, Handlers & handlers, int n, const IPAddressAndPort & target)
{
   for (int i = 0; i < n; i++)
   {
      handlers.emplace_back(new QMessageTransceiverHandler);
      ASSERT_TRUE(handlers.back()->SetupAsNewConnectSession(pool, target).IsOK());
      EXPECT_EQ(handlers.back()->GetMaster(), &pool);
   }
}

} // namespace

// With two handlers per thread, five handlers need three threads; full
// threads collect at the front and the one with room is last. A thread that
// gets room again goes to the back and is the next one used.
TEST(QMessageTransceiverThreadPool, FillsOneThreadBeforeTheNextAndReusesFreedOnes)
{
   (void) TestApp();
   TestReflector reflector;
   QMessageTransceiverThreadPool pool(2);
   Handlers handlers;
   AddHandlers(pool, handlers, 5, reflector.GetAddress());

   QMessageTransceiverThread * a = handlers[0]->GetThread();
   QMessageTransceiverThread * b = handlers[2]->GetThread();
   QMessageTransceiverThread * c = handlers[4]->GetThread();
   EXPECT_EQ(handlers[1]->GetThread(), a);
   EXPECT_EQ(handlers[3]->GetThread(), b);
   EXPECT_EQ(ThreadsOf(pool), (std::vector<QMessageTransceiverThread *>{b, a, c}));
   EXPECT_EQ(a->GetNumRegisteredHandlers(), 2u);
   EXPECT_EQ(c->GetNumRegisteredHandlers(), 1u);

   handlers[0]->Reset();
   EXPECT_EQ(ThreadsOf(pool), (std::vector<QMessageTransceiverThread *>{b, c, a}));
   AddHandlers(pool, handlers, 1, reflector.GetAddress());
   EXPECT_EQ(handlers.back()->GetThread(), a);
   EXPECT_EQ(ThreadsOf(pool).front(), a);   // full again
}

// A setup that fails after the pool made a thread leaves that thread in the
// pool, empty and last, for the next handler.
TEST(QMessageTransceiverThreadPool, ThreadOfAFailedSetupServesTheNextHandler)
{
   (void) TestApp();
   TestReflector reflector;
   QMessageTransceiverThreadPool pool(1);
   SessionlessHandler failing;
   EXPECT_EQ(failing.SetupAsNewConnectSession(pool, reflector.GetAddress()), status_t("CreateDefaultWorkerSession() failed"));
   EXPECT_FALSE(failing.IsRegistered());
   ASSERT_EQ(ThreadsOf(pool).size(), 1u);
   QMessageTransceiverThread * spare = ThreadsOf(pool)[0];
   EXPECT_EQ(spare->GetNumRegisteredHandlers(), 0u);

   Handlers handlers;
   AddHandlers(pool, handlers, 1, reflector.GetAddress());
   EXPECT_EQ(handlers[0]->GetThread(), spare);
}

// Shutting the pool down while its sessions exchange messages stops every
// thread; the handlers are left unregistered without a signal.
TEST(QMessageTransceiverThreadPool, ShutdownWithRegisteredHandlersAndTrafficFlowing)
{
   (void) TestApp();
   TestReflector reflector;
   QMessageTransceiverThreadPool pool(2);
   Handlers handlers;
   AddHandlers(pool, handlers, 4, reflector.GetAddress());

   int received = 0;
   int signalsAfterShutdown = 0;
   bool shutDown = false;
   for (auto & h : handlers)
   {
      QObject::connect(h.get(), &QMessageTransceiverHandler::MessageReceived, [&](const MessageRef &) {received++;});
      QObject::connect(h.get(), &QMessageTransceiverHandler::InternalHandlerEvent, [&](uint32, const MessageRef &) {if (shutDown) signalsAfterShutdown++;});
      QObject::connect(h.get(), &QMessageTransceiverHandler::EndMessageBatch, [&] {if (shutDown) signalsAfterShutdown++;});
   }
   for (int32 n = 0; n < 100; n++) for (auto & h : handlers) ASSERT_TRUE(h->SendMessageToSession(MakeTransceiverTestMessage(n)).IsOK());
   ASSERT_TRUE(SpinUntil([&] {return received > 0;}));

   pool.ShutdownAllThreads();
   shutDown = true;
   EXPECT_TRUE(pool.GetThreads().IsEmpty());
   for (auto & h : handlers)
   {
      EXPECT_FALSE(h->IsRegistered());
      EXPECT_EQ(h->SendMessageToSession(MakeTransceiverTestMessage(1)), B_BAD_OBJECT);
      h->Reset();
   }
   ProcessPendingEvents();
   EXPECT_EQ(signalsAfterShutdown, 0);

   // The pool starts again from an empty table.
   AddHandlers(pool, handlers, 1, reflector.GetAddress());
   EXPECT_EQ(ThreadsOf(pool).size(), 1u);
}

// A handler registered through the pool on a thread the pool did not make is
// the pool's, but the pool's table is not touched.
TEST(QMessageTransceiverThreadPool, RegisteringOnAForeignThread)
{
   (void) TestApp();
   QMessageTransceiverThreadPool pool(1);
   QMessageTransceiverThread foreign;
   QMessageTransceiverHandler h;
   ASSERT_TRUE(pool.RegisterHandler(foreign, &h, foreign.CreateDefaultWorkerSession()).IsOK());
   EXPECT_EQ(h.GetMaster(), &pool);
   EXPECT_EQ(h.GetThread(), &foreign);
   EXPECT_TRUE(pool.GetThreads().IsEmpty());

   h.Reset();
   EXPECT_FALSE(h.IsRegistered());
   EXPECT_EQ(foreign.GetNumRegisteredHandlers(), 0u);
   EXPECT_TRUE(pool.GetThreads().IsEmpty());
}
