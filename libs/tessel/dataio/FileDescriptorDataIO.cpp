#include "tessel/dataio/FileDescriptorDataIO.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

FileDescriptorDataIO :: FileDescriptorDataIO(const ConstSocketRef & fd, bool blocking)
   : _fd(fd)
   , _blocking(false)
{
   if (GetFileDescriptorOf(_fd) >= 0) (void) SetBlockingIOEnabled(blocking);
}

status_t FileDescriptorDataIO :: SetBlockingIOEnabled(bool blocking)
{
   if (GetFileDescriptorOf(_fd) < 0) return B_BAD_OBJECT;
   const status_t ret = SetSocketBlockingEnabled(_fd, blocking);   // touches O_NONBLOCK only
   if (ret.IsOK()) _blocking = blocking;
   return ret;
}

int32 FileDescriptorDataIO :: Result(long n, uint32 size) const
{
   if (_blocking) return (n >= 0) ? static_cast<int32>(n) : -1;
   if (n > 0) return static_cast<int32>(n);
   if (n == 0) return (size > 0) ? -1 : 0;
   return ((errno == EAGAIN) || (errno == EWOULDBLOCK) || (errno == ENOBUFS)) ? 0 : -1;
}

int32 FileDescriptorDataIO :: Read(void * buffer, uint32 size)
{
   const int fd = GetFileDescriptorOf(_fd);
   if (fd < 0) return -1;
   if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
   ssize_t n;
   do {n = read(fd, buffer, size);} while ((n < 0) && (errno == EINTR));
   return Result(static_cast<long>(n), size);
}

int32 FileDescriptorDataIO :: Write(const void * buffer, uint32 size)
{
   const int fd = GetFileDescriptorOf(_fd);
   if (fd < 0) return -1;
   if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
   ssize_t n;
   do {n = write(fd, buffer, size);} while ((n < 0) && (errno == EINTR));
   return Result(static_cast<long>(n), size);
}

status_t FileDescriptorDataIO :: Seek(int64 offset, int whence)
{
   const int fd = GetFileDescriptorOf(_fd);
   if (fd < 0) return B_BAD_OBJECT;
   if ((whence < 0) || (whence > 2)) return B_BAD_ARGUMENT;
   static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
   return (lseek(fd, static_cast<off_t>(offset), origins[whence]) < 0) ? B_ERRNO : B_NO_ERROR;
}

int64 FileDescriptorDataIO :: GetPosition() const
{
   const int fd = GetFileDescriptorOf(_fd);
   return (fd < 0) ? -1 : static_cast<int64>(lseek(fd, 0, SEEK_CUR));
}

} // namespace tessel
