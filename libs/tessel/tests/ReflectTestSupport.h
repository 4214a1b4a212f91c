#ifndef TESSEL_TESTS_REFLECTTESTSUPPORT_H
#define TESSEL_TESTS_REFLECTTESTSUPPORT_H

// Shared pieces of the server framework tests: a server that runs a scripted
// series of stages inside its own loop (bounded by a deadline), sessions that
// record what happens to them, a session that ends its server when a byte
// arrives on a socket pair (the way to stop a loop running in another
// thread), and a capture of the log lines the server writes.

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tessel/reflector/DumbReflectSession.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

// The loopback address tests listen on (IPv4, as the system's clients use it).
inline IPAddress TestLoopback() {return loopbackAddressIPv4;}

// A message with what-code 'test' and two int32 fields, "from" and "seq".
inline MessageRef MakeTestMessage(int32 from, int32 seq)
{
   MessageRef msg = GetMessageFromPool(0x74657374);
   EXPECT_TRUE(msg);
   if (msg)
   {
      EXPECT_TRUE(msg->AddInt32("from", from).IsOK());
      EXPECT_TRUE(msg->AddInt32("seq", seq).IsOK());
   }
   return msg;
}

inline int32 GetField(const MessageRef & msg, const char * name)
{
   int32 v = -1;
   (void) msg->FindInt32(name, 0, v);
   return v;
}

// Keeps every log line at debug level or above while it exists.
class LogCapture
{
public:
   LogCapture() : _cb(new Collector) {EXPECT_TRUE(PutLogCallback(_cb).IsOK());}
   ~LogCapture() {(void) RemoveLogCallback(_cb);}

   // How many captured lines contain (text).
   uint32 Count(const std::string & text) const
   {
      const Collector * c = static_cast<const Collector *>(_cb.GetObjectPointer());
      std::lock_guard<std::mutex> lock(c->_mutex);
      uint32 n = 0;
      for (const std::string & line : c->_lines) if (line.find(text) != std::string::npos) n++;
      return n;
   }

   bool Contains(const std::string & text) const {return Count(text) > 0;}

private:
   class Collector : public LogLineCallback
   {
   public:
      virtual void LogLine(const LogCallbackArgs & args)
      {
         if (args.GetLogLevel() > TESSEL_LOG_DEBUG) return;
         std::lock_guard<std::mutex> lock(_mutex);
         _lines.push_back(args.GetText());
      }
      mutable std::mutex _mutex;
      std::vector<std::string> _lines;
   };
   LogCallbackRef _cb;
};

// A server whose test script runs inside its own loop. Each stage is called
// at the start of every pass until it returns true, then the next stage
// begins; when the last stage is done the server ends. A deadline bounds
// the whole run, and an optional poll period wakes the loop for stages that
// wait on something outside it (another thread).
class ScriptedServer : public ReflectServer
{
public:
   explicit ScriptedServer(uint32 multiplexerBackEnd = SOCKET_MULTIPLEXER_BACKEND_DEFAULT) : ReflectServer(multiplexerBackEnd) {/* empty */}

   void AddStage(std::function<bool()> stage) {_stages.push_back(stage);}

   // Runs the loop until the script is done or (timeoutMicros) passed.
   status_t Run(uint64 timeoutMicros = 20 * 1000000ULL, uint64 pollMicros = TIME_FOREVER)
   {
      _deadline = GetRunTime64() + timeoutMicros;
      _poll = pollMicros;
      InvalidatePulseTime();
      return ServerProcessLoop();
   }

   bool TimedOut() const {return _timedOut;}
   size_t GetStageIndex() const {return _stageIndex;}
   uint32 GetNumPasses() const {return _numPasses;}

   virtual void LoopPassBegins()
   {
      _numPasses++;
      while ((_stageIndex < _stages.size()) && (_stages[_stageIndex]())) _stageIndex++;
      if ((_stageIndex == _stages.size()) && (!_finished))
      {
         // The loop ends at the start of the next pass: do not wait for one.
         _finished = true;
         EndServer();
         InvalidatePulseTime();
      }
   }

   virtual uint64 GetPulseTime(const PulseArgs & args)
   {
      if (_finished) return 0;
      const uint64 pollAt = (_poll == TIME_FOREVER) ? TIME_FOREVER : (args.GetCallbackTime() + _poll);
      return (pollAt < _deadline) ? pollAt : _deadline;
   }

   virtual void Pulse(const PulseArgs & args)
   {
      if ((!_finished) && (args.GetCallbackTime() >= _deadline))
      {
         _timedOut = true;
         EndServer();
      }
   }

private:
   std::vector<std::function<bool()> > _stages;
   size_t _stageIndex = 0;
   uint64 _deadline = TIME_FOREVER;
   uint64 _poll = TIME_FOREVER;
   bool _timedOut = false;
   bool _finished = false;
   uint32 _numPasses = 0;
};

// A session that records its messages and the hooks called on it.
class RecordingSession : public AbstractReflectSession
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void *) {_received.push_back(msg);}
   virtual void AsyncConnectCompleted() {AbstractReflectSession::AsyncConnectCompleted(); _numConnects++;}
   virtual bool ClientConnectionClosed() {_numCloses++; return AbstractReflectSession::ClientConnectionClosed();}
   virtual status_t AttachedToServer() {_numAttaches++; return AbstractReflectSession::AttachedToServer();}
   virtual void AboutToDetachFromServer() {_numDetaches++; AbstractReflectSession::AboutToDetachFromServer();}

   std::vector<MessageRef> _received;
   uint32 _numConnects = 0;
   uint32 _numCloses = 0;
   uint32 _numAttaches = 0;
   uint32 _numDetaches = 0;
};

// A session on one end of a socket pair: any byte (or the other end closing)
// written to the other end ends its server. Safe to trigger from any thread.
class EndServerOnByteSession : public AbstractReflectSession
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef &, void *) {/* empty */}

   virtual int32 DoInput(AbstractGatewayMessageReceiver &, uint32)
   {
      char buf[16];
      const int32 r = ReceiveData(GetSessionReadSelectSocket(), buf, sizeof(buf), false);
      if (r != 0) EndServer();
      return (r > 0) ? r : 0;
   }
};

// Adds an EndServerOnByteSession to (server) and returns the socket that
// triggers it.
inline ConstSocketRef AddEndServerTrigger(ReflectServer & server)
{
   ConstSocketRef mine, theirs;
   EXPECT_TRUE(CreateConnectedSocketPair(mine, theirs, false).IsOK());
   EXPECT_TRUE(server.AddNewSession(AbstractReflectSessionRef(new EndServerOnByteSession), theirs).IsOK());
   return mine;
}

// A factory that makes sessions of type T.
template <typename T> class TestSessionFactory : public ReflectSessionFactory
{
public:
   virtual AbstractReflectSessionRef CreateSession(const String &, const IPAddressAndPort &)
   {
      T * s = new T;
      _made.push_back(s);
      return AbstractReflectSessionRef(s);
   }
   std::vector<T *> _made;   // not owned; valid while the server holds them
};

} // namespace tessel

#endif
