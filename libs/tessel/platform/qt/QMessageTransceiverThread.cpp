#include "tessel/platform/qt/QMessageTransceiverThread.h"

#include <stdlib.h>

#include <QCoreApplication>
#include <QPointer>

namespace tessel {

// ---------------------------------------------------------------------------
// QMessageTransceiverThread
// ---------------------------------------------------------------------------

QMessageTransceiverThread::QMessageTransceiverThread(QObject * parent, const char * name)
   : QObject(parent)
   , MessageTransceiverThread(nullptr)
   , _firstSeenHandler(nullptr)
   , _lastSeenHandler(nullptr)
{
   if (name) setObjectName(QString::fromLatin1(name));
}

QMessageTransceiverThread::~QMessageTransceiverThread()
{
   ShutdownInternalThread(true);
   ClearAllRegistrations();
}

void QMessageTransceiverThread::ClearAllRegistrations()
{
   while (PopSeenListHead() != nullptr) {/* empty */}
   for (HashtableIterator<uint32, QMessageTransceiverHandler *> iter(_handlers); iter.HasData(); iter++) iter.GetValue()->ClearRegistrationFields();
   _handlers.Clear();
}

void QMessageTransceiverThread::SignalOwner()
{
   // Runs in the network thread; posting is the only thing done here, and
   // Qt takes the event over.
   QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(QMTT_SIGNAL_EVENT)), Qt::NormalEventPriority);
}

bool QMessageTransceiverThread::event(QEvent * e)
{
   if (e->type() == static_cast<QEvent::Type>(QMTT_SIGNAL_EVENT))
   {
      HandleQueuedIncomingEvents();
      return true;
   }
   return QObject::event(e);
}

status_t QMessageTransceiverThread::SendMessageToSessions(const MessageRef & msgRef, const String & optDistPath)
{
   return MessageTransceiverThread::SendMessageToSessions(msgRef, optDistPath);
}

bool QMessageTransceiverThread::IsInSeenList(const QMessageTransceiverHandler * handler) const
{
   return (handler == _lastSeenHandler) || (handler->_nextSeen != nullptr);
}

void QMessageTransceiverThread::PushToSeenList(QMessageTransceiverHandler * handler)
{
   handler->_prevSeen = nullptr;
   handler->_nextSeen = _firstSeenHandler;
   if (_firstSeenHandler) _firstSeenHandler->_prevSeen = handler;
                     else _lastSeenHandler = handler;
   _firstSeenHandler = handler;
}

QMessageTransceiverHandler * QMessageTransceiverThread::PopSeenListHead()
{
   QMessageTransceiverHandler * head = _firstSeenHandler;
   if (head) RemoveFromSeenList(head, false);
   return head;
}

void QMessageTransceiverThread::RemoveFromSeenList(QMessageTransceiverHandler * handler, bool emitEndMessageBatch)
{
   if (!IsInSeenList(handler)) return;

   if (handler->_prevSeen) handler->_prevSeen->_nextSeen = handler->_nextSeen;
                      else _firstSeenHandler = handler->_nextSeen;
   if (handler->_nextSeen) handler->_nextSeen->_prevSeen = handler->_prevSeen;
                      else _lastSeenHandler = handler->_prevSeen;
   handler->_prevSeen = handler->_nextSeen = nullptr;

   if (emitEndMessageBatch) emit handler->EndMessageBatch();
}

