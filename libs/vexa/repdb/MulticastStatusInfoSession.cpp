#include "vexa/repdb/MulticastStatusInfoSession.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tessel/dataio/PacketDataIO.h"
#include "tessel/reflector/ReflectServer.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SystemMemoryUsage.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/mcast/MulticastUDPDataIO.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "vexa/support/SharedMemoryStatistics.h"
#include "vexa/support/StatusTextParser.h"
#include "vexa/util/SystemProbes.h"

using namespace tessel;

namespace vexa {

static const uint64 STATUS_SEND_INTERVAL_MICROS      = 1000000;
static const uint64 SENSOR_PASS_INTERVAL_MICROS      = 1000000;
static const uint64 SWITCH_STATUS_DELAY_MICROS       = 59999999;  // "gflags" and "phyerr" only after a minute
static const uint64 MEMORY_STATISTICS_INTERVAL_MICROS = 30000000;
static const uint32 SENSOR_FILTER_HISTORY            = 10;
static const uint32 SWITCH_STATUS_AREA_BYTES         = 8;
static const uint32 MAX_STATUS_DATAGRAM_BYTES        = 2048;
static const uint32 SENSOR_SMOOTHING_CASE            = 27;

static const char * const HWMON_FOLDER = "/bus/i2c/devices/0-002e/";
static const char * const SWITCH_FOLDER = "/bus/pci/devices/0000:04:00.0/";

// The process-wide switches, each read once.
static bool UseFilteredSensorValues()
{
   static const ConditionalFeature feature(SENSOR_SMOOTHING_CASE, true, ~static_cast<uint64>(0));
   return feature.IsEnabled();
}

static bool IsFanFailureSimulated()
{
   static const bool ret = IsDebugFlagEnabled("simulate_fan_failure");
   return ret;
}

static bool IsTestPacketStatusEnabled()
{
   static const bool ret = IsDebugFlagEnabled("enable_test_packet_status");
   return ret;
}

void AddStatusLine(String & text, const String & key, const String & value)
{
   text += key;
   text += " = ";
   if (value.IndexOf(' ') >= 0) {text += '"'; text += value; text += '"';}
                           else text += value;
   text += '\n';
}

String ReadFirstLineOfFile(const String & path)
{
   FILE * f = fopen(path.Cstr(), "r");
   if (f == nullptr) return String();
   char buf[512];
   const bool got = (fgets(buf, sizeof(buf), f) != nullptr);
   fclose(f);
   return got ? String(buf).Trim() : String();
}

static String Percent(float fraction)
{
   char buf[32];
   snprintf(buf, sizeof(buf), "%li%%", lroundf(fraction * 100.0f));
   return buf;
}

MulticastStatusInfoSession::MulticastStatusInfoSession(IMulticastStatusInfoTarget * target)
   : _useFilteredValues(UseFilteredSensorValues())
   , _simulateFanFailure(IsFanFailureSimulated())
   , _testPacketStatus(IsTestPacketStatusEnabled())
   , _attachTime(~static_cast<uint64>(0))
   , _target(target)
   , _nextSendTime(0)
   , _copperPortFlags(0)
   , _sensorRoot("/sys")
   , _intFilters{SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY), SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY),
                 SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY), SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY),
                 SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY), SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY),
                 SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY), SensorNoiseFilter<int32>(SENSOR_FILTER_HISTORY)}
   , _floatFilters{SensorNoiseFilter<float>(SENSOR_FILTER_HISTORY), SensorNoiseFilter<float>(SENSOR_FILTER_HISTORY),
                   SensorNoiseFilter<float>(SENSOR_FILTER_HISTORY), SensorNoiseFilter<float>(SENSOR_FILTER_HISTORY),
                   SensorNoiseFilter<float>(SENSOR_FILTER_HISTORY), SensorNoiseFilter<float>(SENSOR_FILTER_HISTORY)}
   , _lastStatisticsTime(0)
{
   // empty
}

MulticastStatusInfoSession::~MulticastStatusInfoSession()
{
   // The sensor thread reads our members: it must be gone before they are.
   if (IsInternalThreadRunning()) ShutdownInternalThread(true);
}

bool MulticastStatusInfoSession::UsesSwitchStatusArea() const
{
   return (GetLocalSystemType() == SYSTEM_TYPE_ACTUAL)||(_testPacketStatus);
}

