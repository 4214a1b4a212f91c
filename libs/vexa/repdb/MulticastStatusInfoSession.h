#ifndef VEXA_REPDB_MULTICASTSTATUSINFOSESSION_H
#define VEXA_REPDB_MULTICASTSTATUSINFOSESSION_H

// Every module's health at a glance: once a second this session multicasts a
// small "key = value" text (identity, up-time, link and configuration state,
// temperatures, fan speeds, voltages, processor and memory load, plus lines
// its owner supplies) on the system's status port, and hands the texts of the
// other modules to an optional target. A sensor thread, started by the owner
// where the hardware-monitor files exist, reads and smooths the readings.

#include "tessel/reflector/AbstractReflectSession.h"
#include "tessel/system/Mutex.h"
#include "tessel/system/SharedMemory.h"
#include "tessel/system/Thread.h"
#include "tessel/util/CPULoadMeter.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/IPAddress.h"
#include "vexa/db/config/KalvexConfig.h"
#include "vexa/repdb/SensorNoiseFilter.h"

namespace vexa {

// The UDP port of the status texts.
const tessel::uint16 MULTICAST_STATUS_INFO_PORT = 17007;

// Who wants the status texts of the other modules.
class IMulticastStatusInfoTarget
{
public:
   virtual ~IMulticastStatusInfoTarget() {/* empty */}

   // Asked before each text is handed over.
   virtual bool WantsStatusInfo() const = 0;

   // One received status text and where it came from.
   virtual void StatusInfoReceived(const tessel::IPAddressAndPort & source, const tessel::String & text) = 0;
};

// Appends one status line: key, " = ", the value (between double quotes when
// it holds a space) and a line feed.
void AddStatusLine(tessel::String & text, const tessel::String & key, const tessel::String & value);

// The first line of the file at (path), at most 511 bytes, trimmed; empty
// when the file cannot be opened.
tessel::String ReadFirstLineOfFile(const tessel::String & path);

class MulticastStatusInfoSession : public tessel::AbstractReflectSession, public tessel::Thread
{
public:
   // (target) may be null (send only); it is not owned and must outlive the session.
   explicit MulticastStatusInfoSession(IMulticastStatusInfoTarget * target);
   virtual ~MulticastStatusInfoSession();

   virtual const char * GetTypeName() const override {return "MulticastStatusInfo";}

   // Records the attach time; on real hardware (or with the debug flag
   // "enable_test_packet_status") opens the switch status area first and
   // fails when it cannot.
   virtual tessel::status_t AttachedToServer() override;
   virtual void AboutToDetachFromServer() override;

   // Hands each received datagram (cut at 2048 bytes) to the target; -1 without a socket.
   virtual tessel::int32 DoInput(tessel::AbstractGatewayMessageReceiver & receiver, tessel::uint32 maxBytes) override;

   // Datagrams are read raw by DoInput(): nothing comes through a gateway.
   virtual void MessageReceivedFromGateway(const tessel::MessageRef &, void *) override {/* empty */}

   virtual tessel::uint64 GetPulseTime(const PulseArgs & args) override;
   virtual void Pulse(const PulseArgs & args) override;

   // The identity lines, "key = value\r\n" each, unquoted.
   virtual tessel::String GenerateStaticText() const;

   // The lines rebuilt for every datagram.
   virtual tessel::String GenerateDynamicText() const;

   // (bits) with bit 4i set for each copper port i (0 to 4) that this module
   // does not expect to be connected.
   tessel::uint32 AdjustCopperStatus(tessel::uint32 bits) const;

   // One pass of the sensor thread: reads every sensor file, feeds the
   // filters and updates the sensor table.
   void ReadSensors();

   // ---- What the owner sets, on the event-loop thread.

   // Lines sent last, in insertion order.
   tessel::Hashtable<tessel::String, tessel::String> & GetExtraStatusLines() {return _extraLines;}

   void SetConfiguration(const ConstKalvexConfigRef & config) {_config = config;}

   // Bit 0 and bit 1: copper ports 0 and 1 are in use.
   void SetCopperPortFlags(tessel::uint32 flags) {_copperPortFlags = flags;}

   // The folder that stands for "/sys" when the sensor files are read.
   void SetSensorRootFolder(const tessel::String & folder) {_sensorRoot = folder;}

   // The text of the last datagram sent.
   const tessel::String & GetLastSentText() const {return _textBuffer;}

   // A copy of the sensor table, taken under its lock.
   tessel::Hashtable<tessel::String, tessel::String> GetSensorTable() const;

protected:
   virtual tessel::ConstSocketRef CreateDefaultSocket() override;
   virtual tessel::DataIORef CreateDataIO(const tessel::ConstSocketRef & socket) override;
   virtual void InternalThreadEntry() override;

   // Process-wide switches, copied at construction so that a session can be
   // judged on its own.
   bool _useFilteredValues;    // the smoothing feature (on by default)
   bool _simulateFanFailure;   // "simulate_fan_failure"
   bool _testPacketStatus;     // "enable_test_packet_status"

   tessel::uint64 _attachTime;

private:
   bool UsesSwitchStatusArea() const;
   tessel::String FormatTemperature(const char * fileName, SensorNoiseFilter<tessel::int32> & filter) const;
   tessel::String FormatFanPair(const char * pwmFile, const char * fanFile, SensorNoiseFilter<tessel::int32> & filter) const;
   tessel::String FormatPCBFan(SensorNoiseFilter<tessel::int32> & filter) const;
   tessel::String FormatVoltage(const char * fileName, SensorNoiseFilter<float> & filter) const;
   tessel::int32 ChooseValue(const SensorNoiseFilter<tessel::int32> & filter) const;
   float ChooseValue(const SensorNoiseFilter<float> & filter) const;
   tessel::String SensorFile(const char * folder, const char * fileName) const;

   IMulticastStatusInfoTarget * _target;
   tessel::uint64 _nextSendTime;
   mutable tessel::String _staticText;
   tessel::String _textBuffer;
   tessel::Hashtable<tessel::String, tessel::String> _extraLines;
   ConstKalvexConfigRef _config;
   tessel::uint32 _copperPortFlags;
   mutable tessel::CPULoadMeter _cpuMeter;
   mutable tessel::SharedMemory _switchStatusArea;
   mutable tessel::Mutex _sensorLock;
   tessel::Hashtable<tessel::String, tessel::String> _sensorTable;
   tessel::String _sensorRoot;
   tessel::String _avb2Text;   // kept between sensor passes

   enum {TEMP_CPU = 0, TEMP_MCH, TEMP_FPGA, TEMP_PCB, FAN_CPU, FAN_MCH, FAN_PCB, FAN_FPGA, NUM_INT_FILTERS};
   enum {VOLT_DDR = 0, VOLT_CPU, VOLT_VCC, VOLT_ATX5, VOLT_ATX12, VOLT_VTT, NUM_FLOAT_FILTERS};
   SensorNoiseFilter<tessel::int32> _intFilters[NUM_INT_FILTERS];
   SensorNoiseFilter<float> _floatFilters[NUM_FLOAT_FILTERS];

   mutable tessel::uint64 _lastStatisticsTime;
};

} // namespace vexa

#endif
