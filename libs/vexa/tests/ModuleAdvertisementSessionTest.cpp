#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "vexa/db/config/KalvexAVBChannel.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/repdb/ModuleAdvertisementSession.h"
#include "vexa/support/ModuleIdentity.h"
#include "PrivateNetwork.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

// Keeps what the session would send and talks over one end of a socket pair.
class RecordingAdSession : public ModuleAdvertisementSession
{
public:
   explicit RecordingAdSession(bool discoveryMode) : ModuleAdvertisementSession(discoveryMode, -1) {/* empty */}
   virtual status_t AddOutgoingMessage(const MessageRef & msg) override {_sent.push_back(msg); return B_NO_ERROR;}
   std::vector<MessageRef> _sent;
protected:
   virtual DataIORef CreateDataIO(const ConstSocketRef & socket) override {return DataIORef(new TCPSocketDataIO(socket, false));}
};

uint32 CountFields(const Message & m)
{
   uint32 n = 0;
   for (MessageFieldNameIterator it(m); it.HasData(); it++) n++;
   return n;
}

MessageRef Notification(uint32 what)
{
   return GetMessageFromPool(what);
}

bool IsSubscription(const MessageRef & m, uint32 what, const std::string & path)
{
   bool v = false;
   return (m.GetObjectPointer()->what == what)&&(m.GetObjectPointer()->FindBool(("SUBSCRIBE:" + path).c_str(), 0, v).IsOK())&&(v);
}

} // anonymous namespace

TEST(ModuleAdvertisementSession, TheRecordDescribesThisModuleAndItsTalkerChannels)
{
   uint8 eightTalkers = 0;
   for (uint32 c = 1; (c < 256)&&(eightTalkers == 0); c++) if (GetModuleNumIOPortsForCardType((uint8) c, 1) == 8) eightTalkers = (uint8) c;
   ASSERT_NE(0, eightTalkers);
   SetLocalModuleType(eightTalkers);
   SetLocalSerialNumber(4321);
   GetLocalAVBTalkChannelNamesForWriting().Clear();
   (void) GetLocalAVBTalkChannelNamesForWriting().AddTail("Vox");
   (void) GetLocalAVBTalkChannelNamesForWriting().AddTail("Band");

   MessageRef plain = ModuleAdvertisementSession::GetLocalModuleAdvertisementMessage(-1, -1);
   ASSERT_NE(nullptr, plain.GetObjectPointer());
   EXPECT_EQ(9u, CountFields(*plain.GetObjectPointer()));
   int32 numTalkers = 0;
   EXPECT_TRUE(plain.GetObjectPointer()->FindInt32("numtchans", 0, numTalkers).IsOK());
   EXPECT_EQ(8, numTalkers);
   MessageRef full = ModuleAdvertisementSession::GetLocalModuleAdvertisementMessage(1, 3);
   EXPECT_EQ(11u, CountFields(*full.GetObjectPointer()));

   RecordingAdSession session(false);
   MessageRef upload = GetMessageFromPool();
   ASSERT_TRUE(session.AddAVBChannelsToMessage(upload).IsOK());
   for (uint32 n = 0; n < 8; n++)
   {
      MessageRef archive;
      ASSERT_TRUE(upload.GetObjectPointer()->FindMessage(String("ads/sinfo/modules/tchans/%1").Arg(n, "%u"), 0, archive).IsOK()) << n;
      KalvexAVBChannel channel;
      ASSERT_TRUE(channel.SetFromArchive(*archive.GetObjectPointer()).IsOK());
      EXPECT_EQ((n == 0) ? "Vox" : ((n == 1) ? "Band" : "???"), std::string(channel.GetName().Cstr())) << n;
   }
   GetLocalAVBTalkChannelNamesForWriting().Clear();
   SetLocalModuleType(0);
}