status_t MulticastStatusInfoSession::AttachedToServer()
{
   _attachTime = GetRunTime64();

   if (UsesSwitchStatusArea())
   {
      const uint32 portKey = GetLocalPortKey();
      const uint32 slot = ((portKey & 0xFF) != 0) ? 255 : ((portKey >> 16) & 0xFF);
      const String areaName = String("ssm_sw_%1").Arg(slot, "%u");
      status_t ret;
      if ((ret = _switchStatusArea.SetArea(areaName.Cstr(), SWITCH_STATUS_AREA_BYTES, true)).IsError())
      {
         LogTime(TESSEL_LOG_ERROR, "MulticastStatusInfoSession:  Could not open the switch status area [%s] [%s]\n", areaName.Cstr(), ret.GetDescription());
         return ret;
      }
      if (_switchStatusArea.WasAreaCreatedHere()) memset(_switchStatusArea.GetAreaAddress(), 0, _switchStatusArea.GetAreaByteCount());
      _switchStatusArea.UnlockArea();
   }
   return AbstractReflectSession::AttachedToServer();
}

void MulticastStatusInfoSession::AboutToDetachFromServer()
{
   AbstractReflectSession::AboutToDetachFromServer();
}

ConstSocketRef MulticastStatusInfoSession::CreateDefaultSocket()
{
   ConstSocketRef ret = CreateUDPSocket();
   if (ret.GetObjectPointer() == nullptr) LogTime(TESSEL_LOG_CRITICALERROR, "MulticastStatusInfoSession:  Could not create UDP socket!\n");
   return ret;
}

DataIORef MulticastStatusInfoSession::CreateDataIO(const ConstSocketRef & socket)
{
   return CreateMulticastUDPDataIO("Status", socket, MULTICAST_STATUS_INFO_PORT, (_target != nullptr), 0);
}

int32 MulticastStatusInfoSession::DoInput(AbstractGatewayMessageReceiver &, uint32 maxBytes)
{
   PacketDataIO * pdio = dynamic_cast<PacketDataIO *>(GetDataIO().GetObjectPointer());
   if (pdio == nullptr) return -1;

   char buf[MAX_STATUS_DATAGRAM_BYTES + 1];
   uint32 total = 0;
   while(total < maxBytes)
   {
      IPAddressAndPort source;
      const int32 numRead = pdio->ReadFrom(buf, MAX_STATUS_DATAGRAM_BYTES, source);
      if (numRead <= 0) break;
      total += (uint32) numRead;
      buf[numRead] = '\0';
      if ((_target)&&(_target->WantsStatusInfo())) _target->StatusInfoReceived(source, String(buf, (uint32) numRead));
   }
   return (int32) total;
}

uint64 MulticastStatusInfoSession::GetPulseTime(const PulseArgs & args)
{
   const uint64 base = AbstractReflectSession::GetPulseTime(args);
   return (_nextSendTime < base) ? _nextSendTime : base;
}

void MulticastStatusInfoSession::Pulse(const PulseArgs & args)
{
   AbstractReflectSession::Pulse(args);

   const uint64 now = args.GetCallbackTime();
   if (now < _nextSendTime) return;

   const DataIORef & dio = GetDataIO();
   if (dio.GetObjectPointer())
   {
      if (_staticText.IsEmpty()) _staticText = GenerateStaticText();
      _textBuffer = _staticText + GenerateDynamicText();
      (void) dio.GetObjectPointer()->Write(_textBuffer.Cstr(), _textBuffer.Length());
   }
   _nextSendTime = now + STATUS_SEND_INTERVAL_MICROS;
}

String MulticastStatusInfoSession::GenerateStaticText() const
{
   String ret;
   const String lineFormat("%1 = %2\r\n");
   ret += lineFormat.Arg(STATUS_KEY_SYSTEMNAME).Arg(GetLocalSystemName());
   ret += lineFormat.Arg(STATUS_KEY_MODULENAME).Arg(GetLocalModuleName());
   ret += lineFormat.Arg(STATUS_KEY_MODULETYPE).Arg(GetModuleTypeString(GetLocalModuleType(), false));
   ret += lineFormat.Arg(STATUS_KEY_SERIALNUMBER).Arg(SerialNumberToString(GetLocalSerialNumber()));
   ret += lineFormat.Arg(STATUS_KEY_PORTKEY).Arg(PortKeyToString(GetLocalPortKey()));
   return ret;
}

