#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/repdb/MulticastStatusInfoSession.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/StatusTextParser.h"
#include "PrivateNetwork.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

// Opens the switches a session copies at construction to the test.
class TestableStatusSession : public MulticastStatusInfoSession
{
public:
   explicit TestableStatusSession(IMulticastStatusInfoTarget * target = nullptr) : MulticastStatusInfoSession(target) {_useFilteredValues = true; _simulateFanFailure = false; _testPacketStatus = false;}
   void SetFiltered(bool f) {_useFilteredValues = f;}
   void SetFanFailure(bool f) {_simulateFanFailure = f;}
   void SetTestPacketStatus(bool t) {_testPacketStatus = t;}
   void SetAttachTime(uint64 t) {_attachTime = t;}
};

// A sensor folder tree standing in for "/sys".
class SensorFolder
{
public:
   SensorFolder()
   {
      char tmpl[] = "/tmp/statusinfoXXXXXX";
      _root = mkdtemp(tmpl);
      (void) system(("mkdir -p '" + _root + "/bus/i2c/devices/0-002e' '" + _root + "/bus/pci/devices/0000:04:00.0'").c_str());
   }
   ~SensorFolder() {(void) system(("rm -rf '" + _root + "'").c_str());}

   void Hwmon(const std::string & name, const std::string & text) {Write("/bus/i2c/devices/0-002e/" + name, text);}
   void Switch(const std::string & name, const std::string & text) {Write("/bus/pci/devices/0000:04:00.0/" + name, text);}
   const std::string & Root() const {return _root;}

private:
   void Write(const std::string & rel, const std::string & text)
   {
      FILE * f = fopen((_root + rel).c_str(), "w");
      ASSERT_NE(nullptr, f);
      fputs(text.c_str(), f);
      fclose(f);
   }
   std::string _root;
};

std::string SensorValue(const MulticastStatusInfoSession & s, const String & key)
{
   const Hashtable<String, String> table = s.GetSensorTable();
   const String * v = table.Get(key);
   return v ? v->Cstr() : "<none>";
}

KalvexModule Module(const char * name, uint32 type, int32 unitID)
{
   KalvexModule m;
   m.SetName(name);
   m.SetModuleType((int32) type);
   m.SetUnitID(unitID);
   return m;
}

} // anonymous namespace

TEST(SensorNoiseFilter, DropsOutliersAndAnswersTheNewestTrustedSample)
{
   struct Case {std::vector<int32> samples; int32 expected;};
   const Case cases[] = {
      {{}, 0},
      {{7}, 7},
      {{45000, 90000}, 90000},                    // two samples: nothing to judge by
      {{45000, 45100, 90000}, 45100},             // median 45100, threshold 200: the spike goes
      {{45000, 90000, 45100}, 45100},             // an old spike does not hide the newest reading
      {{50, 50, 50, 50}, 50},                     // all deviations zero: nothing dropped
      {{INT32_MIN, 0, INT32_MAX}, INT32_MAX},     // extreme readings: the distances do not overflow
   };
   for (const Case & c : cases)
   {
      SensorNoiseFilter<int32> f(10);
      for (int32 s : c.samples) f.AddSample(s);
      EXPECT_EQ(c.expected, f.GetFilteredValue()) << "samples " << c.samples.size();
   }

   SensorNoiseFilter<float> v(3);
   for (float s : {100.0f, 1.8f, 1.81f, 1.79f}) v.AddSample(s);   // the oldest falls out of the history
   EXPECT_EQ(3u, v.GetNumSamples());
   EXPECT_FLOAT_EQ(1.79f, v.GetFilteredValue());
}