void QMessageTransceiverThread::HandleQueuedIncomingEvents()
{
   // A receiver may delete this object from inside a signal; the pass then
   // stops touching it.
   QPointer<QMessageTransceiverThread> self(this);
   bool threadBatchOpen = false;

   while (true)
   {
      uint32 code = 0;
      MessageRef msg;
      String sessionString;
      uint32 factoryID = 0;
      IPAddressAndPort iap;
      const status_t ret = GetNextEventFromInternalThread(code, &msg, &sessionString, &factoryID, &iap);
      if (ret == B_BAD_DATA) continue;   // a null event was taken from the queue: skip it, the rest still waits
      if (ret.IsError()) break;

      switch (code)
      {
         case MTT_EVENT_SESSION_ACCEPTED:      emit SessionAccepted(sessionString, factoryID, iap); break;
         case MTT_EVENT_SESSION_ATTACHED:      emit SessionAttached(sessionString);                 break;
         case MTT_EVENT_SESSION_CONNECTED:     emit SessionConnected(sessionString, iap);           break;
         case MTT_EVENT_SESSION_DISCONNECTED:  emit SessionDisconnected(sessionString);             break;
         case MTT_EVENT_SESSION_DETACHED:      emit SessionDetached(sessionString);                 break;
         case MTT_EVENT_FACTORY_ATTACHED:      emit FactoryAttached(factoryID);                     break;
         case MTT_EVENT_FACTORY_DETACHED:      emit FactoryDetached(factoryID);                     break;
         case MTT_EVENT_OUTPUT_QUEUES_DRAINED: emit OutputQueuesDrained(msg);                       break;
         case MTT_EVENT_SERVER_EXITED:         emit ServerExited();                                 break;

         default:
            if (!threadBatchOpen)
            {
               threadBatchOpen = true;
               emit BeginMessageBatch();
               if (!self) return;
            }
            emit MessageReceived(msg, sessionString);
         break;
      }
      if (!self) return;

      emit InternalThreadEvent(code, msg, sessionString, factoryID);
      if (!self) return;

      if (_handlers.IsEmpty()) continue;

      // The session id follows the second slash of "/host/id".
      const int32 slash = sessionString.IndexOf('/', 1);
      if (slash < 0) continue;
      const uint32 sessionID = static_cast<uint32>(atoi(sessionString.Cstr() + slash + 1));

      QMessageTransceiverHandler ** handler = _handlers.Get(sessionID);
      if (handler == nullptr) continue;

      if ((code == MTT_EVENT_MESSAGE_RECEIVED) && (!IsInSeenList(*handler)))
      {
         QMessageTransceiverHandler * h = *handler;
         PushToSeenList(h);
         emit h->BeginMessageBatch();
         if (!self) return;

         // The receiver may have reset or deleted the handler.
         handler = _handlers.Get(sessionID);
         if ((handler == nullptr) || (*handler != h)) continue;
      }
      (*handler)->HandleIncomingEvent(code, msg, iap);
      if (!self) return;
   }

   while (_firstSeenHandler)
   {
      QMessageTransceiverHandler * h = PopSeenListHead();
      emit h->EndMessageBatch();
      if (!self) return;
   }

   if (threadBatchOpen) emit EndMessageBatch();
}

status_t QMessageTransceiverThread::RegisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, const ThreadWorkerSessionRef & session)
{
   if (&thread != this) return thread.RegisterHandler(thread, handler, session);

   if (!session) return B_BAD_ARGUMENT;
   const int32 id = static_cast<int32>(session->GetSessionIDNumber());
   if (id < 0) return B_BAD_ARGUMENT;

   if (_handlers.Put(static_cast<uint32>(id), handler).IsError())
   {
      handler->ClearRegistrationFields();
      return B_OUT_OF_MEMORY;
   }

   handler->_master = this;
   handler->_thread = this;
   handler->_sessionID = id;
   handler->_sessionTargetPath = String("/*/") + session->GetSessionIDString();
   return B_NO_ERROR;
}

void QMessageTransceiverThread::UnregisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, bool emitEndMessageBatchIfNecessary)
{
   if (&thread != this)
   {
      thread.UnregisterHandler(thread, handler, emitEndMessageBatchIfNecessary);
      return;
   }

   // Found by the session id alone, so the entry goes even when another
   // handler has since been registered under the same id.
   if ((handler->_sessionID >= 0) && (_handlers.Remove(static_cast<uint32>(handler->_sessionID)).IsOK()))
   {
      RemoveFromSeenList(handler, emitEndMessageBatchIfNecessary);
      (void) RemoveSessions(handler->_sessionTargetPath);
   }

   RemoveFromSeenList(handler, false);
   handler->ClearRegistrationFields();
}

void QMessageTransceiverThread::Reset()
{
   while (_firstSeenHandler)
   {
      QMessageTransceiverHandler * h = PopSeenListHead();
      emit h->EndMessageBatch();
   }
   for (HashtableIterator<uint32, QMessageTransceiverHandler *> iter(_handlers); iter.HasData(); iter++) iter.GetValue()->ClearRegistrationFields();
   _handlers.Clear();

   MessageTransceiverThread::Reset();
}

