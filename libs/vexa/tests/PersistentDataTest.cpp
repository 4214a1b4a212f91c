#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "tessel/dataio/TCPSocketDataIO.h"
#include "tessel/iogateway/MessageIOGateway.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "tessel/tests/GatewayTestSupport.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PersistentData.h"
#include "SettingsHomeTest.h"

using namespace tessel;
using namespace vexa;

namespace {

MessageRef Record(const char * text)
{
   MessageRef m = GetMessageFromPool(0x1234);
   (void) m->AddString("text", text);
   return m;
}

// A stand-in for the simulator's front end: answers flash requests on the
// IPv6 loopback address from its own store, one connection at a time.
class FlashSimulator
{
public:
   explicit FlashSimulator(bool answer = true) : _answer(answer)
   {
      _listener = CreateAcceptingSocket(0, 5, &_port, loopbackAddressIPv6);
      _thread = std::thread([this]() {Run();});
   }

   ~FlashSimulator() {_stop = true; _thread.join();}

   uint16 GetPort() const {return _port;}

   Message GetStore() {std::lock_guard<std::mutex> g(_lock); return _store;}

private:
   class Answerer : public AbstractGatewayMessageReceiver
   {
   public:
      Answerer(FlashSimulator & sim, MessageIOGateway & gw) : _sim(sim), _gw(gw) {}
      virtual void MessageReceivedFromGateway(const MessageRef & msg, void *) override
      {
         if (_sim._answer == false) return;
         std::lock_guard<std::mutex> g(_sim._lock);
         MessageRef reply = HandleVirtualKalvexFlashRequest(msg, _sim._store);
         if (reply.GetObjectPointer()) (void) _gw.AddOutgoingMessage(reply);
      }
      FlashSimulator & _sim;
      MessageIOGateway & _gw;
   };

   void Run() {tessel_test::ServeConnectionsUntil(_listener, _stop, [this](MessageIOGateway & gw) {return Answerer(*this, gw);});}

   const bool _answer;
   std::atomic<bool> _stop{false};
   uint16 _port = 0;
   ConstSocketRef _listener;
   std::thread _thread;
   std::mutex _lock;
   Message _store;
};

class PersistentData : public SettingsHomeTest
{
protected:
   void SetUp() override
   {
      SettingsHomeTest::SetUp();
      _oldType = GetLocalSystemType();
      _oldSerial = GetLocalSerialNumber();
      _oldModuleType = GetLocalModuleType();
   }

   void TearDown() override
   {
      SetLocalSystemType(_oldType);
      SetLocalSerialNumber(_oldSerial);
      SetLocalModuleType(_oldModuleType);
      SetHostedFlashEnabled(false);
      SetVirtualKalvexFlashPort(VIRTUAL_KALVEX_FLASH_PORT);
      SetFlashRequestTimeout(10 * 1000000);
      SettingsHomeTest::TearDown();
   }

   uint32 _oldType = 0, _oldSerial = 0, _oldModuleType = 0;
};

} // anonymous namespace

TEST_F(PersistentData, LocalRecordsAreSavedLoadedAndDeleted)
{
   MakeSettingsFolder();
   EXPECT_EQ(nullptr, LoadPersistentLocalData("names", 0, 0).GetObjectPointer());

   ASSERT_TRUE(SavePersistentLocalData("rec", Record("one"), false, 0, 0).IsOK());
   MessageRef got = LoadPersistentLocalData("rec", 0, 0);
   ASSERT_NE(nullptr, got.GetObjectPointer());
   EXPECT_TRUE(*got == *Record("one"));

   // A record in a sub-folder makes the folder.
   ASSERT_TRUE(SavePersistentLocalData("sub/rec", Record("deep"), false, 0, 0).IsOK());
   EXPECT_TRUE(std::filesystem::is_directory((SettingsPath() + "sub").Cstr()));

   // A null record deletes; deleting what is not there succeeds too.
   ASSERT_TRUE(SavePersistentLocalData("rec", MessageRef(), false, 0, 0).IsOK());
   EXPECT_FALSE(std::filesystem::exists((SettingsPath() + "rec").Cstr()));
   EXPECT_TRUE(SavePersistentLocalData("rec", MessageRef(), false, 0, 0).IsOK());

   WriteSettingsText("broken", "not a message");
   EXPECT_EQ(nullptr, LoadPersistentLocalData("broken", 0, 0).GetObjectPointer());
}