TEST(MulticastStatusInfoSession, CopperPortsNotExpectedToBeConnectedAreForced)
{
   KalvexConfigRef dirodoZero(new KalvexConfig);
   (void) dirodoZero.GetObjectPointer()->PutModule(Module("D0", 0x801, 0));
   KalvexConfigRef processors01(new KalvexConfig);
   (void) processors01.GetObjectPointer()->PutModule(Module("P0", MODULE_TYPE_KCU, 0));
   (void) processors01.GetObjectPointer()->PutModule(Module("P1", MODULE_TYPE_KCU, 1));
   KalvexConfigRef standbyDirodo(new KalvexConfig);
   (void) standbyDirodo.GetObjectPointer()->PutModule(Module("D1", 0x801, GetStandbyUnitIDForModuleType(MODULE_TYPE_KCU)));

   struct Case {uint32 moduleType; KalvexConfigRef config; uint32 flags; uint32 reported; uint32 expected;};
   const Case cases[] = {
      {MODULE_TYPE_KCU,   KalvexConfigRef(), 1, 0x0,     0x11111},   // no configuration: nothing expected
      {MODULE_TYPE_KCU,   dirodoZero,        0, 0x0,     0x11011},
      {MODULE_TYPE_KCU,   standbyDirodo,     3, 0x00022, 0x10122},   // flagged ports keep their bits
      {MODULE_TYPE_KTL,   dirodoZero,        2, 0x000F0, 0x111F1},
      {MODULE_TYPE_KMX_2, processors01,      0, 0x0,     0x11100},
      {MODULE_TYPE_KMX_4, processors01,      0, 0x00F00, 0x11F00},
      {MODULE_TYPE_KGP,   processors01,      3, 0x0,     0x11111},
   };
   for (const Case & c : cases)
   {
      SetLocalModuleType(c.moduleType);
      TestableStatusSession s;
      s.SetConfiguration(c.config);
      s.SetCopperPortFlags(c.flags);
      EXPECT_EQ(c.expected, s.AdjustCopperStatus(c.reported)) << std::hex << c.moduleType << " " << c.reported;
   }
   SetLocalModuleType(0);
}

TEST(MulticastStatusInfoSession, SensorPassesSmoothAndFormatTheReadings)
{
   SetLocalModuleType(MODULE_TYPE_KCU);
   SensorFolder dir;
   dir.Hwmon("mch_temp", "-127000\n");
   dir.Hwmon("pcb_temp", "-1500\n");
   dir.Hwmon("cpu_fan", "1200\n");
   dir.Hwmon("cpu_pwm", "255\n");
   dir.Hwmon("mch_fan", "0\n");
   dir.Hwmon("pcb_fan1", "900\n");           // pcb_fan2 missing: unknown
   dir.Hwmon("ddr_voltage", "1800\n");
   dir.Hwmon("supply_power", "45500\n");
   dir.Switch("ptp_status", " 3 \n");
   dir.Switch("port_control_monitor", "8\n");

   TestableStatusSession filtered, raw;
   raw.SetFiltered(false);
   for (TestableStatusSession * s : {&filtered, &raw})
   {
      s->SetSensorRootFolder(dir.Root().c_str());
      for (const char * t : {"45000", "45100", "90000"})
      {
         dir.Hwmon("cpu_temp", t);
         s->ReadSensors();
      }
   }
   EXPECT_EQ("45C/F/0C/-2C", SensorValue(filtered, STATUS_KEY_TEMPERATURE));
   EXPECT_EQ("90C/F/0C/-2C", SensorValue(raw, STATUS_KEY_TEMPERATURE));
   EXPECT_EQ("100%/0%/?/?", SensorValue(filtered, STATUS_KEY_FANSPEED));
   EXPECT_EQ("1.80v/0.00v/0.00v/0.00v/0.00v/0.00v/45.5W", SensorValue(filtered, STATUS_KEY_VOLTAGE));
   EXPECT_EQ("3", SensorValue(filtered, STATUS_KEY_GPTP));
   EXPECT_EQ("0", SensorValue(filtered, STATUS_KEY_AVB2));

   // The sensor table's order is fixed, whatever changes between passes.
   const Hashtable<String, String> table = filtered.GetSensorTable();
   std::string keys;
   for (HashtableIterator<String, String> it(table); it.HasData(); it++) keys += std::string(it.GetKey().Cstr()) + ",";
   EXPECT_EQ("gptp,voltage,fanspeed,temperature,avb2,", keys);

   TestableStatusSession failing;
   failing.SetFanFailure(true);
   failing.SetSensorRootFolder(dir.Root().c_str());
   failing.ReadSensors();
   EXPECT_EQ("0%/0%/0%/0%", SensorValue(failing, STATUS_KEY_FANSPEED));

   // Without any sensor files: unknown fans, zero readings, empty clock status.
   TestableStatusSession bare;
   bare.SetSensorRootFolder("/nonexistent-sensor-root");
   bare.ReadSensors();
   EXPECT_EQ("0C/0C/0C/0C", SensorValue(bare, STATUS_KEY_TEMPERATURE));
   EXPECT_EQ("?/?/?/?", SensorValue(bare, STATUS_KEY_FANSPEED));
   EXPECT_EQ("0.00v/0.00v/0.00v/0.00v/0.00v/0.00v/0.0W", SensorValue(bare, STATUS_KEY_VOLTAGE));
   EXPECT_EQ("", SensorValue(bare, STATUS_KEY_GPTP));
   SetLocalModuleType(0);
}

