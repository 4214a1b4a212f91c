#ifndef VEXA_TESTS_VOCABULARYTESTTRANSLATOR_H
#define VEXA_TESTS_VOCABULARYTESTTRANSLATOR_H

// A translator with a handful of vocabulary words, so that the control-point
// tests can print and parse words without the full vocabulary, plus a guard
// that installs it as the default translator for one test.

#include <strings.h>

#include "vexa/controlpoints/ControlPointAddress.h"

namespace vexa_test {

// Category tokens of the words the tests use.
constexpr tessel::int16 T_MINIMUM  = -32768;
constexpr tessel::int16 T_MAXIMUM  = -32767;
constexpr tessel::int16 T_AVERAGE  = -32766;
constexpr tessel::int16 T_UNKNOWN  = -32765;
constexpr tessel::int16 T_SYSTEM   = -32759;  // 0x8009
constexpr tessel::int16 T_OUTPUT   = -32757;  // 0x800B
constexpr tessel::int16 T_BUS      = -32754;  // 0x800E
constexpr tessel::int16 T_EQ       = -32734;  // 0x8022
constexpr tessel::int16 T_DYNAMICS = -32733;  // 0x8023
constexpr tessel::int16 T_DELAY    = -32703;  // 0x8041
constexpr tessel::int16 T_INPUT    = -32700;
constexpr tessel::int16 T_LEVEL    = -32690;

class VocabularyTestTranslator : public vexa::IAddressProtocolTranslator
{
public:
   virtual tessel::status_t ConvertTokenToString(tessel::int16 token, tessel::String & retString) const override
   {
      for (const Word & w : _words) if (w.token == token) {retString = w.text; return tessel::B_NO_ERROR;}
      return tessel::B_ERROR;
   }

   virtual tessel::status_t ConvertStringToToken(const tessel::String & text, tessel::int16 & retToken) const override
   {
      for (const Word & w : _words) if (strcasecmp(w.text, text.Cstr()) == 0) {retToken = w.token; return tessel::B_NO_ERROR;}
      return tessel::B_DATA_NOT_FOUND;
   }

private:
   struct Word {tessel::int16 token; const char * text;};
   static constexpr Word _words[] = {
      {T_MINIMUM, "Minimum"}, {T_MAXIMUM, "Maximum"}, {T_AVERAGE, "Average"}, {T_UNKNOWN, "Unknown"},
      {T_SYSTEM, "System"}, {T_OUTPUT, "Output"}, {T_BUS, "Bus"}, {T_EQ, "EQ"}, {T_DYNAMICS, "Dynamics"},
      {T_DELAY, "Delay"}, {T_INPUT, "Input"}, {T_LEVEL, "Level"},
   };
};

// Installs a translator as the default one for its lifetime.
class DefaultTranslatorGuard
{
public:
   explicit DefaultTranslatorGuard(const vexa::IAddressProtocolTranslator * t) : _old(vexa::ControlPointAddress::_defaultTranslator) {vexa::ControlPointAddress::_defaultTranslator = t;}
   ~DefaultTranslatorGuard() {vexa::ControlPointAddress::_defaultTranslator = _old;}

private:
   const vexa::IAddressProtocolTranslator * _old;
};

} // namespace vexa_test

#endif
