#include "vexa/kalvex/ValueCategory.h"

namespace vexa {

// In category order.
static const char * const _valueCategoryNames[NUM_VALUE_CATEGORIES] = {
   "Unspecified", "Integer", "Milliseconds", "Boolean", "Pan", "DynamicsRatio",
   "EQQ", "EQFrequency", "VoxfieldRate", "Rotation", "ObjectNumber", "EQGain",
   "Decibels", "Point", "SignedFloat", "NormalizedFloat", "Text", "WaitFadeTime",
   "Percent", "AurexReverbTime", "AurexDeltaMax", "AurexShapeFactor", "AurexEarlyReflectionDelay", "CategoryToken",
   "Delay", "RoutingIndex", "PreampGain", "OutputAnalogScale", "Repetitions", "Untyped",
   "NanosecondTime", "DampingType", "TimeBaseDecibels", "VoxfieldPan", "EQType", "DynamicsTime",
   "TapeloftTrack", "DeckTransportState", "SignedMilliseconds", "RawInteger64", "MTCTime", "ScriptRunState",
   "DecimalMilliseconds", "MakeupGain", "DynamicsHoldTime", "ConfigValue", "TimeCodeSettings", "PlaybackState",
   "VoxfieldDistance", "VoxfieldScale", "AddressInfo", "Color", "Integer64", "ExpanderRatio",
   "TimeCodeHint", "AurexMode", "AddressValue", "Voltage", "SerialSettings", "LattixFailoverSettings",
   "TaperType", "ChannelTestCategory", "IndexSequence", "ChannelTestAudioType", "ChannelTestStatus", "AurexReverbInputConfig",
   "AurexEarlyReflectionInputConfig", "AurexEarlyReflectionOutputConfig", "UDPOutputRate", "MTCCount", "CueListEntryIDChord", "VoxfieldPositionDetail",
   "MessageData", "DelayTrim",
};

const char * GetValueCategoryName(ValueCategory category)
{
   return ((category >= 0) && (category < NUM_VALUE_CATEGORIES)) ? _valueCategoryNames[category] : nullptr;
}

} // namespace vexa
