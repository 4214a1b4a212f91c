#include "vexa/support/LogUploadSession.h"

#include "tessel/syslog/SysLog.h"
#include "vexa/automation/CuedCommandCodes.h"
#include "vexa/support/ModuleIdentity.h"

namespace vexa {

using namespace tessel;

// Lines go up with the project database daemon's ordered-insert command
// (CUE_COMMAND_INSERT_NODE), which appends the records in "append" to the
// node named by "!SnKy".

static const char * const LOG_UPLOAD_NODE_FIELD   = "!SnKy";
static const char * const LOG_UPLOAD_NODE         = "log";
static const char * const LOG_UPLOAD_APPEND_FIELD = "append";

static const uint64 LOG_UPLOAD_RECONNECT_DELAY = 1000000;   // microseconds
static const uint64 LOG_UPLOAD_WAKEUP_INTERVAL = 1000000;   // microseconds
static const uint32 DEFAULT_MAX_PENDING_LINES  = 10000;

static bool HasUploadMarker(const char * text) {return (text != nullptr) && (text[0] == '!') && (text[1] == '!');}

LogUploadSession :: LogUploadSession(const String & sourceName)
   : _numPending(0)
   , _droppedSinceLastUpload(0)
   , _totalDroppedLines(0)
   , _maxPendingLines(DEFAULT_MAX_PENDING_LINES)
   , _nextWakeupTime(0)
   , _maxSeverity(TESSEL_LOG_INFO)
   , _sourceName(sourceName)
{
   SetAutoReconnectDelay(LOG_UPLOAD_RECONNECT_DELAY);
}

LogUploadSession :: ~LogUploadSession()
{
   // Normally unregistered on detachment already; this covers a session
   // that is destroyed without ever having been detached.
   (void) RemoveLogCallback(LogCallbackRef(static_cast<LogCallback *>(this), false));
}

status_t LogUploadSession :: AttachedToServer()
{
   if (StorageReflectSession::AttachedToServer().IsError()) return B_ERROR;
   return PutLogCallback(LogCallbackRef(static_cast<LogCallback *>(this), false));
}

void LogUploadSession :: AboutToDetachFromServer()
{
   (void) RemoveLogCallback(LogCallbackRef(static_cast<LogCallback *>(this), false));
   StorageReflectSession::AboutToDetachFromServer();
}

void LogUploadSession :: LogLine(const LogCallbackArgs & a)
{
   if ((a.GetLogLevel() > _maxSeverity) && (!HasUploadMarker(a.GetText()))) return;

   // Keep the newest lines when the daemon has been unreachable for long.
   const uint32 maxPending = _maxPendingLines.load();
   while (_pending.GetNumItems() >= maxPending)
   {
      (void) _pending.RemoveHead();
      _droppedSinceLastUpload++;
      _totalDroppedLines++;
   }

   VexaLogEntry * entry = _pending.AddTail();
   if (entry == nullptr) return;  // out of memory: the line is dropped

   entry->SetFromLogLineCallbackArgs(a, _sourceName, GetLocalSerialNumber());
   if (!FilterLogEntryBeforePosting(*entry)) (void) _pending.RemoveTail();
   _numPending = _pending.GetNumItems();
}

bool LogUploadSession :: HasBytesToOutput() const
{
   return (StorageReflectSession::HasBytesToOutput()) || (_numPending.load() > 0);
}

int32 LogUploadSession :: DoOutput(uint32 maxBytes)
{
   if ((_numPending.load() > 0) && (!StorageReflectSession::HasBytesToOutput()) && (LockLog().IsOK()))
   {
      MessageRef msg = GetMessageFromPool(CUE_COMMAND_INSERT_NODE);
      if ((msg) && (msg.GetObjectPointer()->AddString(LOG_UPLOAD_NODE_FIELD, LOG_UPLOAD_NODE).IsOK()))
      {
         if (_droppedSinceLastUpload > 0)
         {
            VexaLogEntry note;
            note.SetName(String("%1 log lines were dropped because the log database could not take them in time").Arg(_droppedSinceLastUpload));
            note.SetSeverity(TESSEL_LOG_WARNING);
            note.SetSourceName(_sourceName);
            note.SetSourceSerial(GetLocalSerialNumber());
            MessageRef noteMsg = GetMessageFromPool(0);
            if ((noteMsg) && (note.SaveToArchive(*noteMsg.GetObjectPointer()).IsOK()) && (msg.GetObjectPointer()->AddMessage(LOG_UPLOAD_APPEND_FIELD, noteMsg).IsOK())) _droppedSinceLastUpload = 0;
         }

         for (uint32 i = 0; i < _pending.GetNumItems(); i++)
         {
            VexaLogEntry & e = _pending[i];
            if (HasUploadMarker(e.GetName().Cstr())) e.SetName(e.GetName().Substring(2));

            MessageRef entryMsg = GetMessageFromPool(0);
            if ((entryMsg) && (e.SaveToArchive(*entryMsg.GetObjectPointer()).IsOK())) (void) msg.GetObjectPointer()->AddMessage(LOG_UPLOAD_APPEND_FIELD, entryMsg);
         }
      }
      _pending.Clear();
      _numPending = 0;
      (void) UnlockLog();

      if (msg) (void) AddOutgoingMessage(msg);
   }
   return StorageReflectSession::DoOutput(maxBytes);
}

uint64 LogUploadSession :: GetPulseTime(const PulseArgs & args)
{
   const uint64 now = args.GetCallbackTime();
   if (now >= _nextWakeupTime) _nextWakeupTime = now + LOG_UPLOAD_WAKEUP_INTERVAL;
   const uint64 basePulse = StorageReflectSession::GetPulseTime(args);
   return (basePulse < _nextWakeupTime) ? basePulse : _nextWakeupTime;
}

} // namespace vexa
