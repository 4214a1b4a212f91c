#include "tessel/util/SocketMultiplexer.h"

#include <new>

#include "tessel/util/EpollMultiplexerBackEnd.h"
#include "tessel/util/PollMultiplexerBackEnd.h"
#include "tessel/util/SelectMultiplexerBackEnd.h"

namespace tessel {

namespace {

IMultiplexerBackEnd * CreateBackEnd(uint32 backEnd)
{
   switch(backEnd)
   {
      case SOCKET_MULTIPLEXER_BACKEND_SELECT: return new (std::nothrow) SelectMultiplexerBackEnd;
      case SOCKET_MULTIPLEXER_BACKEND_POLL:   return new (std::nothrow) PollMultiplexerBackEnd;
      default:                                return new (std::nothrow) EpollMultiplexerBackEnd;
   }
}

} // namespace

SocketMultiplexer::SocketMultiplexer(uint32 backEnd)
   : _backEndType((backEnd < NUM_SOCKET_MULTIPLEXER_BACKENDS) ? backEnd : SOCKET_MULTIPLEXER_BACKEND_DEFAULT)
   , _backEnd(CreateBackEnd(_backEndType))
{
   if (_backEnd == nullptr) TWARN_OUT_OF_MEMORY;
}

SocketMultiplexer::~SocketMultiplexer()
{
   delete _backEnd;
}

status_t SocketMultiplexer::AddReadSocket(int fd)      {return AddSocket(fd, MULTIPLEXER_SET_READ);}
status_t SocketMultiplexer::AddWriteSocket(int fd)     {return AddSocket(fd, MULTIPLEXER_SET_WRITE);}
status_t SocketMultiplexer::AddExceptionSocket(int fd) {return AddSocket(fd, MULTIPLEXER_SET_EXCEPTION);}

bool SocketMultiplexer::IsReadReady(int fd) const       {return IsReady(fd, MULTIPLEXER_SET_READ);}
bool SocketMultiplexer::IsWriteReady(int fd) const      {return IsReady(fd, MULTIPLEXER_SET_WRITE);}
bool SocketMultiplexer::IsExceptionRaised(int fd) const {return IsReady(fd, MULTIPLEXER_SET_EXCEPTION);}

status_t SocketMultiplexer::AddSocket(int fd, uint32 whichSet)
{
   if (fd < 0) return B_NO_ERROR;
   if (_backEnd == nullptr) return B_OUT_OF_MEMORY;
   return _backEnd->AddSocket(fd, whichSet);
}

bool SocketMultiplexer::IsReady(int fd, uint32 whichSet) const
{
   return (fd >= 0) && (_backEnd != nullptr) && (_backEnd->IsReady(fd, whichSet));
}

int SocketMultiplexer::WaitForEvents(uint64 timeoutAtTime)
{
   if (_backEnd == nullptr) return -1;

   uint64 timeoutMicros = TIME_FOREVER;
   if (timeoutAtTime != TIME_FOREVER)
   {
      const uint64 now = GetRunTime64();
      timeoutMicros = (timeoutAtTime > now) ? (timeoutAtTime - now) : 0;
   }
   return _backEnd->WaitForEvents(timeoutMicros);
}

} // namespace tessel
