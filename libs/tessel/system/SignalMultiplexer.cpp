#include "tessel/system/SignalMultiplexer.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include "tessel/syslog/SysLog.h"

namespace tessel {

SignalMultiplexer SignalMultiplexer::_signalMultiplexer;

status_t ISignalHandler::GetNthSignalNumber(uint32 n, int & signalNumber) const
{
   switch(n)
   {
      case 0:  signalNumber = SIGINT;  return B_NO_ERROR;
      case 1:  signalNumber = SIGTERM; return B_NO_ERROR;
      case 2:  signalNumber = SIGHUP;  return B_NO_ERROR;
      default: return B_BAD_ARGUMENT;
   }
}

// The one function the system calls for every multiplexed signal. It keeps
// errno intact for the code the signal interrupted.
static void SignalMultiplexerSignalFunc(int signalNumber)
{
   const int savedErrno = errno;
   SignalMultiplexer::GetSignalMultiplexer().CallSignalHandlers(signalNumber);
   errno = savedErrno;
}

static int SetSignalAction(int signalNumber, void (*func)(int))
{
   struct sigaction sa;
   memset(&sa, 0, sizeof(sa));
   sa.sa_handler = func;
   (void) sigemptyset(&sa.sa_mask);
   sa.sa_flags = 0;  // no SA_RESTART: blocking calls interrupted by these signals fail with EINTR
   return sigaction(signalNumber, &sa, nullptr);
}

status_t SignalMultiplexer::AddHandler(ISignalHandler * handler)
{
   MutexGuard mg(_mutex);
   if (_handlers.AddTail(handler) == nullptr) return B_OUT_OF_MEMORY;

   const status_t ret = UpdateSignalSets();
   if (ret.IsError())
   {
      (void) _handlers.RemoveTail();

      // A failed install leaves every signal at its default disposition; put
      // back the signals the remaining handlers want, so one bad handler
      // cannot silently disarm the others.
      (void) UpdateSignalSets();
      return ret;
   }
   return B_NO_ERROR;
}

void SignalMultiplexer::RemoveHandler(ISignalHandler * handler)
{
   MutexGuard mg(_mutex);
   const uint32 idx = _handlers.IndexOf(handler);
   if (idx != 0xFFFFFFFF)
   {
      (void) _handlers.RemoveItemAt(idx);
      (void) UpdateSignalSets();
   }
}

void SignalMultiplexer::CallSignalHandlers(int signalNumber)
{
   for (uint32 i = 0; i < _handlers.GetNumItems(); i++) _handlers[i]->SignalHandlerFunc(signalNumber);
}

status_t SignalMultiplexer::UpdateSignalSets()
{
   MutexGuard mg(_mutex);

   Queue<int> newSet;
   for (uint32 i = 0; i < _handlers.GetNumItems(); i++)
   {
      const ISignalHandler * h = _handlers[i];
      int sigNum;
      for (uint32 n = 0; h->GetNthSignalNumber(n, sigNum).IsOK(); n++)
         if ((newSet.Contains(sigNum) == false) && (newSet.AddTail(sigNum) == nullptr)) return B_OUT_OF_MEMORY;
   }
   newSet.Sort();

   if (newSet == _currentSignalSet) return B_NO_ERROR;

   UnregisterSignals();
   _currentSignalSet.SwapContents(newSet);
   return RegisterSignals();
}

status_t SignalMultiplexer::RegisterSignals()
{
   MutexGuard mg(_mutex);
   for (uint32 i = 0; i < _currentSignalSet.GetNumItems(); i++)
   {
      const int sigNum = _currentSignalSet[i];
      if (SetSignalAction(sigNum, SignalMultiplexerSignalFunc) != 0)
      {
         const status_t ret = B_ERRNO;  // before logging can change errno
         LogTime(TESSEL_LOG_WARNING, "Could not install signal handler for signal #%i [%s]\n", sigNum, ret.GetDescription());
         UnregisterSignals();
         return ret;
      }
   }
   return B_NO_ERROR;
}

void SignalMultiplexer::UnregisterSignals()
{
   MutexGuard mg(_mutex);
   for (uint32 i = 0; i < _currentSignalSet.GetNumItems(); i++) (void) SetSignalAction(_currentSignalSet[i], SIG_DFL);
}

} // namespace tessel
