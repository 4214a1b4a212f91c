#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/CommandSubcueData.h"
#include "vexa/db/SubcueDataFactory.h"
#include "vexa/db/TapeloftDeckData.h"

using namespace tessel;
using namespace vexa;

namespace {

SubcueDataRef FilledCommands()
{
   CommandSubcueDataRef d(new CommandSubcueData);
   for (int i=0; i<20; i++)
   {
      CommandEntryRef e(new CommandEntry);
      e->_type = "OSC";
      e->_command = "Send a fairly long command name so the archive compresses well";
      e->_waitTime = static_cast<uint32>(100*i);
      (void) d->_entries.AddTail(e);
   }
   return d;
}

SubcueDataRef FilledDeck()
{
   TapeloftDeckDataRef d(new TapeloftDeckData);
   d->_onCompleteCommand = "recall cue 3";
   (void) d->_units.AddRange(IndexRange(2));
   TapeloftDeckEntryRef e(new TapeloftDeckEntry);
   e->SetFileName("Drive1/music.wav");
   (void) e->GetPlayChannels().AddTail(4);
   TapeloftGainEnvelopeListRef list(new TapeloftGainEnvelopeList);
   (void) list->FromString("[-6dB@0, -10dB@L+0]", 2, 1);
   e->SetGainEnvelopes(list);
   (void) d->_entries.Put(1, e);
   return d;
}

} // namespace

TEST(SubcueDataFactory, TypeCodesGiveTheirClasses)
{
   for (uint32 type : {1u, 3u})
   {
      SubcueDataRef d = InstantiateSubcueData(type);
      ASSERT_TRUE(d.GetObjectPointer() != nullptr) << type;
      EXPECT_EQ(d->GetSubcueType(), type);
   }
   for (uint32 type : {2u, 4u, 0xFFFFFFFFu}) EXPECT_TRUE(InstantiateSubcueData(type).GetObjectPointer() == nullptr) << type;
}

TEST(SubcueDataFactory, EveryKindRoundTripsPlainAndCompressed)
{
   for (const SubcueDataRef & original : {FilledCommands(), FilledDeck()})
   {
      MessageRef archive = GetMessageFromPool();
      ASSERT_TRUE(original->SaveToArchive(*archive.GetObjectPointer()).IsOK());
      MessageRef packed = DeflateMessage(archive, 6, true);
      ASSERT_EQ(packed->GetNumValuesInName("_zlib"), 1u);
      for (const MessageRef & m : {archive, packed})
      {
         SubcueDataRef back = InstantiateSubcueData(m, false);
         ASSERT_TRUE(back.GetObjectPointer() != nullptr);
         EXPECT_EQ(back->GetSubcueType(), original->GetSubcueType());
         EXPECT_EQ(back->CalculateChecksum(), original->CalculateChecksum());
         EXPECT_STREQ(back->ToString().Cstr(), original->ToString().Cstr());
      }
   }
}

TEST(SubcueDataFactory, FailuresGiveNoObject)
{
   status_t st;
   EXPECT_TRUE(InstantiateSubcueData(MessageRef(), false, &st).GetObjectPointer() == nullptr);
   EXPECT_TRUE(st.IsError());
   EXPECT_TRUE(InstantiateSubcueData(GetMessageFromPool(2), false).GetObjectPointer() == nullptr);

   SubcueDataRef empty = InstantiateSubcueData(GetMessageFromPool(1), false);
   ASSERT_TRUE(empty.GetObjectPointer() != nullptr);
   EXPECT_EQ(empty->CalculateChecksum(), 0u);

   // A carrier whose bytes are damaged must not turn into an empty subcue that could be saved over the real one.
   MessageRef archive = GetMessageFromPool();
   ASSERT_TRUE(FilledCommands()->SaveToArchive(*archive.GetObjectPointer()).IsOK());
   MessageRef packed = DeflateMessage(archive, 6, true);
   const uint8 junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
   MessageRef broken = GetMessageFromPool(packed->what);
   ASSERT_TRUE(broken->AddFlat("_zlib", GetByteBufferFromPool(sizeof(junk), junk)).IsOK());
   st = B_NO_ERROR;
   EXPECT_TRUE(InstantiateSubcueData(broken, false, &st).GetObjectPointer() == nullptr);
   EXPECT_TRUE(st.IsError());
}