String MulticastStatusInfoSession::GenerateDynamicText() const
{
   String ret;
   char buf[64];
   const uint64 now = GetRunTime64();

   ReflectServer * server = GetOwner();
   const uint64 startTime = server ? server->GetServerStartTime() : now;
   snprintf(buf, sizeof(buf), "%llu", (unsigned long long) (now - startTime));
   AddStatusLine(ret, STATUS_KEY_UPTIME, buf);

   snprintf(buf, sizeof(buf), "0x%x", AdjustCopperStatus(GetFakeCopperStatus()));
   AddStatusLine(ret, STATUS_KEY_COPPER, buf);

   snprintf(buf, sizeof(buf), "%u", GetFakeGPTPStatus());
   AddStatusLine(ret, STATUS_KEY_GPTP, buf);

   const uint32 configErrors = GetLocalConfigErrorFlags();
   if (configErrors != 0)
   {
      String names;
      for (uint32 i = 0; i < NUM_CONFIG_ERRORS; i++)
      {
         if ((configErrors & (1u << i)) == 0) continue;
         if (names.HasChars()) names += ", and ";
         names += GetConfigurationErrorName(i);
      }
      if (names.HasChars()) AddStatusLine(ret, STATUS_KEY_CONFIGERRORS, names);
   }

   if ((UsesSwitchStatusArea())&&(ModuleTypeCommunicatesOverAVB(GetLocalModuleType()))&&(_attachTime != ~static_cast<uint64>(0))&&(now - _attachTime > SWITCH_STATUS_DELAY_MICROS))
   {
      String flagsText("???"), errorsText("???");
      if ((_switchStatusArea.GetAreaByteCount() >= SWITCH_STATUS_AREA_BYTES)&&(_switchStatusArea.LockArea(true).IsOK()))
      {
         int32 values[2];
         memcpy(values, _switchStatusArea.GetAreaAddress(), sizeof(values));
         _switchStatusArea.UnlockArea();
         flagsText  = String("%1").Arg(values[0], "%i");
         errorsText = String("%1").Arg(values[1], "%i");
      }
      AddStatusLine(ret, STATUS_KEY_LATTIXFLAGS, flagsText);
      AddStatusLine(ret, STATUS_KEY_PHYERRORS, errorsText);
   }

   static const bool showFakeStatus = IsDebugFlagEnabled("show_fake_status_info");
   if (showFakeStatus)
   {
      static uint16 counter = (uint16) GetRunTime64();
      snprintf(buf, sizeof(buf), "%iC", (int) ((++counter) % 100)); AddStatusLine(ret, STATUS_KEY_TEMPERATURE, buf);
      snprintf(buf, sizeof(buf), "%iv", (int) ((++counter) % 100)); AddStatusLine(ret, STATUS_KEY_VOLTAGE, buf);
      snprintf(buf, sizeof(buf), "%i%%", (int) ((++counter) % 100)); AddStatusLine(ret, STATUS_KEY_FANSPEED, buf);
   }
   else
   {
      MutexGuard mg(_sensorLock);
      for (HashtableIterator<String, String> iter(_sensorTable); iter.HasData(); iter++)
      {
         if (iter.GetKey() == STATUS_KEY_COPPER)
         {
            snprintf(buf, sizeof(buf), "0x%x", AdjustCopperStatus((uint32) strtoul(iter.GetValue().Cstr(), nullptr, 0)));
            AddStatusLine(ret, iter.GetKey(), buf);
         }
         else AddStatusLine(ret, iter.GetKey(), iter.GetValue());
      }
   }

   // An unreadable processor count is left out rather than shown as a load of -100%.
   const float cpuLoad = _cpuMeter.GetCPULoad();
   if (cpuLoad >= 0.0f) AddStatusLine(ret, STATUS_KEY_CPU, Percent(cpuLoad));

   const float memoryUsage = GetSystemMemoryUsagePercentage();
   if (memoryUsage >= 0.0f)
   {
      AddStatusLine(ret, STATUS_KEY_RAM, Percent(memoryUsage));
      if ((memoryUsage >= 0.95f)&&((_lastStatisticsTime == 0)||(now - _lastStatisticsTime >= MEMORY_STATISTICS_INTERVAL_MICROS)))
      {
         _lastStatisticsTime = now;
         PrintSharedMemoryStatistics(1, false, 0);
      }
   }

   const uint32 numProcesses = GetTotalNumProcesses();
   if (numProcesses != 0xFFFFFFFF)
   {
      snprintf(buf, sizeof(buf), "%i", (int) numProcesses);
      AddStatusLine(ret, STATUS_KEY_PROCESSES, buf);
   }

   for (HashtableIterator<String, String> iter(_extraLines); iter.HasData(); iter++) AddStatusLine(ret, iter.GetKey(), iter.GetValue());
   return ret;
}

