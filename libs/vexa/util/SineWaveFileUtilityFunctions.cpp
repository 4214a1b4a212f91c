#include "vexa/util/SineWaveFileUtilityFunctions.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <vector>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Thread.h"
#include "tessel/util/FilePathInfo.h"

using namespace tessel;

namespace vexa {

static const uint32 MAX_SINE_CHANNELS = 255;
static const uint32 READ_BLOCK_FRAMES = 1048576;

status_t WriteSineWaveFile(const char * path, uint32 seconds, uint8 numChannels, float frequencyHz, uint32 sampleRate, bool inverted, bool wav64)
{
   printf("Writing %s file [%s]:  %u seconds long, %fHz sine tone, %u channels, %uHz sampleRate%s\n", wav64 ? "WAV64" : "WAV", path, seconds, frequencyHz, numChannels, sampleRate, inverted ? " [INVERTED]" : "");

   SF_INFO info;
   memset(&info, 0, sizeof(info));
   info.samplerate = static_cast<int>(sampleRate);
   info.channels   = numChannels;
   info.format     = wav64 ? (SF_ENDIAN_LITTLE | SF_FORMAT_RF64 | SF_FORMAT_FLOAT) : (SF_ENDIAN_LITTLE | SF_FORMAT_WAV | SF_FORMAT_FLOAT);
   SNDFILE * f = (numChannels > 0) ? sf_open(path, SFM_WRITE, &info) : nullptr;
   if (f == nullptr)
   {
      printf("Error, could not open output file [%s]!\n", path);
      return B_ERROR;
   }
   (void) sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

   const uint64 numFrames = static_cast<uint64>(sampleRate) * seconds;
   const float step = static_cast<float>((2.0 * M_PI * frequencyHz) / sampleRate);
   float phase = 0.0f;
   std::vector<float> frame(numChannels);
   status_t ret;
   for (uint64 i = 0; i < numFrames; i++)
   {
      float sample = sinf(phase);
      if (inverted) sample = -sample;
      for (uint32 c = 0; c < numChannels; c++) frame[c] = sample;
      if (sf_writef_float(f, frame.data(), 1) != 1)
      {
         printf("Error writing to file, output truncated!\n");
         ret = B_ERROR;
         break;
      }
      phase = fmodf(phase + step, 6.2831855f);
   }
   sf_close(f);
   return ret;
}

int32 ReadSineWaveFile(const char * path, uint32 * optDiscontinuityCount, float threshold, float * optFrequencies, uint32 startFrame, uint32 maxFrames, bool quiet, FILE * optPeakCsv)
{
   SF_INFO info;
   memset(&info, 0, sizeof(info));
   SNDFILE * f = sf_open(path, SFM_READ, &info);
   if (f == nullptr)
   {
      printf("Error, could not open file [%s]!\n", path);
      return -1;
   }
   const uint32 numChannels = static_cast<uint32>(info.channels);
   if (numChannels > MAX_SINE_CHANNELS)
   {
      printf("Error, file [%s] had too many channels!  (%i)\n", path, info.channels);
      sf_close(f);
      return -1;
   }

   if (!quiet)
   {
      char limit[64];
      if (maxFrames == 0xFFFFFFFF) snprintf(limit, sizeof(limit), "no length limit");
                              else snprintf(limit, sizeof(limit), "max %u frames", maxFrames);
      printf("Reading file [%s]:  %llu frames long, %u channels, %uHz sampleRate (starting at frame %u, %s)\n", path, (unsigned long long) info.frames, numChannels, info.samplerate, startFrame, limit);
   }

   float * buf = static_cast<float *>(malloc(static_cast<size_t>(READ_BLOCK_FRAMES) * numChannels * sizeof(float)));
   if (buf == nullptr)
   {
      WarnOutOfMemory("libs/libbrixcommon/src/util/SineWaveFileUtilityFunctions", 66);
      sf_close(f);
      return -1;
   }

   const int64 totalFrames = static_cast<int64>(info.frames);
   // Seeking at or past the end fails in the library; there is nothing to read there anyway.
   if ((startFrame != 0) && (static_cast<int64>(startFrame) < totalFrames) && (sf_seek(f, startFrame, SEEK_SET) != static_cast<sf_count_t>(startFrame)))
   {
      printf("Error, couldn't seek to starting frame %u of [%s], aborting!\n", startFrame, path);
      free(buf);
      sf_close(f);
      return -1;
   }

   std::vector<float> prev(numChannels, 0.0f);
   std::vector<double> sumAbs(numChannels, 0.0);
   std::vector<uint64> upCrossings(numChannels, 0);
   const int64 lastFrame = (maxFrames == 0xFFFFFFFF) ? totalFrames : std::min(totalFrames, static_cast<int64>(maxFrames));
   const int64 toRead = std::max<int64>(0, lastFrame - static_cast<int64>(startFrame));
   const double rate = (info.samplerate > 0) ? info.samplerate : 1.0;

   bool truncated = false, first = true, started = false, wasRising = false;
   float lastPeakValue = 0.0f;
   uint64 countedFrames = 0;
   int64 done = 0;
   while (done < toRead)
   {
      const sf_count_t want = static_cast<sf_count_t>(std::min<int64>(READ_BLOCK_FRAMES, toRead - done));
      const sf_count_t got = sf_readf_float(f, buf, want);
      if (got <= 0)
      {
         printf("Error reading from file [%s] at sample %llu, input data was truncated!\n", path, (unsigned long long) (startFrame + done));
         truncated = true;
         break;
      }
      for (sf_count_t i = 0; i < got; i++)
      {
         const uint64 n = static_cast<uint64>(startFrame) + done + i;
         const float * fr = &buf[i * numChannels];
         if (!first)
         {
            for (uint32 c = 0; c < numChannels; c++)
            {
               const float v = fr[c];
               if ((v != 0.0f) || (std::isnan(v))) started = true;
               const float delta = v - prev[c];
               if (fabsf(delta) > threshold)
               {
                  const double secs = n / rate;
                  printf("Discontinuity detected in channel #%i at frame %llu (%02i:%f) of [%s]:  prevVal was %f, curVal is %f, delta=%f\n", (int) c, (unsigned long long) n, (int) (static_cast<uint64>(secs) / 60), fmod(secs, 60.0), path, prev[c], v, delta);
                  if (optDiscontinuityCount) (*optDiscontinuityCount)++;
               }
            }
         }
         first = false;

         for (uint32 c = 0; c < numChannels; c++)
         {
            if ((fr[c] >= 0.0f) && (prev[c] < 0.0f)) upCrossings[c]++;
            prev[c] = fr[c];
            sumAbs[c] += fabsf(fr[c]);
         }

         if ((optPeakCsv) && (numChannels > 0))
         {
            const float v = fr[0];
            const bool rising = (v > lastPeakValue);
            if ((rising) || (!wasRising)) {lastPeakValue = v; wasRising = rising;}
            else
            {
               fprintf(optPeakCsv, "%llu,%f\n", (unsigned long long) n, (lastPeakValue > 0.0f) ? 20.0 * log10(lastPeakValue) : -90.0);
               lastPeakValue = v;
               wasRising = false;
            }
         }

         if (started) countedFrames++;
      }
      done += got;
   }

   if (toRead > 0)
   {
      for (uint32 c = 0; c < numChannels; c++)
      {
         const double avgAbs = sumAbs[c] / static_cast<double>(toRead);
         if (avgAbs <= threshold) printf("WARNING:  Channel #%i of [%s] appears to contain only silence! (avgAbs=%f)\n", (int) c, path, avgAbs);
         if (optFrequencies) optFrequencies[c] = (countedFrames > 0) ? static_cast<float>(rate * upCrossings[c] / countedFrames) : 0.0f;
      }
   }
   else if (optFrequencies) for (uint32 c = 0; c < numChannels; c++) optFrequencies[c] = 0.0f;

   free(buf);
   sf_close(f);
   return truncated ? -1 : static_cast<int32>(numChannels);
}

// ---------------------------------------------------------------- disk test

namespace {

const uint32 DISK_TEST_BLOCK_BYTES = 0x20000;
const int64  DISK_TEST_READER_FILE_BYTES = 115200000;
const uint64 ONE_SECOND = 1000000;

struct DiskIOThreadRecord
{
   uint32 _index = 0;
   uint64 _startTime = 0, _endTime = 0;
   uint64 _maxIOTime = 0, _totalIOTime = 0;
   uint64 _totalBytes = 0;
   uint32 _numIOOps = 0, _numErrors = 0, _numShortOps = 0;
   uint32 _flags = 0;
   uint32 _bytesPerSecond = 0;
   uint32 _numMerged = 0;

