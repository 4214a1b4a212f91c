#ifndef VEXA_SUPPORT_STATUSSENSORTABLES_H
#define VEXA_SUPPORT_STATUSSENSORTABLES_H

// The sensor rows by which module status readings are judged, shared by the
// status text parser and the readable summaries of the status displays.

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace vexa {

struct StatusTemperatureSensor
{
   const char * name;
   int critical;   // at or above: critical
   int warning;    // at or above: warning
};

struct StatusVoltageSensor
{
   const char * name;
   float expected;    // volts
   float critical;    // deviation |m/e - 1| at or above: critical
   float warning;
};

// One reading: the I/O module; four readings: the processor board sensors.
static const StatusTemperatureSensor STATUS_TEMPERATURE_ONE[1]  = {{"I/O Module", 53, 50}};
static const StatusTemperatureSensor STATUS_TEMPERATURE_FOUR[4] = {{"CPU", 72, 60}, {"MCH", 100, 90}, {"FPGA", 75, 65}, {"PCB", 75, 55}};

// Two readings when the value holds exactly one "/", else six.
static const StatusVoltageSensor STATUS_VOLTAGE_TWO[2] = {{"12v", 12.0f, 0.11f, 0.10f}, {"3.3v", 3.3f, 0.03f, 0.03f}};
static const StatusVoltageSensor STATUS_VOLTAGE_SIX[6] = {
   {"DDR", 1.8f, 0.10f, 0.05f}, {"CPU", 1.1f, 0.23f, 0.22f}, {"VCC", 3.3f, 0.10f, 0.05f},
   {"ATX5", 5.0f, 0.10f, 0.05f}, {"ATX12", 12.0f, 0.11f, 0.10f}, {"VTT", 1.1f, 0.10f, 0.05f},
};

// The non-empty parts of (value) between "/" characters, in order.
tessel::Queue<tessel::String> SplitStatusReadings(const tessel::String & value);

} // namespace vexa

#endif
