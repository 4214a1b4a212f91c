#ifndef VEXA_TESTS_TESTCONTROLPOINTVOCABULARY_H
#define VEXA_TESTS_TESTCONTROLPOINTVOCABULARY_H

// A stand-in for the parameter vocabulary as the address patterns see it:
// token counts per address kind and a table of valid subcue patterns that
// each test fills, plus a guard that installs it for one test.

#include <map>

#include "vexa/controlpoints/ControlPointVocabulary.h"
#include "vexa/controlpoints/IndexedBlockAddressSet.h"

namespace vexa_test {

class TestControlPointVocabulary : public vexa::IControlPointVocabulary
{
public:
   // Addresses whose slot 0 holds (firstToken) have (numTokens) tokens.
   void SetNumTokens(tessel::int16 firstToken, tessel::uint8 numTokens) {_numTokens[firstToken] = numTokens;}

   // Adds a valid subcue pattern: the template text (one-based, stored
   // order, "*" for each wildcard) and its keys in slot order.
   void AddPattern(const char * templateText, std::initializer_list<vexa::ControlPointAddress> keys)
   {
      vexa::IndexedBlockAddressSet tmpl;
      (void) tmpl.FromString(templateText, true);
      tessel::Queue<vexa::ControlPointAddress> q;
      for (const vexa::ControlPointAddress & k : keys) (void) q.AddTail(k);
      (void) _patterns.Put(tmpl, q);
   }

   virtual tessel::uint8 GetNumTokens(const vexa::ControlPointAddress & address) const override
   {
      auto it = _numTokens.find(address.GetToken(0));
      return (it == _numTokens.end()) ? 0 : it->second;
   }

   virtual const vexa::SubcuePatternTable & GetAllValidSubcuePatterns() const override {return _patterns;}

private:
   std::map<tessel::int16, tessel::uint8> _numTokens;
   vexa::SubcuePatternTable _patterns;
};

// Installs a vocabulary for its lifetime.
class VocabularyGuard
{
public:
   explicit VocabularyGuard(const vexa::IControlPointVocabulary * v) : _old(vexa::GetControlPointVocabulary()) {vexa::SetControlPointVocabulary(v);}
   ~VocabularyGuard() {vexa::SetControlPointVocabulary(_old);}

private:
   const vexa::IControlPointVocabulary * _old;
};

} // namespace vexa_test

#endif
