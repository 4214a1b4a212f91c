#ifndef VEXA_TESTS_LOGCAPTURE_H
#define VEXA_TESTS_LOGCAPTURE_H

#include <string>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "tessel/syslog/SysLog.h"

namespace vexa_test {

// Records every log line written while it exists, with its level.
class LogCapture : public tessel::LogLineCallback
{
public:
   LogCapture() : _self(this, false) {(void) tessel::PutLogCallback(_self);}
   ~LogCapture() {(void) tessel::RemoveLogCallback(_self);}

   std::vector<std::string> _lines;
   std::vector<int> _levels;

protected:
   virtual void LogLine(const tessel::LogCallbackArgs & args) override
   {
      _lines.push_back(args.GetText());
      _levels.push_back(args.GetLogLevel());
   }

private:
   tessel::LogCallbackRef _self;
};

} // namespace vexa_test

#endif
