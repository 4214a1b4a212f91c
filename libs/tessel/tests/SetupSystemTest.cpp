#include "tessel/system/SetupSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tessel/util/FunctionCallback.h"
#include "tessel/util/ObjectPool.h"
#include "tessel/util/String.h"

using namespace tessel;

namespace {

// What the clean-up callbacks of one test did, in order.
std::vector<std::string> _events;

status_t RecordName(void * name)
{
   _events.push_back(static_cast<const char *>(name));
   return B_NO_ERROR;
}

status_t RecordNameAndFail(void * name)
{
   _events.push_back(static_cast<const char *>(name));
   return B_ERROR;
}

void AddCleanup(CompleteSetupSystem & css, FunctionCallback::UserArgFuncCallback func, const char * name)
{
   ASSERT_NE(css.GetCleanupCallbackQueue().AddTail(GenericCallbackRef(new FunctionCallback(func, const_cast<char *>(name)))), nullptr);
}

// Appends callback "D" to the current set-up object while the clean-up runs.
status_t RecordAndAppendD(void * name)
{
   _events.push_back(static_cast<const char *>(name));
   AddCleanup(*CompleteSetupSystem::GetCurrentCompleteSetupSystem(), RecordName, "D");
   return B_NO_ERROR;
}

// Sends a death test's standard output (where the log goes) to its standard
// error, unbuffered, so that the test can match the logged text.
void LogToStderr()
{
   setvbuf(stdout, nullptr, _IONBF, 0);
   dup2(STDERR_FILENO, STDOUT_FILENO);
}

} // namespace

TEST(CompleteSetupSystem, CleanupCallbacksRunLastAddedFirstDespiteErrors)
{
   _events.clear();
   {
      CompleteSetupSystem css;
      AddCleanup(css, RecordName, "A");
      AddCleanup(css, RecordNameAndFail, "B");
      AddCleanup(css, RecordName, "C");
      EXPECT_TRUE(_events.empty());
   }
   EXPECT_EQ(_events, (std::vector<std::string>{"C", "B", "A"}));
}

TEST(CompleteSetupSystem, CallbackAddedDuringCleanupRunsNext)
{
   _events.clear();
   {
      CompleteSetupSystem css;
      AddCleanup(css, RecordName, "A");
      AddCleanup(css, RecordAndAppendD, "B");
      AddCleanup(css, RecordName, "C");
   }
   EXPECT_EQ(_events, (std::vector<std::string>{"C", "B", "D", "A"}));
}

namespace {

class PooledThing : public RefCountable
{
public:
   int _value = 0;
};

ObjectPool<PooledThing> _thingPool;
uint32 _cachedSeenByCallback = 0;

status_t RecordCachedThings(void *)
{
   _cachedSeenByCallback = _thingPool.GetNumCachedObjects();
   return B_NO_ERROR;
}

} // namespace

TEST(CompleteSetupSystem, FlushesThePoolsAfterTheCallbacks)
{
   {
      CompleteSetupSystem css;
      _thingPool.RecycleObject(_thingPool.ObtainObject());
      const uint32 cached = _thingPool.GetNumCachedObjects();
      ASSERT_GT(cached, 0u);

      ASSERT_NE(css.GetCleanupCallbackQueue().AddTail(GenericCallbackRef(new FunctionCallback(RecordCachedThings, nullptr))), nullptr);
      _cachedSeenByCallback = 0;
   }
   EXPECT_GT(_cachedSeenByCallback, 0u);  // callbacks may still use pooled objects
   EXPECT_EQ(_thingPool.GetNumCachedObjects(), 0u);
}