   void Merge(const DiskIOThreadRecord & r)
   {
      _totalBytes  += r._totalBytes;
      _totalIOTime += r._totalIOTime;
      _numIOOps    += r._numIOOps;
      _numErrors   += r._numErrors;
      _numShortOps += r._numShortOps;
      _maxIOTime = std::max(_maxIOTime, r._maxIOTime);
      if ((_numMerged == 0) || (r._startTime < _startTime)) _startTime = r._startTime;
      _endTime = std::max(_endTime, r._endTime);
      _numMerged++;
   }

   void LogResults(int level, const char * label) const
   {
      const uint64 avg = (_numIOOps > 0) ? (_totalIOTime / _numIOOps) : 0;
      const uint64 runRate  = (_totalIOTime > 0) ? ((_totalBytes * ONE_SECOND) / (_totalIOTime * 1000)) : 0;
      const uint64 merged   = (_numMerged > 0) ? _numMerged : 1;
      const uint64 wallRate = (_endTime > _startTime) ? ((_totalBytes * ONE_SECOND) / (merged * (_endTime - _startTime) * 1000)) : 0;
      LogTime(level, "%s #%u:  MaxIOTime=[%s] AvgIOTime=[%s] NumIoOps=%u ShortOps=%u Errors=%u TotalBytes=%llu KBytes/Sec=(%llurun,%lluwall)\n", label, _index + 1,
              GetHumanReadableTimeIntervalString(_maxIOTime, 2).Cstr(), GetHumanReadableTimeIntervalString(avg, 2).Cstr(),
              _numIOOps, _numShortOps, _numErrors, (unsigned long long) _totalBytes, (unsigned long long) runRate, (unsigned long long) wallRate);
   }
};

// One paced reader or writer: one block operation at a time, spaced so that
// the thread keeps its byte rate.
class DiskIOThread : public Thread
{
public:
   DiskIOThread(uint32 index, uint32 bytesPerSecond, uint32 flags, const String & filePath) : Thread(false)
   {
      _rec._index = index;
      _rec._bytesPerSecond = (bytesPerSecond > 0) ? bytesPerSecond : 1;
      _rec._flags = flags;
      _filePath = filePath;
      const uint8 start = static_cast<uint8>(rand());
      for (uint32 k = 0; k < DISK_TEST_BLOCK_BYTES; k++) _buffer[k] = static_cast<uint8>(start + k);
   }

