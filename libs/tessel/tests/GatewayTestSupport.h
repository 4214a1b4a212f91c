#ifndef TESSEL_TESTS_GATEWAYTESTSUPPORT_H
#define TESSEL_TESTS_GATEWAYTESTSUPPORT_H

// Small fixtures shared by the stream and gateway tests: a scripted in-memory
// stream that hands out its bytes in pieces of a chosen size, a receiver that
// records every call it gets, a log output that keeps the lines it sees, and a
// helper that waits for a condition with a time limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <malloc.h>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include "tessel/dataio/DataIO.h"
#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "tessel/iogateway/AbstractGatewayMessageReceiver.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/system/TimeUtilityFunctions.h"

namespace tessel_test {

using namespace tessel;

// An in-memory stream. Reads hand out the script's bytes at most (chunk) per
// call; once they are used up a read gives 0 (more may come) or, after
// Close(), -1 (the peer has gone). Writes are kept in (written), at most
// (writeChunk) bytes per call. Counts flushes.
class ScriptedDataIO : public DataIO
{
public:
   explicit ScriptedDataIO(const std::vector<uint8> & script = std::vector<uint8>(), uint32 chunk = 0xFFFFFFFF) : _script(script), _chunk(chunk), _writeChunk(0xFFFFFFFF), _readPos(0), _closed(false), _flushCount(0) {}

   virtual int32 Read(void * buffer, uint32 size)
   {
      const uint32 n = std::min<uint32>({size, _chunk, static_cast<uint32>(_script.size() - _readPos)});
      if (n == 0) return ((_closed) && (size > 0)) ? -1 : 0;
      memcpy(buffer, _script.data() + _readPos, n);
      _readPos += n;
      return static_cast<int32>(n);
   }

   virtual int32 Write(const void * buffer, uint32 size)
   {
      if (_closed) return -1;
      const uint32 n = std::min(size, _writeChunk);
      const uint8 * b = static_cast<const uint8 *>(buffer);
      _written.insert(_written.end(), b, b + n);
      return static_cast<int32>(n);
   }

   virtual void FlushOutput() {_flushCount++;}
   virtual void Shutdown() {_closed = true;}

   void Append(const std::vector<uint8> & bytes) {_script.insert(_script.end(), bytes.begin(), bytes.end());}
   void Close() {_closed = true;}

   std::vector<uint8> _script;
   uint32 _chunk;
   uint32 _writeChunk;
   uint32 _readPos;
   bool _closed;
   uint32 _flushCount;
   std::vector<uint8> _written;
};

// Records the receiver calls in order: "B" (batch begins), "M" (message),
// "A" (after message), "E" (batch ends); keeps the messages.
class RecordingReceiver : public AbstractGatewayMessageReceiver
{
public:
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void *) {_calls += "M"; _messages.push_back(msg);}
   virtual void AfterMessageReceivedFromGateway(const MessageRef &, void *) {_calls += "A";}
   virtual void BeginMessageReceivedFromGatewayBatch() {_calls += "B";}
   virtual void EndMessageReceivedFromGatewayBatch() {_calls += "E";}

   std::string _calls;
   std::vector<MessageRef> _messages;
};

// Keeps every log line while registered (for the test's lifetime).
class LogCapture : public LogLineCallback
{
public:
   LogCapture() : _self(this, false) {(void) PutLogCallback(_self);}
   ~LogCapture() {(void) RemoveLogCallback(_self);}

   // True when some kept line contains (text).
   bool Contains(const char * text) const
   {
      for (const std::string & line : _lines) if (line.find(text) != std::string::npos) return true;
      return false;
   }

   std::vector<std::string> _lines;

protected:
   virtual void LogLine(const LogCallbackArgs & args) {_lines.push_back(args.GetText());}

private:
   LogCallbackRef _self;   // uncounted: the capture lives on the stack, and the log's copy must never delete it
};

// The plain frame of (msg) as the message stream carries it: body size and
// encoding word (little-endian), then the flattened message.
inline std::vector<uint8> PlainFrameOf(const Message & msg)
{
   const uint32 n = msg.FlattenedSize();
   std::vector<uint8> frame(8 + n);
   const uint32 words[2] = {n, 0x456E6330};
   for (int w = 0; w < 2; w++) for (int i = 0; i < 4; i++) frame[w * 4 + i] = static_cast<uint8>(words[w] >> (8 * i));
   msg.Flatten(frame.data() + 8);
   return frame;
}

// The 8-byte header of a frame claiming (bodySize) bytes of body in
// (encoding) (plain by default).
inline std::vector<uint8> FrameHeader(uint32 bodySize, uint32 encoding = 0x456E6330)
{
   std::vector<uint8> h(8);
   const uint32 words[2] = {bodySize, encoding};
   for (int w = 0; w < 2; w++) for (int i = 0; i < 4; i++) h[w * 4 + i] = static_cast<uint8>(words[w] >> (8 * i));
   return h;
}

// Bytes of heap memory in use (the sanitizer's count when it is on).
inline size_t HeapInUse()
{
#ifdef __SANITIZE_ADDRESS__
   return __sanitizer_get_current_allocated_bytes();
#else
   const struct mallinfo2 mi = mallinfo2();
   return mi.uordblks + mi.hblkhd;
#endif
}

// A pooled message with what-code (what) and a string field "text".
inline MessageRef TextMessage(uint32 what, const char * text)
{
   MessageRef msg = GetMessageFromPool(what);
   if (msg) (void) msg->AddString("text", text);
   return msg;
}

// Calls (poll) until it returns true or (limitMicros) have passed; returns
// the last result. (poll) is expected to wait a little itself (for a socket,
// say), so this is not a busy loop.
template <typename Poll> bool WaitFor(Poll poll, uint64 limitMicros = 20000000)
{
   const uint64 deadline = GetRunTime64() + limitMicros;
   while (true)
   {
      if (poll()) return true;
      if (GetRunTime64() >= deadline) return false;
   }
}

// The body of a test peer's thread: accepts one connection at a time on
// (listener) and hands each message that arrives to the receiver that
// (makeReceiver) builds for that connection's gateway (as
// makeReceiver(gateway), returning an object the caller keeps alive for the
// connection), writing back what it queues, until (stop) is set.
template <typename MakeReceiver> void ServeConnectionsUntil(const ConstSocketRef & listener, const std::atomic<bool> & stop, MakeReceiver makeReceiver)
{
   while (!stop)
   {
      SocketMultiplexer sm;
      (void) sm.AddReadSocket(GetFileDescriptorOf(listener));
      (void) sm.WaitForEvents(GetRunTime64() + 50000);
      if (!sm.IsReadReady(GetFileDescriptorOf(listener))) continue;
      ConstSocketRef conn = Accept(listener);
      if (!conn) continue;

      MessageIOGateway gw;
      gw.SetDataIO(DataIORef(new TCPSocketDataIO(conn, false)));
      auto receiver = makeReceiver(gw);
      while (!stop)
      {
         SocketMultiplexer cm;
         (void) cm.AddReadSocket(GetFileDescriptorOf(conn));
         if (gw.HasBytesToOutput()) (void) cm.AddWriteSocket(GetFileDescriptorOf(conn));
         (void) cm.WaitForEvents(GetRunTime64() + 50000);
         if ((cm.IsReadReady(GetFileDescriptorOf(conn))) && (gw.DoInput(receiver) < 0)) break;
         if ((cm.IsWriteReady(GetFileDescriptorOf(conn))) && (gw.DoOutput() < 0)) break;
      }
   }
}

} // namespace tessel_test

#endif