TEST(CompleteSetupSystem, NestedObjectsShareTheOutermostStateAndUnwindInOrder)
{
   EXPECT_EQ(CompleteSetupSystem::GetCurrentCompleteSetupSystem(), nullptr);
   EXPECT_EQ(GetGlobalTesselLock(), nullptr);
   {
      CompleteSetupSystem outer;
      Mutex * outerLock = GetGlobalTesselLock();
      ASSERT_NE(outerLock, nullptr);
      EXPECT_TRUE(outerLock->IsEnabled());
      EXPECT_EQ(CompleteSetupSystem::GetCurrentCompleteSetupSystem(), &outer);
      EXPECT_GT(outer.GetMemoryUsageAtStartup(), 0u);
      {
         // Grow the process so that a fresh measurement would differ.
         std::vector<char> ballast(32 * 1024 * 1024, 1);
         CompleteSetupSystem inner;
         EXPECT_EQ(CompleteSetupSystem::GetCurrentCompleteSetupSystem(), &inner);
         EXPECT_EQ(inner.GetMemoryUsageAtStartup(), outer.GetMemoryUsageAtStartup());
         EXPECT_EQ(GetGlobalTesselLock(), outerLock);
         EXPECT_TRUE(IsCurrentThreadMainThread());
      }
      EXPECT_EQ(CompleteSetupSystem::GetCurrentCompleteSetupSystem(), &outer);
      EXPECT_EQ(GetGlobalTesselLock(), outerLock);
   }
   EXPECT_EQ(CompleteSetupSystem::GetCurrentCompleteSetupSystem(), nullptr);
   EXPECT_EQ(GetGlobalTesselLock(), nullptr);
}

TEST(CompleteSetupSystem, SingleThreadModeDisablesLocksBuiltAfterwards)
{
   {
      CompleteSetupSystem css(true);
      ASSERT_NE(GetGlobalTesselLock(), nullptr);
      EXPECT_FALSE(GetGlobalTesselLock()->IsEnabled());
      Mutex later;
      EXPECT_FALSE(later.IsEnabled());
   }
   {
      // The next outermost set-up object decides the mode afresh. Its lock used
      // to stay off, because it was built while the flag of the single-thread
      // run was still set, leaving a multi-threaded process without a library lock.
      CompleteSetupSystem css(false);
      EXPECT_TRUE(GetGlobalTesselLock()->IsEnabled());
      Mutex later;
      EXPECT_TRUE(later.IsEnabled());
   }
}

TEST(CompleteSetupSystem, OnlyTheBuildingThreadIsTheMainThread)
{
   CompleteSetupSystem css;
   EXPECT_TRUE(IsCurrentThreadMainThread());
   bool otherIsMain = true;
   std::thread other([&] {otherIsMain = IsCurrentThreadMainThread();});
   other.join();
   EXPECT_FALSE(otherIsMain);
}

TEST(CompleteSetupSystemDeathTest, MisuseIsFatal)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");

   EXPECT_DEATH({LogToStderr(); (void) IsCurrentThreadMainThread();},
                "cannot be called unless there is a CompleteSetupSystem object on the stack");

   EXPECT_DEATH({
      LogToStderr();
      CompleteSetupSystem * outer = new CompleteSetupSystem;
      CompleteSetupSystem * inner = new CompleteSetupSystem;
      (void) inner;
      delete outer;
   }, "CompleteSetupSystem objects should be destroyed in the opposite order of how they were declared");

   EXPECT_DEATH({
      LogToStderr();
      CompleteSetupSystem css;
      std::thread other([] {ThreadSetupSystem second;});
      other.join();
   }, "All SetupSystem objects should be declared in the same thread");
}

TEST(CompleteSetupSystem, LeavesSIGPIPEIgnoredWhenItEnds)
{
   ASSERT_NE(signal(SIGPIPE, SIG_DFL), SIG_ERR);
   {
      CompleteSetupSystem css;
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      close(fds[0]);
      // Without the set-up object this write would end the process.
      EXPECT_EQ(write(fds[1], "x", 1), -1);
      EXPECT_EQ(errno, EPIPE);
      close(fds[1]);
   }
   struct sigaction current;
   ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
   EXPECT_EQ(current.sa_handler, SIG_IGN);
   signal(SIGPIPE, SIG_DFL);
}

TEST(ProcessServices, FailedMemoryRequestSizeIsReadOnce)
{
   EXPECT_EQ(GetAndClearFailedMemoryRequestSize(), 0xFFFFFFFFu);
   SetFailedMemoryRequestSize(1234);
   EXPECT_EQ(GetAndClearFailedMemoryRequestSize(), 1234u);
   EXPECT_EQ(GetAndClearFailedMemoryRequestSize(), 0xFFFFFFFFu);
}

