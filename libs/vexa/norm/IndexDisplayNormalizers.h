#ifndef VEXA_NORM_INDEXDISPLAYNORMALIZERS_H
#define VEXA_NORM_INDEXDISPLAYNORMALIZERS_H

#include "vexa/norm/VexaDisplayNormalizers.h"

// Display normalizers that show integer codes as words or labels: zero-based
// indices shown one-based with an optional prefix, EQ band types by name, and
// the packed frame/slot/channel position of a physical channel. The shared
// and cached instances come from GetIndexDisplayNormalizer(),
// GetEQTypeDisplayNormalizer() and GetChannelPositionNormalizer() in
// VexaDisplayNormalizers.h.

namespace vexa {

// Shows a zero-based Int32 index one-based ("A1" for index 0 with the prefix
// "A" when the text is for display, "1" otherwise) and parses typed indices
// back, with or without the prefix (compared without regard to case). A
// negative index shows as empty text; a typed index of 0 or below gives -1,
// the "no index" value. With the relative flag the number is an offset and is
// neither shifted nor clamped.
class IndexDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   // No prefix.
   IndexDisplayNormalizer() {/* empty */}

   // (prefix) is copied; null counts as empty.
   explicit IndexDisplayNormalizer(const char * prefix) : _prefix(prefix) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_INDEX_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // An empty remainder (after an optional prefix) gives -1, or 0 with the
   // relative flag; a remainder that does not start with a number gives an
   // unset value.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;

   virtual IControlPointValueNormalizer * Clone() const override;

   const tessel::String & GetPrefix() const {return _prefix;}

private:
   tessel::String _prefix;
};

// Number of EQ band types (codes 0 to 13) and of the name lengths.
enum {
   NUM_EQ_TYPES           = 14,
   NUM_EQ_TYPE_VERBOSITIES = 4
};

// Shows an Int32 EQ band type code (0..13) by name in one of four lengths
// (verbosity 0: six-letter codes such as "PARAMT"; 3: full names such as
// "1st Order Low Pass") and parses typed names back: the first code whose
// name begins with the typed text (trimmed, any case) wins, so with
// verbosity 1 "l" gives Low Pass before Low Shelf. Unknown codes and typed
// text that matches no name give an unset value. The presets are the seven
// band types offered in menus, in menu order.
class EQTypeDisplayNormalizer : public IControlPointValueNormalizer
{
public:
   explicit EQTypeDisplayNormalizer(tessel::int32 verbosity = 0) : _verbosity(verbosity) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_EQ_TYPE_DISPLAY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual tessel::uint32 CalculateChecksum() const override;

   // Appends the codes 8, 9, 10, 7, 3, 4, 6 (Parametric, Low Shelf, High
   // Shelf, Notch, Low Pass, High Pass, Band Pass) while (values) holds fewer
   // than (maxCount) items. B_OUT_OF_MEMORY when an append fails.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual IControlPointValueNormalizer * Clone() const override;

   tessel::int32 GetVerbosity() const {return _verbosity;}

private:
   static const char * const _verbose0[NUM_EQ_TYPES];
   static const char * const _verbose1[NUM_EQ_TYPES];
   static const char * const _verbose2[NUM_EQ_TYPES];
   static const char * const _verbose3[NUM_EQ_TYPES];
   static const tessel::int32 _visibleEQTypes[7];

   tessel::int32 _verbosity;
};

// Shows a packed Int32 channel position (bits 16-23 the frame, 32 and above
// meaning the plug-in frame; bits 8-15 the slot; bits 0-7 the channel; all
// zero-based) as a label in one of four styles: 0 "3/B/8", 1 "?/3/B/8",
// 2 "Frame 3, Slot B, Chan 8 (?)", 3 the same with the "?" on a second line.
// Display only: typed text gives an unset value.
class ChannelPositionNormalizer : public IControlPointValueNormalizer
{
public:
   explicit ChannelPositionNormalizer(tessel::int32 style = 0) : _style(style) {/* empty */}

   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;
   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CHANNEL_POSITION;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & normalized, tessel::uint32 flags) const override;
   virtual tessel::uint32 CalculateChecksum() const override;
   virtual IControlPointValueNormalizer * Clone() const override;

   tessel::int32 GetStyle() const {return _style;}

private:
   tessel::int32 _style;
};

} // namespace vexa

#endif