   DiskIOThreadRecord _rec;

protected:
   // The bytes moved, or -1 on failure.
   virtual int64 DoOperation() = 0;

   virtual void InternalThreadEntry()
   {
      uint64 now = GetRunTime64();
      uint64 next = now + (static_cast<uint64>(rand()) % ONE_SECOND);
      if (now >= _rec._endTime) return;
      while (true)
      {
         if (next >= _rec._endTime) break;
         now = GetRunTime64();
         if (next > now) (void) Snooze64(next - now);

         const uint64 before = GetRunTime64();
         const int64 r = DoOperation();
         const uint64 took = GetRunTime64() - before;
         _rec._maxIOTime = std::max(_rec._maxIOTime, took);
         _rec._totalIOTime += took;
         _rec._numIOOps++;

         uint64 step;
         if (r < 0) {_rec._numErrors++; step = ONE_SECOND;}
         else
         {
            _rec._totalBytes += r;
            if (r == DISK_TEST_BLOCK_BYTES) _rec._numIOOps++;
                                       else _rec._numShortOps++;
            step = (r > 0) ? ((static_cast<uint64>(r) * ONE_SECOND) / _rec._bytesPerSecond) : ONE_SECOND;
         }
         next += step;
         if (GetRunTime64() >= _rec._endTime) break;
      }
   }

   uint8 _buffer[DISK_TEST_BLOCK_BYTES];
   String _filePath;
};

class DiskReaderThread : public DiskIOThread
{
public:
   DiskReaderThread(uint32 index, uint32 bps, uint32 flags, const String & path) : DiskIOThread(index, bps, flags, path) {/* empty */}
   virtual ~DiskReaderThread() {if (_file) fclose(_file);}