TEST(MulticastStatusInfoSession, TextQuotesDynamicValuesAndHoldsBackSwitchStatusForAMinute)
{
   SetLocalSystemName("Big Room");
   SetLocalModuleName("Core A");
   SetLocalModuleType(MODULE_TYPE_KCU);
   SetLocalSerialNumber(1234);
   SetLocalConfigErrorFlags((1u << CONFIG_ERROR_INVALID_SERIAL_NUMBER) | (1u << CONFIG_ERROR_INVALID_MODULE_NAME) | (1u << 9));

   TestableStatusSession s;
   const std::string staticText = s.GenerateStaticText().Cstr();
   EXPECT_EQ(0u, staticText.find("systemname = Big Room\r\nmodulename = Core A\r\nmoduletype = "));
   EXPECT_NE(std::string::npos, staticText.find("serialnumber = 00001234\r\n"));

   (void) s.GetExtraStatusLines().Put("status", "All good");
   (void) s.GetExtraStatusLines().Put("role", "senior");
   s.SetTestPacketStatus(true);
   s.SetAttachTime(GetRunTime64());
   std::string text = s.GenerateDynamicText().Cstr();

   const std::string errors = std::string("config_error = \"") + GetConfigurationErrorName(CONFIG_ERROR_INVALID_SERIAL_NUMBER).Cstr() + ", and " + GetConfigurationErrorName(CONFIG_ERROR_INVALID_MODULE_NAME).Cstr() + "\"\n";
   EXPECT_NE(std::string::npos, text.find(errors)) << text;
   EXPECT_EQ(0u, text.find("uptime = "));
   EXPECT_NE(std::string::npos, text.find("\ncopper_status = 0x11111\n"));
   EXPECT_EQ(std::string::npos, text.find("gflags"));
   const size_t extra = text.find("status = \"All good\"\nrole = senior\n");
   ASSERT_NE(std::string::npos, extra);
   EXPECT_EQ(text.size(), extra + strlen("status = \"All good\"\nrole = senior\n"));   // the owner's lines come last

   // After a minute the switch values appear; with no area to lock they are unknown.
   s.SetAttachTime(GetRunTime64() - 61000000);
   text = s.GenerateDynamicText().Cstr();
   EXPECT_NE(std::string::npos, text.find("gflags = ???\nphyerr = ???\n")) << text;

   SetLocalConfigErrorFlags(0);
   SetLocalModuleType(0);
}