// ---------------------------------------------------------------------------
// QMessageTransceiverHandler
// ---------------------------------------------------------------------------

QMessageTransceiverHandler::QMessageTransceiverHandler(QObject * parent, const char * name)
   : QObject(parent)
   , _master(nullptr)
   , _thread(nullptr)
   , _sessionID(-1)
   , _prevSeen(nullptr)
   , _nextSeen(nullptr)
{
   if (name) setObjectName(QString::fromLatin1(name));
}

QMessageTransceiverHandler::~QMessageTransceiverHandler()
{
   Reset(false);
}

void QMessageTransceiverHandler::ClearRegistrationFields()
{
   _master = nullptr;
   _thread = nullptr;
   _sessionID = -1;
   _sessionTargetPath.Clear();
   _prevSeen = _nextSeen = nullptr;
}

ThreadWorkerSessionRef QMessageTransceiverHandler::CreateDefaultWorkerSession(QMessageTransceiverThread & thread)
{
   return thread.CreateDefaultWorkerSession();
}

template <class AddFunc> status_t QMessageTransceiverHandler::SetupAux(IMessageTransceiverMaster & master, const ThreadWorkerSessionRef & optSession, AddFunc addSession)
{
   Reset(true);

   QMessageTransceiverThread * thread = master.ObtainThread();
   if (thread == nullptr) return status_t("ObtainThread() failed");

   ThreadWorkerSessionRef session = optSession;
   if (!session) session = CreateDefaultWorkerSession(*thread);
   if (!session) return status_t("CreateDefaultWorkerSession() failed");

   // Registered before the session is handed over, so its first events find us.
   TRETURN_ON_ERROR(master.RegisterHandler(*thread, this, session));

   const status_t ret = addSession(*thread, session);
   if (ret.IsError()) master.UnregisterHandler(*thread, this, true);
   return ret;
}

status_t QMessageTransceiverHandler::SetupAsNewSession(IMessageTransceiverMaster & master, const ConstSocketRef & sock, const ThreadWorkerSessionRef & optSession)
{
   return SetupAux(master, optSession, [&sock](QMessageTransceiverThread & t, const ThreadWorkerSessionRef & s) {
      return t.AddNewSession(sock, s);
   });
}

status_t QMessageTransceiverHandler::SetupAsNewConnectSession(IMessageTransceiverMaster & master, const IPAddressAndPort & target, const ThreadWorkerSessionRef & optSession, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   return SetupAux(master, optSession, [&](QMessageTransceiverThread & t, const ThreadWorkerSessionRef & s) {
      return t.AddNewConnectSession(target, s, autoReconnectDelay, maxAsyncConnectPeriod);
   });
}

status_t QMessageTransceiverHandler::SetupAsNewConnectSession(IMessageTransceiverMaster & master, const String & hostName, uint16 port, const ThreadWorkerSessionRef & optSession, bool expandLocalhost, uint64 autoReconnectDelay, uint64 maxAsyncConnectPeriod)
{
   return SetupAux(master, optSession, [&](QMessageTransceiverThread & t, const ThreadWorkerSessionRef & s) {
      return t.AddNewConnectSession(hostName, port, s, expandLocalhost, autoReconnectDelay, maxAsyncConnectPeriod);
   });
}

status_t QMessageTransceiverHandler::SendMessageToSession(const MessageRef & msgRef)
{
   return _thread ? _thread->SendMessageToSessions(msgRef, _sessionTargetPath) : B_BAD_OBJECT;
}

status_t QMessageTransceiverHandler::RequestOutputQueueDrainedNotification(const MessageRef & notifyMsg, DrainTag * optDrainTag)
{
   if (_thread == nullptr)
   {
      delete optDrainTag;   // handed over: not leaked
      return B_BAD_OBJECT;
   }
   return _thread->RequestOutputQueuesDrainedNotification(notifyMsg, _sessionTargetPath, optDrainTag);
}

status_t QMessageTransceiverHandler::SetNewInputPolicy(const AbstractSessionIOPolicyRef & policy)
{
   return _thread ? _thread->SetNewInputPolicy(policy, _sessionTargetPath) : B_BAD_OBJECT;
}

status_t QMessageTransceiverHandler::SetNewOutputPolicy(const AbstractSessionIOPolicyRef & policy)
{
   return _thread ? _thread->SetNewOutputPolicy(policy, _sessionTargetPath) : B_BAD_OBJECT;
}

