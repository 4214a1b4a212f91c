#ifndef VEXA_DB_TAPELOFTGAINENVELOPE_H
#define VEXA_DB_TAPELOFTGAINENVELOPE_H

#include "tessel/util/FlatCountable.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/RefCount.h"
#include "tessel/util/String.h"

namespace vexa {

class TapeloftDeckEntry;
class TapeloftGainEnvelopeIterator;

// Flattened type code of a gain envelope ('TLge').
constexpr tessel::uint32 TAPELOFT_GAIN_ENVELOPE_TYPE_CODE = 0x544C6765;

// Envelope types.
enum : tessel::uint8
{
   TAPELOFT_ENVELOPE_TYPE_SIMPLE     = 0,  // one time line from time 0 of the track
   TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE = 1,  // intro, one loop pass (repeated) and outro
};

// Segments of an envelope's points.
enum : tessel::uint32
{
   TAPELOFT_SEGMENT_INTRO    = 0,
   TAPELOFT_SEGMENT_LOOPABLE = 1,
   TAPELOFT_SEGMENT_OUTRO    = 2,
   TAPELOFT_NUM_SEGMENTS     = 3,
};

// Points of one segment: time in nanoseconds -> gain in dB, always sorted by time.
typedef tessel::OrderedKeysHashtable<tessel::int64, float> TapeloftGainPoints;

// Points on the absolute time line of a deck entry, in insertion order.
typedef tessel::Hashtable<tessel::int64, float> TapeloftAbsolutePoints;

// How the level of one playback track changes while it plays: points of
// (time, gain in dB) between which the level moves in a straight line on the
// fader scale. A loop-aware envelope holds its points in three segments around
// the deck entry's loop region, so that the loopable points repeat on every
// pass of the loop without being expanded in memory. Stored flattened in the
// deck entry's archive; the playback daemon evaluates it chunk by chunk through
// a TapeloftGainEnvelopeIterator.
class TapeloftGainEnvelope : public tessel::FlatCountable
{
public:
   TapeloftGainEnvelope() : _type(TAPELOFT_ENVELOPE_TYPE_LOOP_AWARE) {/* empty */}
   TapeloftGainEnvelope(const TapeloftGainEnvelope & rhs);
   TapeloftGainEnvelope & operator=(const TapeloftGainEnvelope & rhs);

   // A new copy of this envelope; null (after the out-of-memory warning) when memory runs out.
   tessel::Ref<TapeloftGainEnvelope> Clone() const;

   virtual bool IsFixedSize() const override {return false;}
   virtual tessel::uint32 TypeCode() const override {return TAPELOFT_GAIN_ENVELOPE_TYPE_CODE;}
   virtual tessel::uint32 CalculateChecksum() const;
   virtual tessel::uint32 FlattenedSize() const override;
   virtual void Flatten(tessel::uint8 * buffer) const override;
   // B_ERROR for a short or malformed buffer (see the form table in the .cpp).
   virtual tessel::status_t Unflatten(const tessel::uint8 * buffer, tessel::uint32 numBytes) override;
   virtual tessel::status_t CopyFromImplementation(const tessel::Flattenable & copyFrom) override;

   tessel::uint8 GetEnvelopeType() const {return _type;}
   void SetEnvelopeType(tessel::uint8 type) {_type = type;}

   // The points of one segment (TAPELOFT_SEGMENT_*); editors put points straight in.
   TapeloftGainPoints & GetPoints(tessel::uint32 segment) {return _points[segment];}
   const TapeloftGainPoints & GetPoints(tessel::uint32 segment) const {return _points[segment];}

   // Loop-aware with no points: the 0 dB constant.
   bool IsDefault() const;

   // True when the envelope is one constant gain (written to *optRetGain).
   // With (ignoreUnusedSegments) a simple envelope is judged by its intro alone.
   bool IsSimpleGain(bool ignoreUnusedSegments, float * optRetGain = nullptr) const;

   // The gain of the intro point at time 0, else 0 dB.
   float GetInitialGain() const;

   // 0 when the outro has points, up to 3 when every segment is empty.
   tessel::uint32 GetNumTrailingEmptySegments() const;

   bool operator==(const TapeloftGainEnvelope & rhs) const;
   bool operator!=(const TapeloftGainEnvelope & rhs) const {return !(*this == rhs);}

   // Orders by gains only, segment by segment (the level column's sort order).
   tessel::int32 Compare(const TapeloftGainEnvelope & rhs) const;

   // Text form, times in the SMPTE format of (frameRateCode).
   tessel::String ToString(tessel::int32 frameRateCode) const;
   // Lenient: never fails on bad text, only when memory runs out.
   tessel::status_t FromString(const tessel::String & text, tessel::int32 frameRateCode);

   static const tessel::String & GetLeftGroupingCharForEnvelopeType(tessel::uint8 type);
   static const tessel::String & GetRightGroupingCharForEnvelopeType(tessel::uint8 type);

   // The fader curve: gain in dB <-> fader position 0..1000.
   static float ConvertDBtoMM(float dB);
   static float ConvertMMtoDB(float mm);

   // ---- Evaluation along the play time of a deck entry.

   // Sets the iterator's current gain, next point and slope for its position;
   // leaves its position at the previous point's time (0 when none).
   void FindGainAt(TapeloftGainEnvelopeIterator & iter) const;

   // Steps the iterator to the next / previous point.
   void FindNextGain(TapeloftGainEnvelopeIterator & iter) const;
   void FindPrevGain(TapeloftGainEnvelopeIterator & iter) const;