namespace {

// Keeps the texts heard from other modules.
class Listener : public IMulticastStatusInfoTarget
{
public:
   virtual bool WantsStatusInfo() const override {return true;}
   virtual void StatusInfoReceived(const IPAddressAndPort &, const String & text) override {_texts.push_back(text.Cstr());}
   bool Heard(const std::string & what) const {for (const std::string & t : _texts) if (t.find(what) != std::string::npos) return true; return false;}
   std::vector<std::string> _texts;
};

void PrepareModule(const char * moduleName)
{
   SetLocalSystemType(SYSTEM_TYPE_VIRTUAL);
   SetLocalSystemName("Demo");
   SetLocalModuleName(moduleName);
   SetLocalPortKey(0);
   FindAppropriateMulticastInterfaceIndices(Message(), true, false);
}

bool FileExists(const std::string & path) {return access(path.c_str(), F_OK) == 0;}

} // anonymous namespace

// A send-only module, a listening module and a plain socket on the status
// group and port, each its own process.
TEST(MulticastStatusInfoSession, ModulesHearEachOtherOnTheStatusGroup)
{
   char tmpl[] = "/tmp/statusmarkXXXXXX";
   const std::string marks = mkdtemp(tmpl);
   const int result = RunInPrivateNetwork(VethPair("v0", "v1"), [&]() -> int {
      auto sender = [&]() -> int {
         PrepareModule("Sender");
         ScriptedServer server;
         Ref<MulticastStatusInfoSession> session(new MulticastStatusInfoSession(nullptr));
         if (server.AddNewSession(session).IsError()) return 10;
         server.AddStage([&]() {return FileExists(marks + "/listener") && FileExists(marks + "/raw");});
         const status_t ret = server.Run(15 * 1000000ULL, 5000);
         const bool timedOut = server.TimedOut();
         server.Cleanup();
         return ((ret.IsError())||(timedOut)) ? 11 : 0;
      };
      auto listener = [&]() -> int {
         PrepareModule("Listener");
         Listener heard;
         ScriptedServer server;
         Ref<MulticastStatusInfoSession> session(new MulticastStatusInfoSession(&heard));
         if (server.AddNewSession(session).IsError()) return 20;
         server.AddStage([&]() {return heard.Heard("modulename = Sender\r\n");});
         const status_t ret = server.Run(15 * 1000000ULL, 5000);
         const bool timedOut = server.TimedOut();
         server.Cleanup();
         if ((ret.IsError())||(timedOut)) return 21;
         return FileExists(marks + "/listener") ? 23 : (system(("touch '" + marks + "/listener'").c_str()) == 0 ? 0 : 24);
      };
      auto raw = [&]() -> int {
         PrepareModule("Raw");
         Queue<IPAddressAndPort> groups;
         if ((GetMulticastAddressesForSystem(MULTICAST_STATUS_INFO_PORT, "Demo", 0, groups).IsError())||(groups.IsEmpty())) return 30;
         if (groups[0].GetPort() != MULTICAST_STATUS_INFO_PORT) return 31;
         const ConstSocketRef sock = CreateUDPSocket();
         if (BindUDPSocket(sock, MULTICAST_STATUS_INFO_PORT, nullptr, invalidAddress, true).IsError()) return 32;
         bool joined = false;
         for (uint32 i = 0; i < groups.GetNumItems(); i++) if (AddSocketToMulticastGroup(sock, groups[i].GetIPAddress()).IsOK()) joined = true;
         if (!joined) return 33;
         const uint64 deadline = GetRunTime64() + 15000000;
         while(GetRunTime64() < deadline)
         {
            SocketMultiplexer sm;
            (void) sm.AddReadSocket(GetFileDescriptorOf(sock));
            (void) sm.WaitForEvents(GetRunTime64() + 200000);
            char buf[2048];
            int32 n;
            while((n = ReceiveDataUDP(sock, buf, sizeof(buf) - 1, false)) > 0)
            {
               buf[n] = '\0';
               if (strstr(buf, "modulename = Sender\r\n")) return (system(("touch '" + marks + "/raw'").c_str()) == 0) ? 0 : 34;
            }
         }
         return 35;
      };
      return RunChildren({sender, listener, raw});
   });
   (void) system(("rm -rf '" + marks + "'").c_str());
   if (result == PRIVATE_NETWORK_UNAVAILABLE) GTEST_SKIP() << "network namespaces are not allowed here";
   EXPECT_EQ(0, result);
}
