#include "vexa/util/ChannelTestAudioPlaybackRequest.h"

#include <cstdio>

#include "tessel/syslog/SysLog.h"

using namespace tessel;

namespace vexa {

ChannelTestAudioPlaybackRequest :: ChannelTestAudioPlaybackRequest(const ITestAudioFileInfoProvider & provider, int16 category, int16 index, uint32 audioType)
   : _category(category)
   , _index(index)
   , _audioType(audioType)
   , _totalAudioLengthFrames(0)
{
   switch(_audioType)
   {
      case CHANNEL_TEST_SPOKEN_NUMBER:          AddSpeechFiles(provider);                                  break;
      case CHANNEL_TEST_SPOKEN_NUMBER_AND_PINK: AddSpeechFiles(provider); AddFile(provider, "pink_1_second.wav"); break;
      case CHANNEL_TEST_PINK_8_SECONDS:         AddFile(provider, "pink_8_seconds.wav");                   break;
      case CHANNEL_TEST_LOG_SWEEP:              AddFile(provider, "log_sweep.wav");                        break;
      case CHANNEL_TEST_PINK_PULSE:             AddFile(provider, "pink_pulse.wav");                       break;
      default: LogTime(TESSEL_LOG_ERROR, "ChannelTestAudioPlaybackRequest:  Unknown _audioType %u!\n", _audioType); break;
   }
}

void ChannelTestAudioPlaybackRequest :: AddSpeechFiles(const ITestAudioFileInfoProvider & provider)
{
   char number[16];
   snprintf(number, sizeof(number), "%i", static_cast<int>(_index) + 1);
   for (const char * p = number; *p; p++)
   {
      char name[32];
      snprintf(name, sizeof(name), "digit_%c.wav", *p);
      AddFile(provider, name);
   }
}

void ChannelTestAudioPlaybackRequest :: AddFile(const ITestAudioFileInfoProvider & provider, const String & fileName)
{
   String path = fileName;
   const int64 length = provider.GetAudioFileInfo(path);
   if ((length >= 0) && (_filePaths.AddTail(path) != nullptr)) _totalAudioLengthFrames += static_cast<uint64>(length);
}

status_t ChannelTestAudioPlaybackRequest :: SaveToArchive(Message & archive) const
{
   archive.what = CHANNEL_TEST_AUDIO_PLAYBACK_REQUEST_TYPE_CODE;
   for (uint32 i = 0; i < _filePaths.GetNumItems(); i++) if (archive.AddString("pth", _filePaths[i]).IsError()) return B_ERROR;

   if (_category != UNKNOWN_CATEGORY) TRETURN_ON_ERROR(archive.AddInt16("cat", _category));
   if (_index != -1) TRETURN_ON_ERROR(archive.AddInt16("idx", _index));
   if (_audioType != 0) TRETURN_ON_ERROR(archive.AddInt32("typ", static_cast<int32>(_audioType)));
   if (_totalAudioLengthFrames != 0) TRETURN_ON_ERROR(archive.AddInt64("len", static_cast<int64>(_totalAudioLengthFrames)));
   return B_NO_ERROR;
}

status_t ChannelTestAudioPlaybackRequest :: SetFromArchive(const Message & archive)
{
   if (archive.what != CHANNEL_TEST_AUDIO_PLAYBACK_REQUEST_TYPE_CODE) return B_ERROR;

   int16 category = UNKNOWN_CATEGORY, index = -1;
   int32 type = 0;
   int64 length = 0;
   (void) archive.FindInt16("cat", 0, category);
   (void) archive.FindInt16("idx", 0, index);
   (void) archive.FindInt32("typ", 0, type);
   (void) archive.FindInt64("len", 0, length);
   _category = category;
   _index = index;
   _audioType = static_cast<uint32>(type);
   _totalAudioLengthFrames = static_cast<uint64>(length);

   _filePaths.Clear();
   const String * s;
   for (uint32 i = 0; archive.FindString("pth", i, &s).IsOK(); i++) (void) _filePaths.AddTail(*s);
   return B_NO_ERROR;
}

void ChannelTestAudioPlaybackRequest :: PrintToStream() const
{
   printf("ChannelTestAudioPlaybackRequest %p:  Location=[%s], _audioType=%u, %u files, _totalAudioLengthFrames=%llu\n", static_cast<const void *>(this), GetLocation().ToString(true).Cstr(), _audioType, _filePaths.GetNumItems(), static_cast<unsigned long long>(_totalAudioLengthFrames));
   for (uint32 i = 0; i < _filePaths.GetNumItems(); i++) printf("   FilePath #%u is [%s]\n", i, _filePaths[i].Cstr());
}

} // namespace vexa
