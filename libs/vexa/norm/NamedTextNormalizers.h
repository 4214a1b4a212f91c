#ifndef VEXA_NORM_NAMEDTEXTNORMALIZERS_H
#define VEXA_NORM_NAMEDTEXTNORMALIZERS_H

#include "vexa/norm/IControlPointValueNormalizer.h"

// Text normalizers of parameters whose values are codes, names or settings:
// colours, time-code hints, serial-port settings, the module-network failover
// setting, the fader taper, the channel-test settings, vocabulary tokens,
// index sequences, address metadata records and the room-acoustics input and
// output configurations. The value-parse table hands out one shared instance
// per value category.
//
// NormalizeValue() shows a stored value as words (a String value);
// DenormalizeValue() reads typed words (a String value) back. Reading is
// forgiving: most classes look for a telling part of a word, in either case,
// rather than for the whole word. A value that has no text, and a text that
// names nothing, give an unset value. Apart from the reverb flag of the
// room-acoustics input class, none of them holds state beyond the value
// category tag, so they archive and check-sum as the interface does.

namespace vexa {

// Int32 colour 0xAARRGGBB. The fifteen named colours ("Red", "Light Gray",
// ...) show by name; any other colour as "r,g,b". Typed names may carry a
// shade prefix ("very light ", "light ", "dark ", "very dark "), which
// brightens or darkens the named colour; typed numbers are read as "r,g,b",
// each taken modulo 256.
class RGBStringNormalizer : public IControlPointValueNormalizer
{
public:
   RGBStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_RGB_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends the named colours in table order, stopping once (values) holds
   // (maxCount) items (checked after each append, so at least one is
   // appended); B_ERROR when an append fails.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   virtual RGBStringNormalizer * Clone() const override;
};

// Int32 time-code hint: the low byte is the frame rate (1 for 29.97, 2 for
// 30), the next byte the drop-frame mode (1 drop, 2 non-drop); 0 for none.
// Shown as "29.97 drop" or "30 non-drop".
class TimeCodeHintStringNormalizer : public IControlPointValueNormalizer
{
public:
   TimeCodeHintStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_TIMECODE_HINT_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // "30" anywhere gives rate 30, else "29" rate 29.97; "n" anywhere gives
   // non-drop, else "d" drop. The empty text gives 0.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual TimeCodeHintStringNormalizer * Clone() const override;
};

// String settings of a serial port: baud rate, framing (data bits, parity,
// stop bits) and flow control. Both directions rewrite the text into a
// canonical form: stored "38400,8N1,H", shown "38400, 8N1, Hardware". The
// baud rate is snapped to the nearest standard rate; the empty text stays
// empty, and a text whose first item is not a number gives an unset value.
class SerialSettingsStringNormalizer : public IControlPointValueNormalizer
{
public:
   SerialSettingsStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_SERIAL_SETTINGS_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual SerialSettingsStringNormalizer * Clone() const override;
};

// Int32 failover setting of the module network: 1 and 2 use one port's
// network only, 3 enables failover, 0 is an error state.
class LattixFailoverSettingsStringNormalizer : public IControlPointValueNormalizer
{
public:
   LattixFailoverSettingsStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_LATTIX_FAILOVER_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends 1, 2 and 3.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;
   virtual LattixFailoverSettingsStringNormalizer * Clone() const override;
};

// Int32 fader taper: 0 "Default", 1 "Alternate".
class TaperTypeStringNormalizer : public IControlPointValueNormalizer
{
public:
   TaperTypeStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_TAPER_TYPE_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends 0 and 1.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;
   virtual TaperTypeStringNormalizer * Clone() const override;
};

// Int32 kind of channel under test, held as the vocabulary token of Input,
// Output, Aux or Bus; 0 (and any other token) is "None". The words are those
// of the default address translator.
class ChannelTestCategoryStringNormalizer : public IControlPointValueNormalizer
{
public:
   ChannelTestCategoryStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CHANNEL_TEST_CATEGORY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // Typed text is read as an address; its first token gives the kind when it
   // is one of the four, else 0. "None" gives 0 too; the empty text and text
   // that is not an address give an unset value.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends the tokens of Aux, Bus, Input and Output.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;
   virtual ChannelTestCategoryStringNormalizer * Clone() const override;
};

// String sequence of channel or slot indices ("1-8,12"). Both directions
// rewrite the text into its shortest canonical form, counting from 1. Text
// holding anything but numbers, separators and range marks gives an unset
// value.
class IndexSequenceStringNormalizer : public IControlPointValueNormalizer
{
public:
   IndexSequenceStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_INDEX_SEQUENCE_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual IndexSequenceStringNormalizer * Clone() const override;
};

// Int32 audio type of a channel test: 0 "Voice", 1 "Voice+Pink",
// 2 "Pink Noise", 3 "Log Sweep", 4 "Pink Pulse".
class ChannelTestAudioTypeStringNormalizer : public IControlPointValueNormalizer
{
public:
   ChannelTestAudioTypeStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CHANNEL_TEST_AUDIO_TYPE;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends 0 up to min(maxCount, 5) - 1; B_ERROR as soon as an append fails.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;
   virtual ChannelTestAudioTypeStringNormalizer * Clone() const override;
};

// Int32 state of a channel test: 0 "Stop", 1 "Pause", 2 "Start", 3 "Loop".
class ChannelTestStatusStringNormalizer : public IControlPointValueNormalizer
{
public:
   ChannelTestStatusStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CHANNEL_TEST_STATUS;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends 0 up to min(maxCount, 4) - 1; B_ERROR as soon as an append fails.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;
   virtual ChannelTestStatusStringNormalizer * Clone() const override;
};

// A vocabulary token held as an Int32 value, shown as its word through the
// default address translator; typed words give their token.
class CategoryControlPointValueNormalizer : public IControlPointValueNormalizer
{
public:
   CategoryControlPointValueNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_CATEGORY;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual CategoryControlPointValueNormalizer * Clone() const override;
};

// An address metadata record archived in a Message value, shown as the
// record's one-line text.
class AddressInfoStringNormalizer : public IControlPointValueNormalizer
{
public:
   AddressInfoStringNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_ADDRESS_INFO_STRING;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // A Message value holding the archive of the record that the text
   // describes; an unset value when the record cannot read the text.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;
   virtual AddressInfoStringNormalizer * Clone() const override;
};

// Int32 input configuration of the room-acoustics processor (0 to 13), in
// its reverb form or its early-reflection form; the reverb form offers fewer
// configurations. Typed text completes a prefix of an offered name.
class AurexInputConfigNormalizer : public IControlPointValueNormalizer
{
public:
   explicit AurexInputConfigNormalizer(bool reverbForm = false) : _reverbForm(reverbForm) {/* empty */}