TEST(ProcessServices, ReportTheHostAndTheProcess)
{
   EXPECT_GT(GetProcessMemoryUsage(), 0u);
   EXPECT_STREQ(GetOSName(), "Linux");

   uint32 numProcessors = 0;
   EXPECT_EQ(GetNumberOfProcessors(numProcessors), B_NO_ERROR);
   EXPECT_GE(numProcessors, 1u);
}

// An exit handler that ran would change the exit code.
static void ExitWith99() {_exit(99);}

TEST(ProcessServicesDeathTest, ExitWithoutCleanupSkipsExitHandlersAndCrashAborts)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT({atexit(ExitWith99); ExitWithoutCleanup(3);}, testing::ExitedWithCode(3), "");
   EXPECT_EXIT(Crash(), testing::KilledBySignal(SIGABRT), "");
}

// Sets environment variables for one test and puts the old values back.
class SystemPath : public testing::Test
{
protected:
   void TearDown() override
   {
      for (const auto & v : _saved)
      {
         if (v.wasSet) setenv(v.name.c_str(), v.value.c_str(), 1);
                  else unsetenv(v.name.c_str());
      }
   }

   void SetEnv(const char * name, const char * value)
   {
      const char * old = getenv(name);
      _saved.push_back({name, old != nullptr, old ? old : ""});
      if (value) setenv(name, value, 1);
            else unsetenv(name);
   }

   static std::string PathOf(uint32 kind, status_t expected = B_NO_ERROR)
   {
      String path;
      EXPECT_EQ(GetSystemPath(kind, path), expected) << "kind " << kind;
      return path.Cstr();
   }

private:
   struct Saved {std::string name; bool wasSet; std::string value;};
   std::vector<Saved> _saved;
};

TEST_F(SystemPath, FixedAndHomeBasedFoldersEndWithOneSlash)
{
   SetEnv("HOME", "/home/tester");
   static const struct {uint32 kind; const char * expected;} cases[] = {
      {PATH_KIND_TEMP_FOLDER,      "/tmp/"},
      {PATH_KIND_HOME_FOLDER,      "/home/tester/"},
      {PATH_KIND_DESKTOP_FOLDER,   "/home/tester/Desktop/"},
      {PATH_KIND_DOCUMENTS_FOLDER, "/home/tester/Documents/"},
      {PATH_KIND_ROOT_FOLDER,      "/"},
   };
   for (const auto & c : cases) EXPECT_EQ(PathOf(c.kind), c.expected) << "kind " << c.kind;

   // A home that already ends with "/" gets no second one.
   SetEnv("HOME", "/home/slashed/");
   EXPECT_EQ(PathOf(PATH_KIND_DESKTOP_FOLDER), "/home/slashed/Desktop/");
}

TEST_F(SystemPath, HomeFallsBackToUserProfileThenTheUserDatabase)
{
   SetEnv("HOME", nullptr);
   SetEnv("USERPROFILE", "/profiles/tester");
   EXPECT_EQ(PathOf(PATH_KIND_HOME_FOLDER), "/profiles/tester/");

   SetEnv("USERPROFILE", nullptr);
   const struct passwd * pw = getpwuid(geteuid());
   ASSERT_NE(pw, nullptr);
   std::string expected = pw->pw_dir;
   if ((expected.empty()) || (expected.back() != '/')) expected += '/';
   EXPECT_EQ(PathOf(PATH_KIND_HOME_FOLDER), expected);
}

TEST_F(SystemPath, ProcessFoldersAreFound)
{
   char cwd[2048];
   ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
   std::string expectedCwd = cwd;
   if (expectedCwd.back() != '/') expectedCwd += '/';
   EXPECT_EQ(PathOf(PATH_KIND_WORKING_FOLDER), expectedCwd);

   const std::string exeFolder = PathOf(PATH_KIND_EXECUTABLE_FOLDER);
   ASSERT_FALSE(exeFolder.empty());
   EXPECT_EQ(exeFolder.back(), '/');
   EXPECT_EQ(access((exeFolder + "tessel_SetupSystemTest").c_str(), X_OK), 0) << exeFolder;
}

TEST_F(SystemPath, UnknownKindIsABadArgument)
{
   PathOf(7, B_BAD_ARGUMENT);
   PathOf(0xFFFFFFFF, B_BAD_ARGUMENT);
}