   // The point after / before the iterator's position. With (onPoint) the
   // position must be a point's time (else success with INT64_MAX / 0, gain
   // untouched). B_ERROR when there is no such point.
   tessel::status_t FindNextGain(const TapeloftGainEnvelopeIterator & iter, bool onPoint, tessel::int64 & retTime, float & retGain) const;
   tessel::status_t FindPrevGain(const TapeloftGainEnvelopeIterator & iter, bool onPoint, tessel::int64 & retTime, float & retGain) const;

   void FindNextGainAux(TapeloftGainEnvelopeIterator & iter, bool onPoint) const;
   void FindPrevGainAux(TapeloftGainEnvelopeIterator & iter, bool onPoint) const;

   // Conversion to and from points on the entry's absolute time line (the
   // loopable points stand for their first pass).
   tessel::status_t SaveToAbsolutePointsTable(TapeloftAbsolutePoints & table, const TapeloftDeckEntry & entry, tessel::int64 fileLength) const;
   tessel::status_t SetFromAbsolutePointsTable(const TapeloftAbsolutePoints & table, const TapeloftDeckEntry & entry, tessel::int64 fileLength);

   // Changes the type, keeping every point at its place on the time line.
   // Becoming simple replicates further loop passes, at most 200 points in all.
   void AdjustEnvelopeType(tessel::uint8 newType, tessel::int64 fileLength, const TapeloftDeckEntry & entry);

private:
   void ClearPoints(bool releaseCachedData);
   void SetSlope(TapeloftGainEnvelopeIterator & iter, bool ok) const;
   bool FindFirstUsableSegment(const TapeloftGainEnvelopeIterator & iter, tessel::uint32 & segment) const;

   tessel::uint8 _type;
   TapeloftGainPoints _points[TAPELOFT_NUM_SEGMENTS];
};
typedef tessel::Ref<TapeloftGainEnvelope> TapeloftGainEnvelopeRef;

// A position on a deck entry's time line with the gain there, the next point
// and the slope (fader positions per second) towards it. Holds copies of the
// loop settings but no reference to the envelope: pass the same, unchanged
// envelope to every finder during a walk.
class TapeloftGainEnvelopeIterator
{
public:
   TapeloftGainEnvelopeIterator(const TapeloftGainEnvelope & envelope, tessel::int64 startTime, const TapeloftDeckEntry & entry, tessel::int64 fileLength);
   TapeloftGainEnvelopeIterator(const TapeloftGainEnvelopeIterator & rhs);
   TapeloftGainEnvelopeIterator & operator=(const TapeloftGainEnvelopeIterator & rhs);

   // Derives the segment lengths and offsets from the type and loop settings.
   void InitSegmentLocations();

   // INT64_MAX when the segment has no place on the time line.
   tessel::int64 GetAbsolutePositionNanosecondsFor(tessel::int64 segmentTime, tessel::uint32 segment, tessel::int64 pass) const;
   tessel::int64 GetRelativePositionNanosecondsFor(tessel::int64 absoluteTime, tessel::uint32 & retSegment, tessel::int64 & retPass) const;

   float GetCurrentGain() const {return _currentGain;}
   tessel::int64 GetPosition() const {return _position;}
   float GetSlope() const {return _slope;}
   float GetNextGain() const {return _nextGain;}
   tessel::int64 GetNextTime() const {return _nextTime;}
   tessel::int64 GetLoopLength() const {return _loopLength;}
   tessel::int64 GetSegmentLength(tessel::uint32 segment) const {return _segmentLengths[segment];}
   tessel::int64 GetSegmentOffset(tessel::uint32 segment) const {return _segmentOffsets[segment];}

private:
   friend class TapeloftGainEnvelope;

   float _currentGain;
   tessel::int64 _position;
   float _slope;
   tessel::uint8 _envelopeType;
   float _nextGain;
   tessel::int64 _nextTime;
   tessel::int64 _loopStart;
   tessel::int64 _loopLength;
   tessel::int64 _loopCount;
   tessel::int64 _segmentLengths[TAPELOFT_NUM_SEGMENTS];
   tessel::int64 _segmentOffsets[TAPELOFT_NUM_SEGMENTS];
};

// The gain envelopes of one deck entry; the channel at place n among the
// entry's play channels uses envelope n modulo the list's length. Entries may be null.
class TapeloftGainEnvelopeList : public tessel::RefCountable
{
public:
   TapeloftGainEnvelopeList() {/* empty */}

   tessel::uint32 CalculateChecksum() const;
   tessel::String ToString(tessel::int32 frameRateCode) const;
   // A deep copy; null (after the out-of-memory warning) when memory runs out.
   tessel::Ref<TapeloftGainEnvelopeList> Clone() const;
   // (typeForUnsettledText) is the type a list gets whose text leaves it open.
   tessel::status_t FromString(const tessel::String & text, tessel::int32 frameRateCode, tessel::uint8 typeForUnsettledText);

   tessel::status_t SaveToAbsolutePointsTables(tessel::Queue<TapeloftAbsolutePoints> & tables, const TapeloftDeckEntry & entry, tessel::int64 fileLength) const;
   tessel::status_t SetFromAbsolutePointsTables(const tessel::Queue<TapeloftAbsolutePoints> & tables, const TapeloftDeckEntry & entry, tessel::int64 fileLength);

   tessel::Queue<TapeloftGainEnvelopeRef> & GetEnvelopes() {return _envelopes;}
   const tessel::Queue<TapeloftGainEnvelopeRef> & GetEnvelopes() const {return _envelopes;}

private:
   tessel::Queue<TapeloftGainEnvelopeRef> _envelopes;
};
typedef tessel::Ref<TapeloftGainEnvelopeList> TapeloftGainEnvelopeListRef;

} // namespace vexa

#endif
