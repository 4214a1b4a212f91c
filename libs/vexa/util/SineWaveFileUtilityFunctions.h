#ifndef VEXA_UTIL_SINEWAVEFILEUTILITYFUNCTIONS_H
#define VEXA_UTIL_SINEWAVEFILEUTILITYFUNCTIONS_H

#include <cstdio>

#include "tessel/util/String.h"

namespace vexa {

// Writes (seconds) of a pure sine tone of (frequencyHz) on every one of
// (numChannels) channels: 32-bit float WAV, or RF64 when (wav64) is set.
tessel::status_t WriteSineWaveFile(const char * path, tessel::uint32 seconds, tessel::uint8 numChannels, float frequencyHz, tessel::uint32 sampleRate, bool inverted, bool wav64);

// Reads a sound file back and reports jumps between neighbouring samples
// bigger than (threshold) (counted into (optDiscontinuityCount)), silent
// channels, and the tone frequency of each channel (into (optFrequencies), one
// float per channel); (optPeakCsv) receives channel 0's peaks as "frame,dB"
// lines. Reads from (startFrame), at most (maxFrames) frames (0xFFFFFFFF: no
// limit). Returns the channel count, or -1 on failure or a truncated read.
tessel::int32 ReadSineWaveFile(const char * path, tessel::uint32 * optDiscontinuityCount, float threshold, float * optFrequencies, tessel::uint32 startFrame, tessel::uint32 maxFrames, bool quiet, FILE * optPeakCsv);

// Test flags of RunDiskIOTest().
enum {
   DISK_IO_TEST_FLAG_FD         = 0x01,   // writers use a raw descriptor instead of a stdio stream
   DISK_IO_TEST_FLAG_ODIRECT    = 0x02,   // accepted, no effect
   DISK_IO_TEST_FLAG_FADVISE    = 0x04,   // accepted, no effect
   DISK_IO_TEST_FLAG_FDATASYNC  = 0x08,   // accepted, no effect
   DISK_IO_TEST_FLAG_FSYNC      = 0x10,   // writers fsync after a write
   DISK_IO_TEST_FLAG_SYNC       = 0x20,   // writers call sync after a write
   DISK_IO_TEST_FLAG_ONCE_EVERY = 0x40    // those syncs at most once a second per writer
};

// Runs paced reader and writer threads against files in (folder) for
// (durationMicros) and logs their throughput and latency.
tessel::status_t RunDiskIOTest(const tessel::String & folder, tessel::int32 numReaders, tessel::uint32 readerBytesPerSecond, tessel::int32 numWriters, tessel::uint32 writerBytesPerSecond, tessel::uint64 durationMicros, tessel::uint32 flags);

} // namespace vexa

#endif