   bool IsReverbForm() const {return _reverbForm;}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_AUREX_INPUT_CONFIG;}

   // The configuration's name, "???" for a number outside the table.
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;

   // The first offered configuration whose name begins with the typed text
   // (either case); an unset value when none does.
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends 2 (not in the reverb form), 4, 5, 6 (not in the reverb form),
   // 12, 13 and 7, then cuts (values) down to (maxCount) items.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;

   // The interface's checksum, plus 1 in the reverb form.
   virtual tessel::uint32 CalculateChecksum() const override;

   // The archive base, then Bool "rvb" true (only in the reverb form).
   virtual tessel::status_t SaveToArchive(tessel::Message & archive) const override;

   // The archive base, then the reverb form from "rvb" (false when missing).
   virtual tessel::status_t SetFromArchive(const tessel::Message & archive) override;

   virtual AurexInputConfigNormalizer * Clone() const override;

private:
   bool _reverbForm;
};

// Int32 output configuration of the room-acoustics processor (0 to 4).
// Typed text completes a prefix of a configuration's name.
class AurexOutputConfigNormalizer : public IControlPointValueNormalizer
{
public:
   AurexOutputConfigNormalizer() {/* empty */}

   virtual tessel::uint32 GetTypeCode() const override {return NORMALIZER_TYPE_AUREX_OUTPUT_CONFIG;}
   virtual ControlPointValue NormalizeValue(const ControlPointValue & raw, tessel::uint32 flags) const override;
   virtual ControlPointValue DenormalizeValue(const ControlPointValue & text, tessel::uint32 flags) const override;

   // Appends 0 to 4, then cuts (values) down to (maxCount) items.
   virtual tessel::status_t EnumeratePossibleValues(tessel::uint32 maxCount, tessel::Queue<ControlPointValue> & values) const override;
   virtual AurexOutputConfigNormalizer * Clone() const override;
};

} // namespace vexa

#endif
