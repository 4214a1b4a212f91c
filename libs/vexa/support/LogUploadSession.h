#ifndef VEXA_SUPPORT_LOGUPLOADSESSION_H
#define VEXA_SUPPORT_LOGUPLOADSESSION_H

#include <atomic>

#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/syslog/LogCallback.h"
#include "tessel/util/Queue.h"
#include "vexa/db/VexaLogEntry.h"

namespace vexa {

// Carries this process's own log lines into the "log" database of the
// project database. Its owner connects it to the project database daemon;
// while attached it is also a log sink, so every line any thread logs passes
// through it. Lines of level info or more severe, and lines that begin with
// "!!" (the marker is cut off), become log-entry records that are queued and
// sent in batches, one ordered-insert command at a time. Derived sessions
// may veto lines with FilterLogEntryBeforePosting().
//
// While the daemon is unreachable the lines wait; so that an outage can't
// exhaust memory, at most GetMaxPendingLines() wait: beyond that the oldest
// are dropped and counted, and the next upload starts with an entry saying
// how many were lost.
//
// Both bases are counted objects; the session's lifetime is that of its
// AbstractReflectSessionRef, and the log registration does not count.
class LogUploadSession : public tessel::StorageReflectSession, public tessel::LogLineCallback
{
public:
   // (sourceName) is stored into every entry. A lost connection is retried
   // one second after it closes.
   explicit LogUploadSession(const tessel::String & sourceName);
   virtual ~LogUploadSession();

   virtual const char * GetTypeName() const override {return "Log Upload";}

   // The base's attachment, then registration as a log sink.
   virtual tessel::status_t AttachedToServer() override;

   // Unregisters the log sink, then the base's detachment.
   virtual void AboutToDetachFromServer() override;

   // True when the base has output queued or a line is waiting.
   virtual bool HasBytesToOutput() const override;

   // When lines wait and the base's output queue is empty, sends them all in
   // one command; then the base's output.
   virtual tessel::int32 DoOutput(tessel::uint32 maxBytes) override;

   // Wakes the loop at least once a second, so that lines logged by other
   // threads are noticed.
   virtual tessel::uint64 GetPulseTime(const tessel::PulseNode::PulseArgs & args) override;

   // Called for every assembled log line, on the thread that logged it, with
   // the global log lock held.
   virtual void LogLine(const tessel::LogCallbackArgs & a) override;

   // The hook derived sessions override to keep a line out of the upload
   // (return false). Called with the global log lock held: it must not log.
   virtual bool FilterLogEntryBeforePosting(VexaLogEntry & entry) {(void) entry; return true;}

   // The most lines kept waiting (at least 1); default 10000.
   tessel::uint32 GetMaxPendingLines() const {return _maxPendingLines;}
   void SetMaxPendingLines(tessel::uint32 maxLines) {_maxPendingLines = (maxLines > 0) ? maxLines : 1;}

   // How many lines were dropped so far because too many were waiting.
   tessel::uint64 GetNumDroppedLines() const {return _totalDroppedLines.load();}

private:
   tessel::Queue<VexaLogEntry> _pending;               // guarded by the global log lock
   std::atomic<tessel::uint32> _numPending;            // _pending's size, readable without the lock
   tessel::uint32 _droppedSinceLastUpload;             // guarded by the global log lock
   std::atomic<tessel::uint64> _totalDroppedLines;
   std::atomic<tessel::uint32> _maxPendingLines;
   tessel::uint64 _nextWakeupTime;
   tessel::int32 _maxSeverity;
   tessel::String _sourceName;
};

} // namespace vexa

#endif
