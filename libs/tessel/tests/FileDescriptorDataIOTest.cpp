#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "TempFolder.h"
#include "tessel/dataio/ByteBufferDataIO.h"
#include "tessel/dataio/FileDescriptorDataIO.h"
#include "tessel/dataio/MultiDataIO.h"
#include "tessel/dataio/RS232DataIO.h"
#include "tessel/dataio/StdinDataIO.h"

using namespace tessel;

namespace {

ConstSocketRef OwnedFD(int fd) {return GetConstSocketRefFromPool(fd);}

struct Pipe
{
   Pipe() {EXPECT_EQ(pipe(_fds), 0);}
   int _fds[2];
};

// A seekable stream over a buffer that takes at most (cap) bytes per write.
class CappedBufferDataIO : public ByteBufferDataIO
{
public:
   CappedBufferDataIO(uint32 cap) : ByteBufferDataIO(GetByteBufferFromPool(0)), _cap(cap) {/* empty */}
   virtual int32 Write(const void * buf, uint32 size) {return _failWrites ? -1 : ByteBufferDataIO::Write(buf, (size < _cap) ? size : _cap);}
   uint32 _cap;
   bool _failWrites = false;
};

} // namespace

TEST(FileDescriptorDataIO, EndOfStreamDependsOnTheBlockingMode)
{
   struct Case {bool blocking; uint32 size; int32 atEnd;};
   const Case cases[] = {{true, 8, 0}, {false, 8, -1}, {false, 0, 0}};
   for (const Case & c : cases)
   {
      Pipe p;
      FileDescriptorDataIO reader(OwnedFD(p._fds[0]), c.blocking);
      EXPECT_EQ(reader.IsBlockingIOEnabled(), c.blocking);
      ASSERT_EQ(write(p._fds[1], "ab", 2), 2);
      close(p._fds[1]);
      char buf[8];
      if (c.size > 0) {EXPECT_EQ(reader.Read(buf, c.size), 2);}
      EXPECT_EQ(reader.Read(buf, c.size), c.atEnd) << "blocking=" << c.blocking << " size=" << c.size;
   }
}

TEST(FileDescriptorDataIO, NonBlockingReadWithNothingPendingIsZero)
{
   Pipe p;
   FileDescriptorDataIO reader(OwnedFD(p._fds[0]), false);
   char buf[4];
   EXPECT_EQ(reader.Read(buf, sizeof(buf)), 0);
   close(p._fds[1]);
}

TEST(FileDescriptorDataIO, BlockingChangeKeepsTheOtherStatusFlags)
{
   char path[] = "/tmp/fdio-XXXXXX";
   const int fd = mkstemp(path);
   ASSERT_GE(fd, 0);
   unlink(path);
   ASSERT_EQ(fcntl(fd, F_SETFL, O_APPEND), 0);
   FileDescriptorDataIO dio(OwnedFD(fd), false);
   EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
   ASSERT_TRUE(dio.SetBlockingIOEnabled(true).IsOK());
   EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
   EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0);
}

TEST(FileDescriptorDataIO, SeekPositionAndShutdown)
{
   char path[] = "/tmp/fdio-XXXXXX";
   const int fd = mkstemp(path);
   ASSERT_GE(fd, 0);
   unlink(path);
   FileDescriptorDataIO dio(OwnedFD(fd), true);
   EXPECT_EQ(dio.Write("0123456789", 10), 10);
   EXPECT_EQ(dio.GetPosition(), 10);
   EXPECT_EQ(dio.GetLength(), 10);
   EXPECT_EQ(dio.Seek(3, SeekableDataIO::IO_SEEK_SET), B_NO_ERROR);
   char c;
   EXPECT_EQ(dio.Read(&c, 1), 1);
   EXPECT_EQ(c, '3');
   EXPECT_EQ(dio.Seek(0, 3), B_BAD_ARGUMENT);
   EXPECT_EQ(dio.Seek(0, -1), B_BAD_ARGUMENT);
   EXPECT_EQ(dio.GetPosition(), 4);   // the refused seeks did not move it
   EXPECT_TRUE(dio.Seek(-100, SeekableDataIO::IO_SEEK_SET).IsError());

   dio.Shutdown();
   EXPECT_FALSE(dio.GetReadSelectSocket());
   EXPECT_FALSE(dio.GetWriteSelectSocket());
   EXPECT_EQ(dio.Read(&c, 1), -1);
   EXPECT_EQ(dio.Write(&c, 1), -1);
   EXPECT_EQ(dio.GetPosition(), -1);
   EXPECT_EQ(dio.Seek(0, 0), B_BAD_OBJECT);
   EXPECT_EQ(dio.SetBlockingIOEnabled(true), B_BAD_OBJECT);
}

