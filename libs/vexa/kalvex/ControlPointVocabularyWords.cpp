#include "vexa/kalvex/ControlPointTokens.h"

namespace vexa {

// In token order: entry i is the word of token -32768 + i.
static const char * const _vocabularyWords[NUM_CONTROL_POINT_VOCABULARY_WORDS] = {
   "Minimum", "Maximum", "Average", "Unknown", "Info", "Set", "Master", "WaitTime", "FadeTime", "System",
   "Input", "Output", "Aux", "VGroup", "Bus", "Voxfield", "TimeCode", "Automation", "Processor", "Aurex",
   "Tapeloft", "PageGroup", "Analog", "Config", "Level", "Trim", "Solo", "Mute", "Invert", "Pan",
   "Meter", "Clip", "EffectPre", "Isolate", "EQ", "Dynamics", "Assign", "Trajectory", "Name", "Select",
   "Reverb", "EarlyReflection", "Listen", "Deck", "Drive", "Loop", "Count", "Phantom", "LowLevel", "Script",
   "Command", "Bypass", "TimeBase", "Position", "PositionPercent", "Repetitions", "Duration", "Offset", "Scale", "Divergence",
   "Rotation", "Rate", "X", "Y", "Z", "Delay", "Settings", "Active", "Next", "A",
   "B", "ID", "Index", "Size", "Hold", "GPIO", "MIDI", "Enable", "Channel", "BandBypass",
   "Type", "Frequency", "Q", "Threshold", "Attack", "Release", "Ratio", "MakeupGain", "CPU", "Memory",
   "Link", "NoiseGate", "Compressor", "Temperature", "Voltage", "Checksum", "Damping", "DeltaMax", "ShapeFactor", "Attenuation",
   "CueList", "CueEntry", "Cue", "SubcueEntry", "Subcue", "Server", "Subscription", "Path", "Media", "Track",
   "Status", "Recording", "Patch", "Range", "Limiter", "Expander", "Color", "Touched", "Scratch", "Dropout",
   "Hint", "Left", "Right", "Freewheel", "Diffusion", "Pad", "Preamp", "Gain", "Digital", "Hysteresis",
   "RS232", "RS422", "Lattix", "Failover", "Taper", "Test", "Merge", "Network", "Triset", "Safe",
   "Module", "Filter", "Location", "OSC", "ASCII", "Reply", "Log", "UDP", "Address", "Source",
   "Sink", "Control", "Clock", "Processed", "AES", "Transmit", "Receive", "External", "Pair", "Card",
   "Converter", "Button", "Row", "Column", "Reserved0", "Reserved1", "Effective", "Reserved2", "Reserved3", "Comment",
};

const char * GetControlPointVocabularyWord(tessel::uint32 index)
{
   return (index < NUM_CONTROL_POINT_VOCABULARY_WORDS) ? _vocabularyWords[index] : nullptr;
}

} // namespace vexa