TEST(ModuleAdvertisementSession, FollowsTheServersSessionRootAndSeniorPeer)
{
   ConstSocketRef mine, theirs;
   ASSERT_TRUE(CreateConnectedSocketPair(mine, theirs, false).IsOK());
   ScriptedServer server;
   Ref<RecordingAdSession> session(new RecordingAdSession(true));
   ASSERT_TRUE(server.AddNewSession(session, mine).IsOK());
   RecordingAdSession & s = *session.GetObjectPointer();

   // Same (empty) root as before: nothing happens.
   MessageRef params = Notification(MODULE_AD_RESULT_PARAMETERS);
   s.MessageReceivedFromGateway(params, nullptr);
   EXPECT_TRUE(s._sent.empty());

   (void) params.GetObjectPointer()->AddInt32("sernum", 12345);
   (void) params.GetObjectPointer()->AddString("!Root", "/hostA/42");
   s.MessageReceivedFromGateway(params, nullptr);
   EXPECT_EQ("sgproj/sinfo/ads/modules/12345/42/modinfo", std::string(s.GetGlobalAdPath().Cstr()));
   ASSERT_EQ(1u, s._sent.size());
   EXPECT_TRUE(IsSubscription(s._sent[0], MODULE_AD_COMMAND_SETPARAMETERS, "sgproj/sinfo/ads/modules/12345/42/modinfo"));

   s.MessageReceivedFromGateway(params, nullptr);   // again the same root
   EXPECT_EQ(1u, s._sent.size());

   MessageRef moved = Notification(MODULE_AD_RESULT_PARAMETERS);
   (void) moved.GetObjectPointer()->AddInt32("sernum", 12345);
   (void) moved.GetObjectPointer()->AddString("!Root", "/hostA/43");
   s.MessageReceivedFromGateway(moved, nullptr);
   ASSERT_EQ(3u, s._sent.size());
   EXPECT_TRUE(IsSubscription(s._sent[1], MODULE_AD_COMMAND_REMOVEPARAMETERS, "sgproj/sinfo/ads/modules/12345/42/modinfo"));
   EXPECT_TRUE(IsSubscription(s._sent[2], MODULE_AD_COMMAND_SETPARAMETERS, "sgproj/sinfo/ads/modules/12345/43/modinfo"));

   // A new senior uploads the advertisement; so does the senior's removal.
   MessageRef senior = Notification(MODULE_AD_RESULT_DATAITEMS);
   (void) senior.GetObjectPointer()->AddMessage("/hostA/kcued/sgproj/sinfo/speerid", GetMessageFromPool(777));
   s.MessageReceivedFromGateway(senior, nullptr);
   EXPECT_EQ(777u, s.GetSeniorPeerID());
   ASSERT_EQ(4u, s._sent.size());
   EXPECT_EQ((uint32) MODULE_AD_COMMAND_SETDATA, s._sent[3].GetObjectPointer()->what);
   MessageRef modinfo;
   EXPECT_TRUE(s._sent[3].GetObjectPointer()->FindMessage("ads/sinfo/modules/modinfo", 0, modinfo).IsOK());

   MessageRef gone = Notification(MODULE_AD_RESULT_DATAITEMS);
   (void) gone.GetObjectPointer()->AddString("!SnRd", "/hostA/kcued/sgproj/sinfo/speerid");
   s.MessageReceivedFromGateway(gone, nullptr);
   EXPECT_EQ(0u, s.GetSeniorPeerID());
   EXPECT_EQ(5u, s._sent.size());

   // Losing the global copy schedules a resend; seeing it again cancels it.
   MessageRef adGone = Notification(MODULE_AD_RESULT_DATAITEMS);
   (void) adGone.GetObjectPointer()->AddString("!SnRd", "/hostB/kcued/sgproj/sinfo/ads/modules/12345/43/modinfo");
   s.MessageReceivedFromGateway(adGone, nullptr);
   EXPECT_NE(TIME_FOREVER, s.GetResendTime());
   MessageRef adBack = Notification(MODULE_AD_RESULT_DATAITEMS);
   (void) adBack.GetObjectPointer()->AddMessage("/hostB/kcued/sgproj/sinfo/ads/modules/12345/43/modinfo", GetMessageFromPool());
   s.MessageReceivedFromGateway(adBack, nullptr);
   EXPECT_EQ(TIME_FOREVER, s.GetResendTime());

   // Reboot requests mean nothing to a discovery-mode session.
   LogCapture log;
   s.MessageReceivedFromGateway(Notification(MODULE_AD_COMMAND_REBOOT), nullptr);
   EXPECT_FALSE(log.Contains("REBOOT"));
   server.Cleanup();
}

// A reboot that will not happen is reported as such, never as a reboot.
TEST(ModuleAdvertisementSession, ARebootThatCannotBeCarriedOutSaysSo)
{
   const int result = RunInPrivateNetwork({"ip link set lo up"}, []() -> int {
      SetLocalSerialNumber(4321);
      RecordingAdSession local(false);

      SetLocalSystemType(SYSTEM_TYPE_ACTUAL);
      {
         LogCapture log;
         local.MessageReceivedFromGateway(GetMessageFromPool(MODULE_AD_COMMAND_REBOOT), nullptr);
         if (log.Contains("REBOOTING MODULE BY REQUEST!")) return 1;
         if (!log.Contains("the module keeps running")) return 2;
      }

      SetLocalSystemType(SYSTEM_TYPE_VIRTUAL);   // no simulator listens in this namespace
      {
         LogCapture log;
         local.MessageReceivedFromGateway(GetMessageFromPool(MODULE_AD_COMMAND_REBOOT), nullptr);
         if (log.Contains("REBOOTING MODULE BY REQUEST!")) return 3;
         if (!log.Contains("Could not connect to VirtualKalvex, virtual reboot of module 00004321 failed.")) return 4;
      }

      LogCapture log;
      local.MessageReceivedFromGateway(GetMessageFromPool(0x1234), nullptr);
      return log.Contains("Unknown Message type 4660 sent to ModuleAdvertisementSession.") ? 0 : 5;
   });
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
