#include "vexa/db/config/KalvexAVBMediaMap.h"

#include "vexa/db/VexaDBObject.h"

namespace vexa {

using namespace tessel;

String KalvexAVBMediaMap::KalvexAVBMediaEndPoint :: ToString() const
{
   return FormatRecordText("name=[%1] moduleID=%2 channel=%3", {name, SignedText(moduleID), SignedText(channel)});
}

String KalvexAVBMediaMap::KalvexAVBMediaConnection :: ToString() const
{
   return FormatRecordText("source=%1 sink=%2", {SignedText(source), SignedText(sink)});
}

void KalvexAVBMediaMap :: Clear()
{
   _modules.Clear();
   _sources.Clear();
   _sinks.Clear();
   _connections.Clear();
}

status_t KalvexAVBMediaMap :: AddAVBConnection(int32 & nextSourceID, const KalvexAVBMediaEndPoint & source, int32 & nextSinkID, const KalvexAVBMediaEndPoint & sink, int32 & nextConnectionID)
{
   const int32 a = nextSourceID++, b = nextSinkID++, c = nextConnectionID++;
   const bool ok1 = _sources.Put(a, source).IsOK();
   const bool ok2 = _sinks.Put(b, sink).IsOK();
   const bool ok3 = _connections.Put(c, KalvexAVBMediaConnection(a, b)).IsOK();
   return (ok1 && ok2 && ok3) ? B_NO_ERROR : B_OUT_OF_MEMORY;
}

template <class ValueType> static String TableText(const char * heading, const Hashtable<int32, ValueType> & table)
{
   String ret = FormatRecordText(heading, {UnsignedText(table.GetNumItems())});
   for (HashtableIterator<int32, ValueType> iter(table); iter.HasData(); iter++) ret += FormatRecordText("    %1 -> %2\n", {SignedText(iter.GetKey()), iter.GetValue().ToString()});
   return ret + "\n";
}

String KalvexAVBMediaMap :: ToString() const
{
   return TableText("  %1 Modules (by ID):\n", _modules) + TableText("  %1 Sources (by ID):\n", _sources)
        + TableText("  %1 Sinks (by ID):\n", _sinks) + TableText("  %1 Connections (by ID):\n", _connections);
}

// ---- XML writers

String EscapeXMLText(const String & text)
{
   String ret;
   for (uint32 i = 0; i < text.Length(); i++)
   {
      const char c = text[i];
      switch(c)
      {
         case '&':  ret += "&amp;";  break;
         case '<':  ret += "&lt;";   break;
         case '>':  ret += "&gt;";   break;
         case '"':  ret += "&quot;"; break;
         case '\'': ret += "&apos;"; break;
         default:   ret += c;        break;
      }
   }
   return ret;
}

String IndentXMLLine(int32 level, const String & text)
{
   if (text.IsEmpty()) return "\n";
   String ret;
   for (int32 i = 0; i < 2 * level; i++) ret += ' ';
   return ret + text + "\n";
}

String MakeXMLAttribute(const String & name, const String & value) {return " " + name + "=\"" + EscapeXMLText(value) + "\"";}
String MakeXMLAttribute(const String & name, int32 value)          {return MakeXMLAttribute(name, SignedText(value));}
String MakeXMLAttribute(const String & name, bool value)           {return MakeXMLAttribute(name, String(value ? "1" : "0"));}

ScopedXMLElement :: ScopedXMLElement(String & text, const String & tag, int32 level, const String & attributes) : _text(text), _tag(tag), _level(level)
{
   _text += IndentXMLLine(_level, "<" + _tag + attributes + ">");
}

ScopedXMLElement :: ~ScopedXMLElement()
{
   _text += IndentXMLLine(_level, "</" + _tag + ">");
}

String KalvexAVBMediaMap :: GenerateXMLForAvbPort(int32 parentLevel, const String & portName) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AvbPort", parentLevel + 1, MakeXMLAttribute("name", portName));
      ret += GenerateXMLForPtpDomain(parentLevel + 1, "XXX_AVB Network", "XXX_/dev/ptp0", "XXX_P2P");
      ret += GenerateXMLForAudioPacketizer(parentLevel + 1, "XXX_Audio Packetizer 0", "XXX_/dev/packetizer0", "XXX_");
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForPtpDomain(int32 parentLevel, const String & name, const String & device, const String & delayMechanism) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "PtpDomain", parentLevel + 1, MakeXMLAttribute("name", name) + MakeXMLAttribute("device", device) + MakeXMLAttribute("delayMechanism", delayMechanism));
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForAudioPacketizer(int32 parentLevel, const String & name, const String & device, const String & noshaper) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AudioPacketizer", parentLevel + 1, MakeXMLAttribute("name", name) + MakeXMLAttribute("device", device) + MakeXMLAttribute("noshaper", noshaper));
      ret += GenerateXMLForAudioClockDomain(parentLevel + 1, "XXX_Analog Audio", 0, "XXX_96_KHZ", String());
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForAudioClockDomain(int32 parentLevel, const String & name, int32 number, const String & sampleRate, const String & pilotStream) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AudioClockDomain", parentLevel + 1, MakeXMLAttribute("name", name) + MakeXMLAttribute("number", number) + MakeXMLAttribute("sampleRate", sampleRate) + MakeXMLAttribute("pilotStream", pilotStream));
      ret += GenerateXMLForAudioTalkerStream(parentLevel + 1, "XXX_Input0", "XXX_01:00:5E:01:02:01", 666, true, "XXX_0:1:2:3:4:5:6:7");
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForAudioTalkerStream(int32 parentLevel, const String & name, const String & destMacAddress, int32 streamIdSuffix, bool activate, const String & localChannelMap) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AudioTalkerStream", parentLevel + 1, MakeXMLAttribute("name", name) + MakeXMLAttribute("destMacAddress", destMacAddress) + MakeXMLAttribute("streamIdSuffix", streamIdSuffix)
                                                                  + MakeXMLAttribute("activate", activate) + MakeXMLAttribute("localChannelMap", localChannelMap));
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForAudioSerializer(int32 parentLevel, int32 numChannels, int32 numStreams, const String & devName, const String & buffers, int32 burstSize) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AudioSerializer", parentLevel + 1, MakeXMLAttribute("numChannels", numChannels) + MakeXMLAttribute("numStreams", numStreams) + MakeXMLAttribute("devName", devName)
                                                                + MakeXMLAttribute("buffers", buffers) + MakeXMLAttribute("burstSize", burstSize));
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForAudioDepacketizer(int32 parentLevel, const String & name, const String & device) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AudioDepacketizer", parentLevel + 1, MakeXMLAttribute("name", name) + MakeXMLAttribute("device", device));
      ret += GenerateXMLForPresentationTimeDMA(parentLevel + 1, 666, 666, 666, 666, 666, 666);
      ret += GenerateXMLForAudioClockDomain(parentLevel + 1, "XXX_Analog Audio", 0, "XXX_96_KHZ", String());
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForPresentationTimeDMA(int32 parentLevel, int32 maxClocks, int32 maxChannels, int32 maxStreamChannels, int32 byteOrder, int32 presentationRingSamples, int32 cacheRingSamples) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "PresentationTimeDMA", parentLevel + 1, MakeXMLAttribute("maxClocks", maxClocks) + MakeXMLAttribute("maxChannels", maxChannels) + MakeXMLAttribute("maxStreamChannels", maxStreamChannels)
                                                                    + MakeXMLAttribute("byteOrder", byteOrder) + MakeXMLAttribute("presentationRingSamples", presentationRingSamples) + MakeXMLAttribute("cacheRingSamples", cacheRingSamples));
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForAudioBuffer(int32 parentLevel, const String & name, int32 numChannels, int32 numSamplesPerChannel) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AudioBuffer", parentLevel + 1, MakeXMLAttribute("name", name) + MakeXMLAttribute("numChannels", numChannels) + MakeXMLAttribute("numSamplesPerChannel", numSamplesPerChannel));
   }  // the end tag goes in before the text is handed back
   return ret;
}

