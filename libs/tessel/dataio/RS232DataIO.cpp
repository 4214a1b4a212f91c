#include "tessel/dataio/RS232DataIO.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "tessel/util/NetworkUtilityFunctions.h"

namespace tessel {

namespace {

bool BaudToSpeed(uint32 baud, speed_t & ret)
{
   switch(baud)
   {
      case 1200:   ret = B1200;   return true;
      case 9600:   ret = B9600;   return true;
      case 19200:  ret = B19200;  return true;
      case 38400:  ret = B38400;  return true;
      case 57600:  ret = B57600;  return true;
      case 115200: ret = B115200; return true;
      default:     return false;
   }
}

} // namespace

RS232DataIO :: RS232DataIO(const char * port, uint32 baudRate, bool blocking)
   : _blocking(blocking)
{
   const int fd = open(port, O_RDWR | O_NOCTTY | O_CLOEXEC);
   if (fd < 0) return;
   _handle = GetConstSocketRefFromPool(fd);
   if (SetSocketBlockingEnabled(_handle, blocking).IsError()) {_handle.Reset(); return;}

   struct termios t;
   speed_t speed;
   if ((tcgetattr(fd, &t) != 0) || (!BaudToSpeed(baudRate, speed))) {_handle.Reset(); return;}
   (void) cfsetispeed(&t, speed);
   (void) cfsetospeed(&t, speed);

   t.c_iflag &= ~(INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IMAXBEL);
   t.c_iflag |= IGNBRK;
   t.c_oflag &= ~OPOST;
   t.c_cflag &= ~(CSIZE | PARENB | HUPCL | CLOCAL | CRTSCTS);   // CRTSCTS: hardware flow control both ways
   t.c_cflag |= (CS8 | CLOCAL);
   t.c_lflag &= ~(ECHOE | ECHOK | ECHO | ECHONL | ISIG | ICANON | IEXTEN);
   if (tcsetattr(fd, TCSANOW, &t) != 0) _handle.Reset();
}

int32 RS232DataIO :: Read(void * buffer, uint32 size)
{
   return IsPortAvailable() ? ReadData(_handle, buffer, size, _blocking) : -1;
}

int32 RS232DataIO :: Write(const void * buffer, uint32 size)
{
   return IsPortAvailable() ? WriteData(_handle, buffer, size, _blocking) : -1;
}

void RS232DataIO :: FlushOutput()
{
   const int fd = GetFileDescriptorOf(_handle);
   if (fd >= 0) (void) tcdrain(fd);
}

status_t RS232DataIO :: GetAvailableSerialPortNames(Queue<String> & retNames)
{
   // A tty whose sysfs entry has a "device" link is backed by real hardware
   // (the virtual consoles have none); the serial8250 driver registers every
   // legacy port whether or not one is fitted, so those need a UART type.
   DIR * d = opendir("/sys/class/tty");
   if (d == nullptr) return B_ERROR;
   while (const struct dirent * e = readdir(d))
   {
      if (e->d_name[0] == '.') continue;
      const String base = String("/sys/class/tty/") + e->d_name;
      struct stat st;
      if (stat((base + "/device").Cstr(), &st) != 0) continue;
      if (strncmp(e->d_name, "ttyS", 4) == 0)
      {
         FILE * f = fopen((base + "/type").Cstr(), "r");
         int type = 0;
         if (f) {if (fscanf(f, "%d", &type) != 1) type = 0; fclose(f);}
         if (type == 0) continue;
      }
      const String dev = String("/dev/") + e->d_name;
      if ((stat(dev.Cstr(), &st) == 0) && (retNames.AddTail(dev) == nullptr)) {closedir(d); return B_OUT_OF_MEMORY;}
   }
   closedir(d);

   d = opendir("/dev/pts");
   if (d)
   {
      while (const struct dirent * e = readdir(d))
      {
         if ((e->d_name[0] < '0') || (e->d_name[0] > '9')) continue;
         if (retNames.AddTail(String("/dev/pts/") + e->d_name) == nullptr) {closedir(d); return B_OUT_OF_MEMORY;}
      }
      closedir(d);
   }
   return B_NO_ERROR;
}

} // namespace tessel