TEST_F(PersistentData, AnUnchangedRecordIsNotRewritten)
{
   MakeSettingsFolder();
   ASSERT_TRUE(SavePersistentLocalData("rec", Record("same"), true, 0, 0).IsOK());
   const String path = SettingsPath() + "rec";
   struct utimbuf old = {1000000000, 1000000000};
   ASSERT_EQ(0, utime(path.Cstr(), &old));

   ASSERT_TRUE(SavePersistentLocalData("rec", Record("same"), true, 0, 0).IsOK());
   struct stat st;
   ASSERT_EQ(0, stat(path.Cstr(), &st));
   EXPECT_EQ(1000000000, st.st_mtime);

   ASSERT_TRUE(SavePersistentLocalData("rec", Record("changed"), true, 0, 0).IsOK());
   ASSERT_EQ(0, stat(path.Cstr(), &st));
   EXPECT_NE(1000000000, st.st_mtime);
}

TEST_F(PersistentData, RecordNamesCannotLeaveTheSettingsFolder)
{
   MakeSettingsFolder();
   const char * names[] = {"", "../escaped", "/tmp/escaped", "a/../../escaped", "folder/"};
   for (const char * n : names)
   {
      EXPECT_TRUE(SavePersistentLocalData(n, Record("x"), false, 0, 0).IsError()) << n;
      EXPECT_EQ(nullptr, LoadPersistentLocalData(n, 0, 0).GetObjectPointer()) << n;
   }
   EXPECT_FALSE(std::filesystem::exists((_home + "/escaped").Cstr()));
}

TEST_F(PersistentData, SimulatedModulesUseTheSimulatorAndSerialZeroStaysLocal)
{
   MakeSettingsFolder();
   FlashSimulator sim;
   SetVirtualKalvexFlashPort(sim.GetPort());
   SetLocalSystemType(SYSTEM_TYPE_VIRTUAL);

   ASSERT_TRUE(SavePersistentLocalData("names", Record("virtual"), false, 12345, 1793).IsOK());
   EXPECT_FALSE(std::filesystem::exists((SettingsPath() + "names").Cstr()));
   MessageRef moduleRecords;
   ASSERT_TRUE(sim.GetStore().FindMessage("00012345_1793", 0, moduleRecords).IsOK());
   MessageRef stored;
   ASSERT_TRUE(moduleRecords->FindMessage("names", 0, stored).IsOK());
   EXPECT_TRUE(*stored == *Record("virtual"));

   MessageRef got = LoadPersistentLocalData("names", 12345, 1793);
   ASSERT_NE(nullptr, got.GetObjectPointer());
   EXPECT_TRUE(*got == *Record("virtual"));
   EXPECT_EQ(nullptr, LoadPersistentLocalData("names", 12345, 1).GetObjectPointer());
   EXPECT_TRUE(SavePersistentLocalData("names", MessageRef(), false, 12345, 1793).IsError());

   // Serial number 0 without hosted flash: the local file, whatever the system type.
   ASSERT_TRUE(SavePersistentLocalData("names", Record("local"), false, 0, 0).IsOK());
   EXPECT_TRUE(std::filesystem::exists((SettingsPath() + "names").Cstr()));

   // Hosted flash: serial 0 stands for this process's own identity.
   SetHostedFlashEnabled(true);
   SetLocalSerialNumber(777);
   SetLocalModuleType(0x20202);
   ASSERT_TRUE(SavePersistentLocalData("names", Record("hosted"), false, 0, 0).IsOK());
   EXPECT_TRUE(sim.GetStore().FindMessage("00000777_131586", 0, moduleRecords).IsOK());
}

// A flash request used to wait for its reply without any limit: a simulator
// that accepted the connection but never answered hung the daemon for good.
TEST_F(PersistentData, AnUnansweredFlashRequestGivesUp)
{
   FlashSimulator silent(false);
   SetVirtualKalvexFlashPort(silent.GetPort());
   SetFlashRequestTimeout(300000);
   SetHostedFlashEnabled(true);

   const uint64 start = GetRunTime64();
   EXPECT_TRUE(SavePersistentLocalData("names", Record("x"), false, 1, 1).IsError());
   EXPECT_EQ(nullptr, LoadPersistentLocalData("names", 1, 1).GetObjectPointer());
   EXPECT_LT(GetRunTime64() - start, (uint64) 20000000);
}

