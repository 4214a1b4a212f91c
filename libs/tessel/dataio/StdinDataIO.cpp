#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "tessel/dataio/StdinDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

StdinDataIO :: StdinDataIO(bool blocking, bool writeToStdout)
   : _blocking(blocking)
   , _writeToStdout(writeToStdout)
   , _stdinSocket(GetConstSocketRefFromPool(STDIN_FILENO, false))
{
   // empty
}

int32 StdinDataIO :: Read(void * buffer, uint32 size)
{
   if (GetFileDescriptorOf(_stdinSocket) < 0) return -1;
   if (_blocking) return ReadData(_stdinSocket, buffer, size, true);

   const int flags = fcntl(STDIN_FILENO, F_GETFL, 0);
   const bool wasBlocking = (flags >= 0)&&((flags & O_NONBLOCK) == 0);
   if (wasBlocking) (void) fcntl(STDIN_FILENO, F_SETFL, flags|O_NONBLOCK);
   const int32 ret = ReadData(_stdinSocket, buffer, size, false);
   if (wasBlocking) (void) fcntl(STDIN_FILENO, F_SETFL, flags);
   return ret;
}

int32 StdinDataIO :: Write(const void * buffer, uint32 size)
{
   if (!_writeToStdout) return static_cast<int32>(size);
   return static_cast<int32>(fwrite(buffer, 1, size, stdout));
}

void StdinDataIO :: FlushOutput()
{
   if (_writeToStdout) (void) fflush(stdout);
}

} // namespace tessel
