#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessel/syslog/SysLog.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "vexa/db/VexaLogEntry.h"
#include "vexa/support/LogUploadSession.h"

using namespace tessel;
using namespace vexa;

namespace {

// Uploads only the test's own lines ("t:" or "!!t:"), so that whatever the
// server logs meanwhile stays out of the checks.
class TestUploadSession : public LogUploadSession
{
public:
   TestUploadSession() : LogUploadSession("uploadtest") {/* empty */}

   virtual bool FilterLogEntryBeforePosting(VexaLogEntry & e) override
   {
      const String & t = e.GetName();
      return (t.StartsWith("t:")) || (t.StartsWith("!!t:")) || (t == "!!");
   }
};

void Feed(LogUploadSession & s, int level, const char * text)
{
   s.LogLine(LogCallbackArgs(0, level, __FILE__, "Feed", __LINE__, text, nullptr));
}

// The texts of the entries appended by (msgs), in order.
std::vector<std::string> UploadedTexts(const std::vector<MessageRef> & msgs)
{
   std::vector<std::string> texts;
   for (const MessageRef & m : msgs)
   {
      EXPECT_EQ(m->what, 0x43756543u);
      String node;
      EXPECT_TRUE(m->FindString("!SnKy", 0, node).IsOK());
      EXPECT_STREQ(node.Cstr(), "log");
      MessageRef entryMsg;
      for (uint32 i = 0; m->FindMessage("append", i, entryMsg).IsOK(); i++)
      {
         VexaLogEntry e;
         EXPECT_TRUE(e.SetFromArchive(*entryMsg).IsOK());
         EXPECT_STREQ(e.GetSourceName().Cstr(), "uploadtest");
         texts.push_back(e.GetName().Cstr());
      }
   }
   return texts;
}

bool Contains(const std::vector<std::string> & v, const std::string & s) {for (const auto & x : v) if (x == s) return true; return false;}

// Connects (upload) to a collecting peer, runs (whileConnected) once the
// link is up, and returns what the peer received once (done) says so.
std::vector<MessageRef> RunUpload(TestUploadSession * upload, std::function<void()> whileConnected, std::function<bool(const std::vector<std::string> &)> done)
{
   ScriptedServer server;
   Ref<TestSessionFactory<RecordingSession> > factory(new TestSessionFactory<RecordingSession>);
   uint16 port = 0;
   EXPECT_TRUE(server.PutAcceptFactory(0, factory, TestLoopback(), &port).IsOK());

   server.AddStage([&]() {EXPECT_TRUE(server.AddNewConnectSession(AbstractReflectSessionRef(upload), IPAddressAndPort(TestLoopback(), port), upload->GetAutoReconnectDelay()).IsOK()); return true;});
   server.AddStage([&]() {if ((!upload->IsConnected()) || (factory->_made.empty())) return false; whileConnected(); return true;});
   server.AddStage([&]() {return (!factory->_made.empty()) && (done(UploadedTexts(factory->_made[0]->_received)));});
   EXPECT_TRUE(server.Run(20 * 1000000ULL, 10000).IsOK());
   EXPECT_FALSE(server.TimedOut());
   std::vector<MessageRef> ret = factory->_made.empty() ? std::vector<MessageRef>() : factory->_made[0]->_received;
   server.Cleanup();
   return ret;
}

} // namespace

TEST(LogUploadSessionTest, UploadsInfoAndMarkedLinesWithoutTheMarker)
{
   TestUploadSession * upload = new TestUploadSession;  // owned by the server
   EXPECT_EQ(upload->GetAutoReconnectDelay(), 1000000u);
   EXPECT_STREQ(upload->GetTypeName(), "Log Upload");

   const std::vector<MessageRef> msgs = RunUpload(upload, []() {
      LogTime(TESSEL_LOG_DEBUG, "t:hidden debug\n");
      LogTime(TESSEL_LOG_TRACE, "!!t:marked trace\n");
      LogTime(TESSEL_LOG_INFO, "t:info\n");
      LogTime(TESSEL_LOG_ERROR, "t:error\n");
      LogTime(TESSEL_LOG_DEBUG, "!!\n");
   }, [](const std::vector<std::string> & texts) {return Contains(texts, "");});

   const std::vector<std::string> texts = UploadedTexts(msgs);
   const std::vector<std::string> expected = {"t:marked trace", "t:info", "t:error", ""};
   EXPECT_EQ(texts, expected);
   EXPECT_EQ(msgs.size(), 1u);  // logged together, sent together
}

TEST(LogUploadSessionTest, FilterAndDetachKeepLinesOut)
{
   std::unique_ptr<TestUploadSession> upload(new TestUploadSession);
   Feed(*upload, TESSEL_LOG_ERROR, "server chatter");
   EXPECT_FALSE(upload->HasBytesToOutput());
   Feed(*upload, TESSEL_LOG_ERROR, "t:kept");
   EXPECT_TRUE(upload->HasBytesToOutput());

   // Not attached to a server: ordinary logging does not reach it.
   std::unique_ptr<TestUploadSession> idle(new TestUploadSession);
   LogTime(TESSEL_LOG_ERROR, "t:nobody listens\n");
   EXPECT_FALSE(idle->HasBytesToOutput());
}

TEST(LogUploadSessionTest, ABacklogKeepsTheNewestLinesAndCountsTheRest)
{
   TestUploadSession * upload = new TestUploadSession;  // owned by the server
   upload->SetMaxPendingLines(3);
   for (int i = 1; i <= 5; i++) Feed(*upload, TESSEL_LOG_INFO, ("t:line " + std::to_string(i)).c_str());
   EXPECT_EQ(upload->GetNumDroppedLines(), 2u);

   const std::vector<MessageRef> msgs = RunUpload(upload, []() {}, [](const std::vector<std::string> & texts) {return Contains(texts, "t:line 5");});
   const std::vector<std::string> texts = UploadedTexts(msgs);
   ASSERT_EQ(texts.size(), 4u);
   EXPECT_NE(texts[0].find("2 log lines were dropped"), std::string::npos) << texts[0];
   EXPECT_EQ(texts[1], "t:line 3");
   EXPECT_EQ(texts[3], "t:line 5");
}
