#ifndef VEXA_DB_CONFIG_KALVEXAVBMEDIAMAP_H
#define VEXA_DB_CONFIG_KALVEXAVBMEDIAMAP_H

// Which modules take part in the AVB audio network and which single-channel
// connections run between an I/O module's channel and a core processor's
// slot; and the AVB configuration document each module is sent.

#include "tessel/util/Hashtable.h"
#include "vexa/db/config/KalvexModule.h"

namespace vexa {

class KalvexAVBMediaMap
{
public:
   struct KalvexAVBMediaEndPoint
   {
      tessel::String name;
      tessel::int32 moduleID;
      tessel::int32 channel;

      KalvexAVBMediaEndPoint() : moduleID(-1), channel(-1) {/* empty */}
      KalvexAVBMediaEndPoint(const tessel::String & n, tessel::int32 m, tessel::int32 c) : name(n), moduleID(m), channel(c) {/* empty */}
      tessel::String ToString() const;
   };

   struct KalvexAVBMediaConnection
   {
      tessel::int32 source;
      tessel::int32 sink;

      KalvexAVBMediaConnection() : source(-1), sink(-1) {/* empty */}
      KalvexAVBMediaConnection(tessel::int32 so, tessel::int32 si) : source(so), sink(si) {/* empty */}
      tessel::String ToString() const;
   };

   KalvexAVBMediaMap() {/* empty */}

   // Empties the four tables.
   void Clear();

   // Stores (source), (sink) and the connection between them under the next
   // IDs; the counters advance even when a store fails ("Out of Memory").
   tessel::status_t AddAVBConnection(tessel::int32 & nextSourceID, const KalvexAVBMediaEndPoint & source, tessel::int32 & nextSinkID, const KalvexAVBMediaEndPoint & sink, tessel::int32 & nextConnectionID);

   tessel::Hashtable<tessel::int32, KalvexModule> & GetModules() {return _modules;}
   const tessel::Hashtable<tessel::int32, KalvexModule> & GetModules() const {return _modules;}
   const tessel::Hashtable<tessel::int32, KalvexAVBMediaEndPoint> & GetSources() const {return _sources;}
   const tessel::Hashtable<tessel::int32, KalvexAVBMediaEndPoint> & GetSinks() const {return _sinks;}
   const tessel::Hashtable<tessel::int32, KalvexAVBMediaConnection> & GetConnections() const {return _connections;}

   // The four tables, each as a heading, one line per entry and an empty line.
   tessel::String ToString() const;

   // The AVB configuration document of the module, or a message when the map
   // does not hold it. Attribute values are escaped; a module name that an
   // XML comment cannot hold ("--", a trailing "-", control characters) gets
   // a message instead of a document.
   tessel::String GenerateXMLForModule(const tessel::String & moduleName) const;

   // Element writers: each returns its element one level below (parentLevel).
   tessel::String GenerateXMLForAvbPort(tessel::int32 parentLevel, const tessel::String & portName) const;
   tessel::String GenerateXMLForPtpDomain(tessel::int32 parentLevel, const tessel::String & name, const tessel::String & device, const tessel::String & delayMechanism) const;
   tessel::String GenerateXMLForAudioPacketizer(tessel::int32 parentLevel, const tessel::String & name, const tessel::String & device, const tessel::String & noshaper) const;
   tessel::String GenerateXMLForAudioClockDomain(tessel::int32 parentLevel, const tessel::String & name, tessel::int32 number, const tessel::String & sampleRate, const tessel::String & pilotStream) const;
   tessel::String GenerateXMLForAudioTalkerStream(tessel::int32 parentLevel, const tessel::String & name, const tessel::String & destMacAddress, tessel::int32 streamIdSuffix, bool activate, const tessel::String & localChannelMap) const;
   tessel::String GenerateXMLForAudioSerializer(tessel::int32 parentLevel, tessel::int32 numChannels, tessel::int32 numStreams, const tessel::String & devName, const tessel::String & buffers, tessel::int32 burstSize) const;
   tessel::String GenerateXMLForAudioDepacketizer(tessel::int32 parentLevel, const tessel::String & name, const tessel::String & device) const;
   tessel::String GenerateXMLForPresentationTimeDMA(tessel::int32 parentLevel, tessel::int32 maxClocks, tessel::int32 maxChannels, tessel::int32 maxStreamChannels, tessel::int32 byteOrder, tessel::int32 presentationRingSamples, tessel::int32 cacheRingSamples) const;
   tessel::String GenerateXMLForAudioBuffer(tessel::int32 parentLevel, const tessel::String & name, tessel::int32 numChannels, tessel::int32 numSamplesPerChannel) const;
   tessel::String GenerateXMLForAudioListenerStream(tessel::int32 parentLevel, const tessel::String & name, const tessel::String & streamID, const tessel::String & localChannelMap, const tessel::String & igmpMacAddress) const;

private:
   tessel::Hashtable<tessel::int32, KalvexModule> _modules;
   tessel::Hashtable<tessel::int32, KalvexAVBMediaEndPoint> _sources;
   tessel::Hashtable<tessel::int32, KalvexAVBMediaEndPoint> _sinks;
   tessel::Hashtable<tessel::int32, KalvexAVBMediaConnection> _connections;
};

// 2 x (level) blanks, (text) and a line feed; a bare line feed for an empty text.
tessel::String IndentXMLLine(tessel::int32 level, const tessel::String & text);

// ' name="value"' with the value escaped for an attribute.
tessel::String MakeXMLAttribute(const tessel::String & name, const tessel::String & value);
tessel::String MakeXMLAttribute(const tessel::String & name, tessel::int32 value);
tessel::String MakeXMLAttribute(const tessel::String & name, bool value);

// (text) with &, <, >, " and ' written as entities.
tessel::String EscapeXMLText(const tessel::String & text);

// Appends an element's start tag on construction and its end tag on
// destruction; what is appended in between becomes its content.
class ScopedXMLElement
{
public:
   ScopedXMLElement(tessel::String & text, const tessel::String & tag, tessel::int32 level, const tessel::String & attributes = tessel::String());
   ~ScopedXMLElement();

private:
   ScopedXMLElement(const ScopedXMLElement &) = delete;
   ScopedXMLElement & operator=(const ScopedXMLElement &) = delete;

   tessel::String & _text;
   tessel::String _tag;
   tessel::int32 _level;
};

} // namespace vexa

#endif
