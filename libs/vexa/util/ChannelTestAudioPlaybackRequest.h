#ifndef VEXA_UTIL_CHANNELTESTAUDIOPLAYBACKREQUEST_H
#define VEXA_UTIL_CHANNELTESTAUDIOPLAYBACKREQUEST_H

#include "tessel/message/Message.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"
#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa {

// Turns a bare test-audio file name into a playable path and tells its length.
class ITestAudioFileInfoProvider
{
public:
   virtual ~ITestAudioFileInfoProvider() {/* empty */}

   // The file's length in sample frames, negative when it cannot be used; on
   // success (filePath) may be replaced by the file's full path.
   virtual tessel::int64 GetAudioFileInfo(tessel::String & filePath) const = 0;
};

// One channel test: the channel, the test signal, the files to play for it
// in order and their total length. Sent archived between peers.
class ChannelTestAudioPlaybackRequest : public tessel::RefCountable
{
public:
   enum {
      CHANNEL_TEST_SPOKEN_NUMBER = 0,
      CHANNEL_TEST_SPOKEN_NUMBER_AND_PINK,
      CHANNEL_TEST_PINK_8_SECONDS,
      CHANNEL_TEST_LOG_SWEEP,
      CHANNEL_TEST_PINK_PULSE,
      NUM_CHANNEL_TEST_AUDIO_TYPES
   };

   static const tessel::int16 UNKNOWN_CATEGORY = static_cast<tessel::int16>(0x8003);

   ChannelTestAudioPlaybackRequest() : _category(UNKNOWN_CATEGORY), _index(-1), _audioType(0), _totalAudioLengthFrames(0) {/* empty */}

   // Adds the files of the test signal (logs an unknown type and adds none).
   ChannelTestAudioPlaybackRequest(const ITestAudioFileInfoProvider & provider, tessel::int16 category, tessel::int16 index, tessel::uint32 audioType);
   virtual ~ChannelTestAudioPlaybackRequest() {/* empty */}

   // The spoken channel number: one "digit_%c.wav" per digit of index + 1.
   void AddSpeechFiles(const ITestAudioFileInfoProvider & provider);

   // Adds (fileName) as the provider resolves it; a file it cannot use is left out.
   void AddFile(const ITestAudioFileInfoProvider & provider, const tessel::String & fileName);

   tessel::status_t SaveToArchive(tessel::Message & archive) const;
   tessel::status_t SetFromArchive(const tessel::Message & archive);
   void PrintToStream() const;

   ControlPointAddress GetLocation() const {return ControlPointAddress(_category, _index);}
   tessel::int16 GetCategory() const {return _category;}
   tessel::int16 GetIndex() const {return _index;}
   tessel::uint32 GetAudioType() const {return _audioType;}
   const tessel::Queue<tessel::String> & GetFilePaths() const {return _filePaths;}
   tessel::uint64 GetTotalAudioLengthFrames() const {return _totalAudioLengthFrames;}

private:
   tessel::int16 _category;
   tessel::int16 _index;
   tessel::uint32 _audioType;
   tessel::Queue<tessel::String> _filePaths;
   tessel::uint64 _totalAudioLengthFrames;
};

typedef tessel::Ref<ChannelTestAudioPlaybackRequest> ChannelTestAudioPlaybackRequestRef;

// What-code of the archive: 'tapr'.
enum {CHANNEL_TEST_AUDIO_PLAYBACK_REQUEST_TYPE_CODE = 0x74617072};

} // namespace vexa

#endif
