#ifndef TESSEL_SYSLOG_SYSLOG_H
#define TESSEL_SYSLOG_SYSLOG_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

// Log levels, lowest (most severe) first.
enum {
   TESSEL_LOG_NONE = 0,
   TESSEL_LOG_CRITICALERROR,
   TESSEL_LOG_ERROR,
   TESSEL_LOG_WARNING,
   TESSEL_LOG_INFO,
   TESSEL_LOG_DEBUG,
   TESSEL_LOG_TRACE,
   NUM_TESSEL_LOG_LEVELS
};

// Writes one line with the standard preamble (level letter, date, time and
// source-location key) to every log output whose level admits it.
status_t _LogTime(const char * sourceFile, const char * sourceFunction, int sourceLine, int logLevel, const char * fmt, ...)
#if defined(__GNUC__)
   __attribute__((format(printf, 5, 6)))
#endif
   ;

// Writes the formatted text with no preamble and no location.
status_t Log(int logLevel, const char * fmt, ...)
#if defined(__GNUC__)
   __attribute__((format(printf, 2, 3)))
#endif
   ;

} // namespace tessel

#define LogTime(level, ...) tessel::_LogTime(__FILE__, __FUNCTION__, __LINE__, (level), __VA_ARGS__)

#endif