TEST(MultiDataIO, ShortWriteRewindsEveryChildToTheShortestAndReadsAdvanceAll)
{
   Ref<CappedBufferDataIO> a(new CappedBufferDataIO(1000)), b(new CappedBufferDataIO(60));
   MultiDataIO multi;
   ASSERT_EQ(multi.AddChild(a), B_NO_ERROR);
   ASSERT_EQ(multi.AddChild(b), B_NO_ERROR);   // last child written first
   uint8 data[100];
   for (int i = 0; i < 100; i++) data[i] = static_cast<uint8>(i);
   EXPECT_EQ(multi.Write(data, 100), 60);
   EXPECT_EQ(a->GetPosition(), 60);
   EXPECT_EQ(b->GetPosition(), 60);

   // Now the first child writes fewer than the last: it is the shorter one.
   a->_cap = 10;
   EXPECT_EQ(multi.Write(data, 100), 10);
   EXPECT_EQ(a->GetPosition(), 70);
   EXPECT_EQ(b->GetPosition(), 70);

   ASSERT_EQ(multi.Seek(0, SeekableDataIO::IO_SEEK_SET), B_NO_ERROR);
   uint8 out[10];
   EXPECT_EQ(multi.Read(out, 10), 10);
   EXPECT_EQ(out[9], 9);
   EXPECT_EQ(a->GetPosition(), 10);
   EXPECT_EQ(b->GetPosition(), 10);
}

TEST(MultiDataIO, AbsorbingDropsFailingChildrenButNeverTheLast)
{
   Ref<CappedBufferDataIO> a(new CappedBufferDataIO(1000)), b(new CappedBufferDataIO(1000));
   MultiDataIO multi(true);
   ASSERT_EQ(multi.AddChild(a), B_NO_ERROR);
   ASSERT_EQ(multi.AddChild(b), B_NO_ERROR);
   b->_failWrites = true;
   EXPECT_EQ(multi.Write("abc", 3), 3);
   EXPECT_EQ(multi.GetChildDataIOs().GetNumItems(), 1u);
   a->_failWrites = true;
   EXPECT_EQ(multi.Write("abc", 3), -1);
   EXPECT_EQ(multi.GetChildDataIOs().GetNumItems(), 1u);

   MultiDataIO strict;
   ASSERT_EQ(strict.AddChild(DataIORef(new CappedBufferDataIO(1000))), B_NO_ERROR);
   ASSERT_EQ(strict.AddChild(b), B_NO_ERROR);
   EXPECT_EQ(strict.Write("abc", 3), -1);
   EXPECT_EQ(strict.GetChildDataIOs().GetNumItems(), 2u);

   MultiDataIO empty;
   EXPECT_EQ(empty.Read(nullptr, 0), 0);
   EXPECT_EQ(empty.Write("x", 1), 0);
   EXPECT_EQ(empty.GetPosition(), -1);
}

TEST(RS232DataIO, RawLineOverAPseudoTerminal)
{
   int master = -1, slave = -1;
   char name[128];
   if (openpty(&master, &slave, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals here";
   ConstSocketRef keepMaster = OwnedFD(master), keepSlave = OwnedFD(slave);

   EXPECT_FALSE(RS232DataIO(name, 4800, true).IsPortAvailable());   // not a supported rate

   RS232DataIO port(name, 115200, true);
   ASSERT_TRUE(port.IsPortAvailable());
   struct termios t;
   ASSERT_EQ(tcgetattr(GetFileDescriptorOf(port.GetSerialSelectSocket()), &t), 0);
   EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
   EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
   EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));

   // Raw: a CR and bytes above 127 pass unchanged, no line buffering.
   const uint8 sent[] = {0x0d, 0x41, 0xff};
   ASSERT_EQ(write(master, sent, 3), 3);
   uint8 got[3];
   EXPECT_EQ(port.ReadFully(got, 3), 3u);
   EXPECT_EQ(memcmp(got, sent, 3), 0);

   Queue<String> names;
   ASSERT_EQ(RS232DataIO::GetAvailableSerialPortNames(names), B_NO_ERROR);
   EXPECT_TRUE(names.Contains(String(name)));

   port.Shutdown();
   EXPECT_FALSE(port.IsPortAvailable());
   EXPECT_EQ(port.Write(sent, 1), -1);
}

TEST(StdinDataIO, NonBlockingReadReturnsAtOnceAndLeavesStdinBlocking)
{
   Pipe p;
   const int saved = dup(STDIN_FILENO);
   ASSERT_EQ(dup2(p._fds[0], STDIN_FILENO), STDIN_FILENO);
   const int appendFlags = fcntl(STDIN_FILENO, F_GETFL);
   {
      StdinDataIO in(false, false);
      char buf[4];
      EXPECT_EQ(in.Read(buf, sizeof(buf)), 0);
      EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL), appendFlags);
      EXPECT_EQ(in.Write("abcdef", 6), 6);   // accepted and dropped
   }
   ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
   close(saved);
   close(p._fds[0]);
   close(p._fds[1]);
}