TEST(FlashRequests, TheSimulatorAnswersEachKind)
{
   Message store;
   auto request = [](uint32 what, bool withData) {
      MessageRef r = GetMessageFromPool(what);
      (void) r->AddInt32("fsn", 42);
      (void) r->AddInt32("mtp", 1793);
      (void) r->AddString("key", "names");
      if (withData) (void) r->AddMessage("dat", Record("stored"));
      return r;
   };

   MessageRef reply = HandleVirtualKalvexFlashRequest(request(FLASH_REQUEST_LOAD, false), store);
   EXPECT_EQ((uint32) FLASH_REPLY_FAILED, reply->what);
   EXPECT_TRUE(reply->GetMessageField("req", B_ANY_TYPE) != nullptr);
   EXPECT_FALSE(reply->GetMessageField("dat", B_ANY_TYPE) != nullptr);

   // A save without data creates the module's message but fails.
   reply = HandleVirtualKalvexFlashRequest(request(FLASH_REQUEST_SAVE, false), store);
   EXPECT_EQ((uint32) FLASH_REPLY_FAILED, reply->what);
   EXPECT_TRUE(store.GetMessageField("00000042_1793", B_ANY_TYPE) != nullptr);

   reply = HandleVirtualKalvexFlashRequest(request(FLASH_REQUEST_SAVE, true), store);
   EXPECT_EQ((uint32) FLASH_REPLY_OK, reply->what);
   MessageRef echoed;
   ASSERT_TRUE(reply->FindMessage("req", 0, echoed).IsOK());
   EXPECT_FALSE(echoed->GetMessageField("dat", B_ANY_TYPE) != nullptr);

   reply = HandleVirtualKalvexFlashRequest(request(FLASH_REQUEST_LOAD, false), store);
   EXPECT_EQ((uint32) FLASH_REPLY_OK, reply->what);
   MessageRef dat;
   ASSERT_TRUE(reply->FindMessage("dat", 0, dat).IsOK());
   EXPECT_TRUE(*dat == *Record("stored"));

   MessageRef ping = GetMessageFromPool(MESSAGE_STREAM_PING_WHAT);
   EXPECT_EQ((uint32) MESSAGE_STREAM_PONG_WHAT, HandleVirtualKalvexFlashRequest(ping, store)->what);

   MessageRef incomplete = GetMessageFromPool(FLASH_REQUEST_LOAD);
   (void) incomplete->AddInt32("fsn", 42);
   EXPECT_EQ((uint32) FLASH_REPLY_FAILED, HandleVirtualKalvexFlashRequest(incomplete, store)->what);
   EXPECT_EQ((uint32) FLASH_REPLY_FAILED, HandleVirtualKalvexFlashRequest(request(0x12345678, true), store)->what);
}

TEST_F(PersistentData, ModuleSettingsRoundTrip)
{
   MakeSettingsFolder();
   Queue<String> channels;
   (void) channels.AddTail("Stage-L");
   (void) channels.AddTail("Stage-R");
   ASSERT_TRUE(SavePersistentModuleSettings("Hall", "FOH", 2, channels, 0, 0).IsOK());

   String system, module;
   uint32 mode = 0;
   Queue<String> got;
   ASSERT_TRUE(LoadPersistentModuleSettings(system, module, mode, got, 0, 0).IsOK());
   EXPECT_STREQ("Hall", system.Cstr());
   EXPECT_STREQ("FOH", module.Cstr());
   EXPECT_EQ(2u, mode);
   ASSERT_EQ(2u, got.GetNumItems());
   EXPECT_STREQ("Stage-R", got[1].Cstr());

   ASSERT_TRUE(SavePersistentModuleSettings("Hall", "FOH", 1, Queue<String>(), 0, 0).IsOK());
   got.Clear();
   ASSERT_TRUE(LoadPersistentModuleSettings(system, module, mode, got, 0, 0).IsOK());
   EXPECT_EQ(0u, got.GetNumItems());
   EXPECT_EQ(1u, mode);

   ASSERT_TRUE(SavePersistentLocalData("names", MessageRef(), false, 0, 0).IsOK());
   EXPECT_TRUE(LoadPersistentModuleSettings(system, module, mode, got, 0, 0).IsError());
}