   status_t SetUp()
   {
      const FilePathInfo fpi(_filePath.Cstr());
      if ((fpi.Exists()) && (static_cast<int64>(fpi.GetFileSize()) >= DISK_TEST_READER_FILE_BYTES))
      {
         LogTime(TESSEL_LOG_DEBUG, "Reusing file [%s] for reader thread #%u to read from.\n", _filePath.Cstr(), _rec._index);
      }
      else
      {
         LogTime(TESSEL_LOG_DEBUG, "Creating file [%s] for reader thread #%u to read from, please wait...\n", _filePath.Cstr(), _rec._index);
         FILE * w = fopen(_filePath.Cstr(), "wb");
         if (w == nullptr)
         {
            LogTime(TESSEL_LOG_ERROR, "Couldn't create file [%s]\n", _filePath.Cstr());
            return B_ERROR;
         }
         for (int64 left = DISK_TEST_READER_FILE_BYTES; left > 0; left -= DISK_TEST_BLOCK_BYTES)
         {
            const size_t n = static_cast<size_t>(std::min<int64>(left, DISK_TEST_BLOCK_BYTES));
            if (fwrite(_buffer, 1, n, w) != n)
            {
               LogTime(TESSEL_LOG_ERROR, "Error writing to file [%s] (disk full?)\n", _filePath.Cstr());
               fclose(w);
               return B_ERROR;
            }
         }
         fclose(w);
      }
      _file = fopen(_filePath.Cstr(), "rb");
      if (_file == nullptr)
      {
         LogTime(TESSEL_LOG_ERROR, "Error opening file [%s] for reading!\n", _filePath.Cstr());
         return B_ERROR;
      }
      return B_NO_ERROR;
   }

protected:
   virtual int64 DoOperation()
   {
      if (DISK_TEST_READER_FILE_BYTES - _readPosition < static_cast<int64>(DISK_TEST_BLOCK_BYTES))
      {
         if (fseeko(_file, 0, SEEK_SET) != 0) return -1;
         _readPosition = 0;
      }
      const size_t got = fread(_buffer, 1, DISK_TEST_BLOCK_BYTES, _file);
      _readPosition += got;
      return static_cast<int64>(got);
   }

private:
   FILE * _file = nullptr;
   int64 _readPosition = 0;
};

class DiskWriterThread : public DiskIOThread
{
public:
   DiskWriterThread(uint32 index, uint32 bps, uint32 flags, const String & path) : DiskIOThread(index, bps, flags, path) {/* empty */}
   virtual ~DiskWriterThread()
   {
      if (_file) fclose(_file);
      if (_fd >= 0) close(_fd);
      if ((_file) || (_fd >= 0)) (void) unlink(_filePath.Cstr());
   }

   status_t SetUp()
   {
      (void) unlink(_filePath.Cstr());
      if (_rec._flags & DISK_IO_TEST_FLAG_FD)
      {
         _fd = open(_filePath.Cstr(), O_WRONLY | O_CREAT, 0666);
         if (_fd < 0)
         {
            LogTime(TESSEL_LOG_ERROR, "Couldn't create fd file [%s] to write to!\n", _filePath.Cstr());
            return B_ERROR;
         }
      }
      else
      {
         _file = fopen(_filePath.Cstr(), "wb");
         if (_file == nullptr)
         {
            LogTime(TESSEL_LOG_ERROR, "Couldn't create file [%s] to write to!\n", _filePath.Cstr());
            return B_ERROR;
         }
      }
      return B_NO_ERROR;
   }

