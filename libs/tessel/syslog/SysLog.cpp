// Placeholder until the logging unit lands: console output only.
#include "tessel/syslog/SysLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tessel {

status_t _LogTime(const char * sourceFile, const char * sourceFunction, int sourceLine, int logLevel, const char * fmt, ...)
{
   if (logLevel > TESSEL_LOG_INFO) return B_NO_ERROR;
   va_list va;
   va_start(va, fmt);
   vprintf(fmt, va);
   va_end(va);
   return B_NO_ERROR;
}

status_t Log(int logLevel, const char * fmt, ...)
{
   if (logLevel > TESSEL_LOG_INFO) return B_NO_ERROR;
   va_list va;
   va_start(va, fmt);
   vprintf(fmt, va);
   va_end(va);
   return B_NO_ERROR;
}

void WarnOutOfMemory(const char * file, int line)
{
   LogTime(TESSEL_LOG_CRITICALERROR, "ERROR--MEMORY ALLOCATION FAILURE!  (%s:%i)\n", file, line);
}

void AssertionFailed(const char * file, int line, const char * message)
{
   LogTime(TESSEL_LOG_CRITICALERROR, "ASSERTION FAILED: (%s:%i) %s\n", file, line, message);
   abort();
}

} // namespace tessel
