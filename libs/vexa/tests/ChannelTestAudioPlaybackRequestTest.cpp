#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "vexa/util/ChannelTestAudioPlaybackRequest.h"

using namespace tessel;
using namespace vexa;

namespace {

// Every file is 48000 frames long and lives in "/audio/", except the unusable ones.
class Provider : public ITestAudioFileInfoProvider
{
public:
   virtual int64 GetAudioFileInfo(String & path) const
   {
      if (_unusable.count(path.Cstr())) return -1;
      path = String("/audio/") + path;
      return 48000;
   }
   std::set<std::string> _unusable;
};

std::vector<std::string> Files(const ChannelTestAudioPlaybackRequest & r)
{
   std::vector<std::string> v;
   for (uint32 i = 0; i < r.GetFilePaths().GetNumItems(); i++) v.push_back(r.GetFilePaths()[i].Cstr());
   return v;
}

} // namespace

TEST(ChannelTestAudioPlaybackRequest, TestSignalsChooseTheirFiles)
{
   struct Case {int16 index; uint32 type; std::vector<std::string> files;};
   const Case cases[] = {
      {0,  0, {"/audio/digit_1.wav"}},
      {9,  0, {"/audio/digit_1.wav", "/audio/digit_0.wav"}},
      {11, 1, {"/audio/digit_1.wav", "/audio/digit_2.wav", "/audio/pink_1_second.wav"}},
      {3,  2, {"/audio/pink_8_seconds.wav"}},
      {3,  3, {"/audio/log_sweep.wav"}},
      {3,  4, {"/audio/pink_pulse.wav"}},
   };
   Provider p;
   for (const Case & c : cases)
   {
      ChannelTestAudioPlaybackRequest r(p, 0x10, c.index, c.type);
      EXPECT_EQ(Files(r), c.files) << c.index << "/" << c.type;
      EXPECT_EQ(r.GetTotalAudioLengthFrames(), 48000u * c.files.size());
   }

   vexa_test::LogCapture log;
   ChannelTestAudioPlaybackRequest unknown(p, 0x10, 0, 5);
   EXPECT_TRUE(Files(unknown).empty());
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "ChannelTestAudioPlaybackRequest:  Unknown _audioType 5!");

   p._unusable.insert("digit_2.wav");
   ChannelTestAudioPlaybackRequest partial(p, 0x10, 11, 1);
   EXPECT_EQ(Files(partial), (std::vector<std::string>{"/audio/digit_1.wav", "/audio/pink_1_second.wav"}));
   EXPECT_EQ(partial.GetTotalAudioLengthFrames(), 96000u);
}

TEST(ChannelTestAudioPlaybackRequest, ArchiveRoundTripAndDefaults)
{
   Provider p;
   ChannelTestAudioPlaybackRequest r(p, 0x10, 11, 1);
   Message m;
   ASSERT_EQ(r.SaveToArchive(m), B_NO_ERROR);
   EXPECT_EQ(m.what, 0x74617072u);
   ChannelTestAudioPlaybackRequest back;
   ASSERT_EQ(back.SetFromArchive(m), B_NO_ERROR);
   EXPECT_EQ(back.GetCategory(), 0x10);
   EXPECT_EQ(back.GetIndex(), 11);
   EXPECT_EQ(back.GetAudioType(), 1u);
   EXPECT_EQ(Files(back), Files(r));
   EXPECT_EQ(back.GetTotalAudioLengthFrames(), 3u * 48000u);

   // Defaults are not written and come back as defaults.
   ChannelTestAudioPlaybackRequest empty;
   Message e;
   ASSERT_EQ(empty.SaveToArchive(e), B_NO_ERROR);
   EXPECT_EQ(e.GetNumNames(), 0u);
   ASSERT_EQ(back.SetFromArchive(e), B_NO_ERROR);
   EXPECT_EQ(back.GetCategory(), static_cast<int16>(0x8003));
   EXPECT_EQ(back.GetIndex(), -1);
   EXPECT_TRUE(Files(back).empty());

   Message other(0x1234);
   EXPECT_EQ(r.SetFromArchive(other), B_ERROR);
   EXPECT_EQ(r.GetIndex(), 11);   // refused: nothing changed
}