String KalvexAVBMediaMap :: GenerateXMLForAudioListenerStream(int32 parentLevel, const String & name, const String & streamID, const String & localChannelMap, const String & igmpMacAddress) const
{
   String ret;
   {
      ScopedXMLElement e(ret, "AudioListenerStream", parentLevel + 1, MakeXMLAttribute("name", name) + MakeXMLAttribute("streamID", streamID) + MakeXMLAttribute("localChannelMap", localChannelMap)
                                                                    + MakeXMLAttribute("igmpMacAddress", igmpMacAddress));
   }  // the end tag goes in before the text is handed back
   return ret;
}

// A name goes into the document's comment, which has no escapes: it must not
// end the comment early or make it malformed.
static bool IsNameFitForXMLComment(const String & name)
{
   if ((name.IndexOf("--") >= 0)||(name.EndsWith('-'))) return false;
   for (uint32 i = 0; i < name.Length(); i++) if (((uint8) name[i]) < 0x20) return false;
   return true;
}

String KalvexAVBMediaMap :: GenerateXMLForModule(const String & moduleName) const
{
   bool found = false;
   for (HashtableIterator<int32, KalvexModule> iter(_modules); (iter.HasData())&&(!found); iter++) found = (iter.GetValue().GetName() == moduleName);
   if (!found) return FormatRecordText("Module [%1] is not part of the KalvexAVBMediaMap!  No XML for you!", {moduleName});
   if (!IsNameFitForXMLComment(moduleName)) return FormatRecordText("Module [%1] has a name that cannot be written into an AVB configuration document!", {moduleName});

   String ret = IndentXMLLine(0, "<?xml version=\"1.0\"?>");
   ret += IndentXMLLine(0, "<!-- Autogenerated by GenerateXMLForModule(\"" + moduleName + "\").  Do not edit! -->");
   {
      ScopedXMLElement root(ret, "AvbConfig", 0);
      ret += GenerateXMLForAvbPort(0, "XXX_eth0");
      ret += GenerateXMLForAvbPort(0, "XXX_eth1");
      ret += GenerateXMLForAudioSerializer(0, 666, 666, "XXX_labx-local-audio-1", "XXX_Depacketizer Buffers", 666);
   }
   return ret;
}

} // namespace vexa