uint32 MulticastStatusInfoSession::AdjustCopperStatus(uint32 bits) const
{
   static const uint32 NUM_COPPER_PORTS = 5;
   bool expected[NUM_COPPER_PORTS] = {false, false, false, false, false};
   if (_config.GetObjectPointer())
   {
      const uint32 moduleType = GetLocalModuleType();
      switch(moduleType)
      {
         case MODULE_TYPE_KCU:
         {
            expected[0] = ((_copperPortFlags & 1) != 0);
            expected[1] = ((_copperPortFlags & 2) != 0);
            const Queue<int32> dirodos = _config.GetObjectPointer()->GetAllUnitIDsOfType(8);
            expected[2] = dirodos.Contains(0);
            expected[3] = dirodos.Contains(GetStandbyUnitIDForModuleType(MODULE_TYPE_KCU));
         }
         break;

         case MODULE_TYPE_KTL: case MODULE_TYPE_KAX:
            expected[0] = ((_copperPortFlags & 1) != 0);
            expected[1] = ((_copperPortFlags & 2) != 0);
         break;

         case MODULE_TYPE_KMX_2: case MODULE_TYPE_KMX_4:
         {
            const Queue<int32> processors = _config.GetObjectPointer()->GetAllUnitIDsOfType(7);
            for (uint32 port = 0; port < NUM_COPPER_PORTS; port++)
            {
               const bool portUsed = (moduleType == MODULE_TYPE_KMX_4)||(port == 0)||(port == 1)||(port == 4);
               expected[port] = (portUsed)&&(processors.Contains((int32) port));
            }
         }
         break;

         default:
            // empty
         break;
      }
   }
   for (uint32 port = 0; port < NUM_COPPER_PORTS; port++) if (expected[port] == false) bits |= (1u << (4 * port));
   return bits;
}

Hashtable<String, String> MulticastStatusInfoSession::GetSensorTable() const
{
   MutexGuard mg(_sensorLock);
   return _sensorTable;
}

String MulticastStatusInfoSession::SensorFile(const char * folder, const char * fileName) const
{
   return _sensorRoot + folder + fileName;
}

int32 MulticastStatusInfoSession::ChooseValue(const SensorNoiseFilter<int32> & filter) const
{
   return _useFilteredValues ? filter.GetFilteredValue() : filter.GetNewestValue();
}

float MulticastStatusInfoSession::ChooseValue(const SensorNoiseFilter<float> & filter) const
{
   return _useFilteredValues ? filter.GetFilteredValue() : filter.GetNewestValue();
}

String MulticastStatusInfoSession::FormatTemperature(const char * fileName, SensorNoiseFilter<int32> & filter) const
{
   const String text = ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, fileName));
   if ((text.HasChars())&&((text[0] == '+')||(text[0] == '-')||(isdigit((unsigned char) text[0])))) filter.AddSample(atoi(text.Cstr()));

   const int32 milli = ChooseValue(filter);
   if (milli <= -127000) return "F";   // the sensor reports a failure
   const int32 degrees = (milli >= 0) ? ((milli + 500) / 1000) : ((milli - 500) / 1000);
   return String("%1C").Arg(degrees, "%i");
}

String MulticastStatusInfoSession::FormatFanPair(const char * pwmFile, const char * fanFile, SensorNoiseFilter<int32> & filter) const
{
   const String tach = _simulateFanFailure ? String("0") : ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, fanFile));
   if (tach.IsEmpty()) return "?";
   if (atoi(tach.Cstr()) <= 0) return "0%";

   const String pwm = ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, pwmFile));
   if ((pwm.HasChars())&&(isdigit((unsigned char) pwm[0]))) filter.AddSample(atoi(pwm.Cstr()) * 100 / 255);
   return String("%1%").Arg(ChooseValue(filter), "%i");
}