status_t QMessageTransceiverHandler::SetOutgoingMessageEncoding(int32 encoding)
{
   return _thread ? _thread->SetOutgoingMessageEncoding(encoding, _sessionTargetPath) : B_BAD_OBJECT;
}

void QMessageTransceiverHandler::Reset(bool emitEndMessageBatchIfNecessary)
{
   if (_thread == nullptr) return;

   QMessageTransceiverThread * thread = _thread;
   (void) thread->RemoveSessions(_sessionTargetPath);
   _master->UnregisterHandler(*thread, this, emitEndMessageBatchIfNecessary);
}

void QMessageTransceiverHandler::HandleIncomingEvent(uint32 code, const MessageRef & msg, const IPAddressAndPort & iap)
{
   // A receiver may delete this handler from inside a signal.
   QPointer<QMessageTransceiverHandler> self(this);
   switch (code)
   {
      case MTT_EVENT_MESSAGE_RECEIVED:      emit MessageReceived(msg);    break;
      case MTT_EVENT_SESSION_ATTACHED:      emit SessionAttached();       break;
      case MTT_EVENT_SESSION_CONNECTED:     emit SessionConnected(iap);   break;
      case MTT_EVENT_SESSION_DISCONNECTED:  emit SessionDisconnected();   break;
      case MTT_EVENT_SESSION_DETACHED:      emit SessionDetached();       break;
      case MTT_EVENT_OUTPUT_QUEUES_DRAINED: emit OutputQueueDrained(msg); break;
      default:                                                            break;
   }
   if (self) emit InternalHandlerEvent(code, msg);
}

// ---------------------------------------------------------------------------
// QMessageTransceiverThreadPool
// ---------------------------------------------------------------------------

QMessageTransceiverThreadPool::QMessageTransceiverThreadPool(uint32 maxSessionsPerThread) : _maxSessionsPerThread(maxSessionsPerThread)
{
   // empty
}

QMessageTransceiverThreadPool::~QMessageTransceiverThreadPool()
{
   ShutdownAllThreads();
}

QMessageTransceiverThread * QMessageTransceiverThreadPool::CreateThread()
{
   return new (std::nothrow) QMessageTransceiverThread(nullptr, nullptr);
}

void QMessageTransceiverThreadPool::DestroyThread(QMessageTransceiverThread * thread)
{
   thread->ShutdownInternalThread(true);
   delete thread;
}

QMessageTransceiverThread * QMessageTransceiverThreadPool::ObtainThread()
{
   const QMessageTransceiverThread * const * last = _threads.GetLastKey();
   if ((last) && ((*last)->GetNumRegisteredHandlers() < _maxSessionsPerThread)) return const_cast<QMessageTransceiverThread *>(*last);

   QMessageTransceiverThread * thread = CreateThread();
   if (thread == nullptr) return nullptr;

   if ((thread->StartInternalThread().IsError()) || (_threads.PutWithDefault(thread).IsError()))
   {
      DestroyThread(thread);
      return nullptr;
   }
   return thread;
}

status_t QMessageTransceiverThreadPool::RegisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, const ThreadWorkerSessionRef & session)
{
   TRETURN_ON_ERROR(thread.RegisterHandler(thread, handler, session));
   handler->_master = this;   // the handler's Reset() comes back through the pool
   if (thread.GetNumRegisteredHandlers() >= _maxSessionsPerThread) (void) _threads.MoveToFront(&thread);
   return B_NO_ERROR;
}

void QMessageTransceiverThreadPool::UnregisterHandler(QMessageTransceiverThread & thread, QMessageTransceiverHandler * handler, bool emitEndMessageBatchIfNecessary)
{
   thread.UnregisterHandler(thread, handler, emitEndMessageBatchIfNecessary);
   if (thread.GetNumRegisteredHandlers() < _maxSessionsPerThread) (void) _threads.MoveToBack(&thread);
}

void QMessageTransceiverThreadPool::ShutdownAllThreads()
{
   for (HashtableIterator<QMessageTransceiverThread *, Void> iter(_threads); iter.HasData(); iter++) DestroyThread(iter.GetKey());
   _threads.Clear();
}

} // namespace tessel