   uint32 _numSyncs = 0;

protected:
   virtual int64 DoOperation()
   {
      int64 wrote = -1;
      if (_fd >= 0) wrote = write(_fd, _buffer, DISK_TEST_BLOCK_BYTES);
      if ((wrote < 0) && (_file)) wrote = static_cast<int64>(fwrite(_buffer, 1, DISK_TEST_BLOCK_BYTES, _file));
      if (wrote < 0) return -1;
      _bytesWritten += wrote;

      if (_rec._flags & DISK_IO_TEST_FLAG_ONCE_EVERY)
      {
         const uint64 now = GetRunTime64();
         if ((_lastSyncTime != 0) && (now - _lastSyncTime < ONE_SECOND)) return wrote;
         _lastSyncTime = now;
      }
      if (_rec._flags & DISK_IO_TEST_FLAG_FSYNC)
      {
         if (_file) (void) fflush(_file);
         (void) fsync((_fd >= 0) ? _fd : fileno(_file));
         _numSyncs++;
      }
      if (_rec._flags & DISK_IO_TEST_FLAG_SYNC) {sync(); _numSyncs++;}
      return wrote;
   }

private:
   FILE * _file = nullptr;
   int _fd = -1;
   uint64 _lastSyncTime = 0;
   uint64 _bytesWritten = 0;
};

} // namespace

status_t RunDiskIOTest(const String & folder, int32 numReaders, uint32 readerBytesPerSecond, int32 numWriters, uint32 writerBytesPerSecond, uint64 durationMicros, uint32 flags)
{
   const FilePathInfo fpi(folder.Cstr());
   if ((!fpi.Exists()) || (!fpi.IsDirectory()))
   {
      LogTime(TESSEL_LOG_ERROR, "Directory [%s] does not exist!\n", folder.Cstr());
      return B_ERROR;
   }
   if ((numReaders < 0) || (numWriters < 0)) return B_ERROR;
   if (numReaders + numWriters > 1000)
   {
      LogTime(TESSEL_LOG_ERROR, "That's too many threads, buddy.\n");
      return B_ERROR;
   }

   String dir = folder;
   if (!dir.EndsWith('/')) dir += '/';

   std::vector<std::unique_ptr<DiskReaderThread> > readers;
   std::vector<std::unique_ptr<DiskWriterThread> > writers;
   for (int32 i = 0; i < numReaders; i++)
   {
      char name[64];
      snprintf(name, sizeof(name), "diskiotest_reader_%i.garbage", i + 1);
      readers.emplace_back(new DiskReaderThread(i, readerBytesPerSecond, flags, dir + name));
      if (readers.back()->SetUp().IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "Error setting up Reader thread #%u, aborting!\n", (unsigned) i);
         return B_ERROR;
      }
   }

   status_t ret;
   for (int32 i = 0; i < numWriters; i++)
   {
      char name[64];
      snprintf(name, sizeof(name), "diskiotest_writer_%i.garbage", i + 1);
      writers.emplace_back(new DiskWriterThread(i, writerBytesPerSecond, flags, dir + name));
      if (writers.back()->SetUp().IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "Error setting up Writer thread #%u, aborting!\n", (unsigned) i);
         ret = B_ERROR;
         break;
      }
   }

   if ((ret.IsOK()) && (durationMicros > 0))
   {
      const uint64 now = GetRunTime64();
      for (auto & r : readers) {r->_rec._startTime = now; r->_rec._endTime = now + durationMicros;}
      for (auto & w : writers) {w->_rec._startTime = now; w->_rec._endTime = now + durationMicros;}
      LogTime(TESSEL_LOG_INFO, "Disk I/O test is running... will complete in %s\n", GetHumanReadableTimeIntervalString(durationMicros).Cstr());
      for (auto & r : readers) if (r->StartInternalThread().IsError()) LogTime(TESSEL_LOG_ERROR, "Error starting reader thread #%u!\n", r->_rec._index);
      for (auto & w : writers) if (w->StartInternalThread().IsError()) LogTime(TESSEL_LOG_ERROR, "Error starting writer thread #%u!\n", w->_rec._index);
      for (auto & r : readers) (void) r->WaitForInternalThreadToExit();
      for (auto & w : writers) (void) w->WaitForInternalThreadToExit();
   }

   Log(TESSEL_LOG_INFO, "\n");
   DiskIOThreadRecord avgReader, avgWriter;
   for (auto & r : readers) {r->_rec.LogResults(TESSEL_LOG_DEBUG, "Reader"); avgReader.Merge(r->_rec);}
   avgReader.LogResults(TESSEL_LOG_INFO, "Average Reader");
   Log(TESSEL_LOG_INFO, "\n");
   for (auto & w : writers) {w->_rec.LogResults(TESSEL_LOG_DEBUG, "Writer"); avgWriter.Merge(w->_rec);}
   avgWriter.LogResults(TESSEL_LOG_INFO, "Average Writer");
   Log(TESSEL_LOG_INFO, "\n");
   return ret;
}

} // namespace vexa