String MulticastStatusInfoSession::FormatPCBFan(SensorNoiseFilter<int32> & filter) const
{
   const String tach1 = _simulateFanFailure ? String("0") : ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, "pcb_fan1"));
   const String tach2 = _simulateFanFailure ? String("0") : ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, "pcb_fan2"));
   if ((tach1.IsEmpty())||(tach2.IsEmpty())) return "?";
   if ((atoi(tach1.Cstr()) < 1)||(atoi(tach2.Cstr()) < 1)) return "0%";

   const String pwm = ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, "pcb_pwm"));
   if ((pwm.HasChars())&&(isdigit((unsigned char) pwm[0]))) filter.AddSample(atoi(pwm.Cstr()) * 100 / 255);
   return String("%1%").Arg(ChooseValue(filter), "%i");
}

String MulticastStatusInfoSession::FormatVoltage(const char * fileName, SensorNoiseFilter<float> & filter) const
{
   const String text = ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, fileName));
   if ((text.HasChars())&&(isdigit((unsigned char) text[0]))) filter.AddSample(((float) atoi(text.Cstr())) / 1000.0f);
   char buf[64];
   snprintf(buf, sizeof(buf), "%.02fv", ChooseValue(filter));
   return buf;
}

void MulticastStatusInfoSession::ReadSensors()
{
   static const char * const temperatureFiles[] = {"cpu_temp", "mch_temp", "fpga_temp", "pcb_temp"};
   String temperature;
   for (uint32 i = 0; i < 4; i++)
   {
      if (i > 0) temperature += '/';
      temperature += FormatTemperature(temperatureFiles[i], _intFilters[TEMP_CPU + i]);
   }

   String fanSpeed = FormatFanPair("cpu_pwm", "cpu_fan", _intFilters[FAN_CPU]);
   fanSpeed += '/';
   fanSpeed += FormatFanPair("mch_pwm", "mch_fan", _intFilters[FAN_MCH]);
   fanSpeed += '/';
   fanSpeed += FormatPCBFan(_intFilters[FAN_PCB]);
   fanSpeed += '/';
   fanSpeed += FormatFanPair("fpga_pwm", "fpga_fan", _intFilters[FAN_FPGA]);

   static const char * const voltageFiles[] = {"ddr_voltage", "cpu_voltage", "vcc_voltage", "atx5_voltage", "atx12_voltage", "vtt_voltage"};
   String voltage;
   for (uint32 i = 0; i < NUM_FLOAT_FILTERS; i++)
   {
      voltage += FormatVoltage(voltageFiles[i], _floatFilters[i]);
      voltage += '/';
   }
   char buf[64];
   snprintf(buf, sizeof(buf), "%.01fW", ((float) atoi(ReadFirstLineOfFile(SensorFile(HWMON_FOLDER, "supply_power")).Cstr())) / 1000.0f);
   voltage += buf;

   const String gptp = ReadFirstLineOfFile(SensorFile(SWITCH_FOLDER, "ptp_status"));

   if (ModuleTypeCommunicatesOverAVB(GetLocalModuleType()))
   {
      const long portControl = atol(ReadFirstLineOfFile(SensorFile(SWITCH_FOLDER, "port_control_monitor")).Cstr());
      _avb2Text = (portControl & 0x08) ? "0" : "1";
   }

   MutexGuard mg(_sensorLock);
   (void) _sensorTable.Put(STATUS_KEY_GPTP, gptp);
   (void) _sensorTable.Put(STATUS_KEY_VOLTAGE, voltage);
   (void) _sensorTable.Put(STATUS_KEY_FANSPEED, fanSpeed);
   (void) _sensorTable.Put(STATUS_KEY_TEMPERATURE, temperature);
   if (_avb2Text.HasChars()) (void) _sensorTable.Put(STATUS_KEY_AVB2, _avb2Text);
}

void MulticastStatusInfoSession::InternalThreadEntry()
{
   uint64 wakeupTime = GetRunTime64();   // the first pass runs at once
   while(true)
   {
      MessageRef msg;
      if ((WaitForNextMessageFromOwner(msg, wakeupTime).IsOK())&&(msg.GetObjectPointer() == nullptr)) break;   // the owner's request to end

      ReadSensors();

      const uint64 now = GetRunTime64();
      wakeupTime = (now >= wakeupTime + SENSOR_PASS_INTERVAL_MICROS) ? now : (wakeupTime + SENSOR_PASS_INTERVAL_MICROS);
   }
}

} // namespace vexa
