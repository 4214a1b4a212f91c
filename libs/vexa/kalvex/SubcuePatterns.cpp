#include "vexa/kalvex/KalvexUtilityFunctions.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <vector>

#include "vexa/controlpoints/IndexedBlockAddressSet.h"

namespace vexa {

using namespace tessel;

namespace {

// One family of subcue patterns, written as text:
//  - (pattern): words separated by blanks; "#" is a wildcard index slot; "K"
//    stands for the channel kind (the Unknown word, replaced by each kind of
//    (kinds)); "{A B C}" expands into one pattern per word listed.
//  - (keys): the substitution keys in slot order, separated by ";", each an
//    address written as words (with "K" for the kind); empty for none.
//  - (kinds): the channel kinds that replace "K", or null when the family
//    has no kind.
struct PatternFamily
{
   const char * pattern;
   const char * keys;
   const char * kinds;
};

const char * const STRIP_KINDS      = "Input Output Aux Bus Listen VGroup";
const char * const PROCESSING_KINDS = "Input Output Aux Bus Listen";
const char * const TEST_KINDS       = "Input Output Aux Bus";
const char * const DYNAMICS         = "{Compressor Expander Limiter} {Attack Bypass Hold Ratio Release Threshold}";
const char * const NOISE_GATE       = "NoiseGate {Attack Bypass Hold Range Release Threshold}";

// Every valid shape, by family; they expand to 506 patterns. The order here
// does not matter: the finished table is sorted. Families that need DYNAMICS
// or NOISE_GATE spliced in are written with "@D" and "@N" in place of those
// texts.
const PatternFamily _families[] = {
   // Channel strips
   {"K {Level Mute Solo Touched Trim} #",                   "K",                                     STRIP_KINDS},
   {"K Solo Safe #",                                        "K",                                     STRIP_KINDS},
   {"K {Color Isolate Name} #",                             "K",                                     "Input Output Bus Listen VGroup"},
   {"Aux {Color Isolate Name} #",                           "Aux Info",                              nullptr},

   // Processing
   {"K Active Channel Set #",                               "K",                                     PROCESSING_KINDS},
   {"K {Clip Invert} #",                                    "K",                                     PROCESSING_KINDS},
   {"K Delay # #",                                          "K; K Delay",                            PROCESSING_KINDS},
   {"K Delay Trim # #",                                     "K; K Delay",                            PROCESSING_KINDS},
   {"K Delay Bypass #",                                     "K",                                     PROCESSING_KINDS},
   {"K Delay Trim Bypass #",                                "K",                                     PROCESSING_KINDS},
   {"K Dynamics {Bypass MakeupGain} #",                     "K",                                     PROCESSING_KINDS},
   {"K Dynamics @D #",                                      "K",                                     PROCESSING_KINDS},
   {"K Dynamics @N #",                                      "K",                                     PROCESSING_KINDS},
   {"K EQ {Bypass Status} #",                               "K",                                     PROCESSING_KINDS},
   {"K EQ {BandBypass Frequency Level Name Q Type} # #",    "K; K EQ",                               PROCESSING_KINDS},
   {"K VGroup # #",                                         "K; VGroup Index",                       PROCESSING_KINDS},

   // Channel tests
   {"K Channel Test Active {Index Offset}",                 "K",                                     TEST_KINDS},
   {"K Channel Test Channel Set",                           "K",                                     TEST_KINDS},
   {"K Channel Test {Level Status Type WaitTime}",          "K",                                     TEST_KINDS},
   {"K Channel Test Merge Enable",                          "K",                                     TEST_KINDS},

   // Patterns of some kinds only
   {"K System Enable #",                                    "K",                                     "Output Aux Listen"},
   {"K Aux Isolate #",                                      "K",                                     "Aux Bus"},
   {"K Output Isolate #",                                   "K",                                     "Output Bus"},
   {"Input Aux Level # #",                                  "Input; Aux Info",                       nullptr},
   {"Bus Aux Level # #",                                    "Bus; Aux",                              nullptr},
   {"Input Assign {Enable Index} # #",                      "Input; Assign",                         nullptr},
   {"Input Aux {EffectPre Pan} # #",                        "Input; Aux Info",                       nullptr},
   {"Input Channel Enable #",                               "Input",                                 nullptr},
   {"Input {Pan Patch} #",                                  "Input",                                 nullptr},
   {"Bus Aux VGroup # # #",                                 "Bus; Aux; VGroup Index",                nullptr},
   {"Bus Output Level # #",                                 "Bus; Output",                           nullptr},
   {"Bus Output VGroup # # #",                              "Bus; Output; VGroup Index",             nullptr},
   {"Listen K {Left Right} Enable # #",                     "Listen; K",                             STRIP_KINDS},

   // Spatial buses
   {"Bus Position #",                                       "Voxfield Bus",                          nullptr},
   {"Bus Position {X Y} #",                                 "Voxfield Bus",                          nullptr},
   {"Bus Voxfield ID {A B} #",                              "Voxfield Bus",                          nullptr},
   {"Bus Trajectory {Divergence Duration Enable Hold ID Isolate Level Pan Position PositionPercent Rate Repetitions Rotation Status TimeBase} #", "Voxfield Bus", nullptr},
   {"Bus Trajectory {Maximum Minimum Offset Scale} {X Y} #", "Voxfield Bus",                         nullptr},
   {"Bus Trajectory TimeCode Enable #",                     "Voxfield Bus",                          nullptr},
   {"Voxfield Isolate #",                                   "Voxfield Bus",                          nullptr},
   {"Voxfield TimeCode Enable",                             "",                                      nullptr},

   // Room acoustics
   {"Aurex {Name Type} #",                                  "Aurex",                                 nullptr},
   {"Aurex Delay Rate",                                     "",                                      nullptr},
   {"Aurex Channel {Input Isolate Level Mute} # #",         "Aurex; Aurex Channel",                  nullptr},
   {"Aurex Channel VGroup # # #",                           "Aurex; Aurex Channel; VGroup Index",    nullptr},
   {"Aurex EarlyReflection {Attenuation Frequency} #",      "Aurex",                                 nullptr},
   {"Aurex EarlyReflection {Input Output} Config #",        "Aurex",                                 nullptr},
   {"Aurex EarlyReflection Channel {Delay Level Mute} # #", "Aurex; Aurex Channel",                  nullptr},
   {"Aurex Reverb Channel Offset #",                        "Aurex",                                 nullptr},
   {"Aurex Reverb Damping Type #",                          "Aurex",                                 nullptr},
   {"Aurex Reverb Diffusion {Count Enable} #",              "Aurex",                                 nullptr},
   {"Aurex Reverb {Duration Level} #",                      "Aurex",                                 nullptr},
   {"Aurex Reverb Input Config #",                          "Aurex",                                 nullptr},
   {"Aurex Reverb Damping {Frequency Level} # #",           "Aurex; Aurex Reverb Type",              nullptr},
   {"Aurex Reverb {DeltaMax ShapeFactor} # #",              "Aurex; Aurex Reverb Type",              nullptr},
   {"Aurex Reverb Delay Bypass # #",                        "Aurex; Aurex Reverb",                   nullptr},
   {"Aurex Reverb Delay Trim Bypass # #",                   "Aurex; Aurex Reverb",                   nullptr},
   {"Aurex Reverb Dynamics {Bypass MakeupGain} # #",        "Aurex; Aurex Reverb",                   nullptr},
   {"Aurex Reverb EQ {Bypass Status} # #",                  "Aurex; Aurex Reverb",                   nullptr},
   {"Aurex Reverb Dynamics @D # #",                         "Aurex; Aurex Reverb",                   nullptr},
   {"Aurex Reverb Dynamics @N # #",                         "Aurex; Aurex Reverb",                   nullptr},
   {"Aurex Reverb Delay # # #",                             "Aurex; Aurex Reverb; Aurex Reverb Delay", nullptr},
   {"Aurex Reverb Delay Trim # # #",                        "Aurex; Aurex Reverb; Aurex Reverb Delay", nullptr},
   {"Aurex Reverb EQ {BandBypass Frequency Level Name Q Type} # # #", "Aurex; Aurex Reverb; Aurex Reverb EQ", nullptr},

   // Playback
   {"Tapeloft Deck {Hold Isolate Media Status TimeBase} # #", "Tapeloft; Tapeloft Deck",             nullptr},
   {"Tapeloft {Media Recording} Path #",                    "Tapeloft",                              nullptr},
   {"Tapeloft Name #",                                      "Tapeloft",                              nullptr},
   {"Tapeloft TimeCode {Enable Settings} #",                "Tapeloft",                              nullptr},

   // Automation
   {"Automation Active Cue {ID Name} #",                    "Automation",                            nullptr},
   {"Automation Active CueEntry {ID Index} #",              "Automation",                            nullptr},
   {"Automation Active CueList ID #",                       "Automation",                            nullptr},
   {"Automation Enable #",                                  "Automation",                            nullptr},
   {"Automation Next Cue Name #",                           "Automation",                            nullptr},
   {"Automation Next CueEntry {ID Index} #",                "Automation",                            nullptr},
   {"Automation TimeCode Enable #",                         "Automation",                            nullptr},
   {"Automation Tapeloft Next Media # #",                   "Automation; Tapeloft Deck",             nullptr},
   {"Automation {Enable Isolate} Address",                  "",                                      nullptr},
   {"Automation {Enable Isolate} Subcue Type",              "",                                      nullptr},

   // Control inputs and outputs
   {"GPIO {MIDI RS232 RS422} {Input Output} Enable #",      "GPIO",                                  nullptr},
   {"GPIO {RS232 RS422} Settings #",                        "GPIO",                                  nullptr},
   {"GPIO TimeCode Input Enable #",                         "GPIO",                                  nullptr},
   {"GPIO Analog Input Hysteresis # #",                     "GPIO; GPIO Analog Input",               nullptr},
   {"GPIO Digital Input {Active Enable} # #",               "GPIO; GPIO Digital Input",              nullptr},
   {"GPIO Digital Output Active # #",                       "GPIO; GPIO Digital Output",             nullptr},

   // Analog I/O
   {"Analog K Scale #",                                     "K",                                     "Aux Listen Output"},
   {"Analog Input {Pad Phantom Preamp} Enable #",           "Input",                                 nullptr},
   {"Analog Input Preamp Gain #",                           "Input",                                 nullptr},

   // Other families
   {"PageGroup {Maximum Minimum Position Size} # #",        "PageGroup; PageGroup Index",            nullptr},
   {"Row Column Button Config # #",                         "Row; Column",                           nullptr},
   {"Scratch {Enable Level Name Type} #",                   "Scratch",                               nullptr},
   {"Script {Command Info Location Status} #",              "Script",                                nullptr},
   {"Script Module Filter #",                               "Script",                                nullptr},
   {"{ASCII OSC} {Command Reply} Log Filter",               "",                                      nullptr},
   {"OSC UDP Output Rate",                                  "",                                      nullptr},
   {"System {Color Hold Isolate Level Mute Name TimeBase Touched Trim Type}",  "",                    nullptr},
   {"System Active Channel Test Type",                      "",                                      nullptr},
   {"System Aux Mute",                                      "",                                      nullptr},
   {"System Lattix Failover Enable",                        "",                                      nullptr},
   {"System LowLevel Meter Server",                         "",                                      nullptr},
   {"System Network Settings",                              "",                                      nullptr},
   {"System Subcue Log Level",                              "",                                      nullptr},
   {"System Taper Type",                                    "",                                      nullptr},
   {"System TimeCode Enable",                               "",                                      nullptr},
   {"System TimeCode Freewheel Duration",                   "",                                      nullptr},
   {"System TimeCode Hint",                                 "",                                      nullptr},
};

// The marker of a wildcard slot while a pattern is being expanded.
const int16 WILDCARD_SLOT = 0;

// Splits (text) at blanks; "{...}" groups stay one piece.
std::vector<String> SplitPieces(const char * text)
{
   std::vector<String> ret;
   const char * p = text;
   while (*p)
   {
      while (*p == ' ') p++;
      if (*p == '\0') break;
      const char * start = p;
      if (*p == '{') {while ((*p) && (*p != '}')) p++; if (*p) p++;}
                else while ((*p) && (*p != ' ')) p++;
      ret.push_back(String(start, static_cast<uint32>(p - start)));
   }
   return ret;
}

// The token of one word of the family texts: "K" is the kind placeholder,
// "#" a wildcard slot. False for a word the vocabulary does not have.
bool WordToToken(const KalvexAddressProtocolTranslator & words, const String & word, int16 & retToken)
{
   if (word == "K") {retToken = CPT_UNKNOWN; return true;}
   if (word == "#") {retToken = WILDCARD_SLOT; return true;}
   return words.ConvertStringToToken(word, retToken).IsOK();
}

// Appends to (out) the token lists of every expansion of (pieces) from
// position (i) on, each prefixed by (sofar).
bool ExpandPieces(const KalvexAddressProtocolTranslator & words, const std::vector<String> & pieces, size_t i, std::vector<int16> & sofar, std::vector<std::vector<int16> > & out)
{
   if (i == pieces.size()) {out.push_back(sofar); return true;}

   const String & piece = pieces[i];
   std::vector<String> alternatives;
   if (piece.StartsWith('{')) alternatives = SplitPieces(piece.Substring(1, piece.Length() - 1).Cstr());
                         else alternatives.push_back(piece);

   for (const String & alt : alternatives)
   {
      int16 token;
      if (WordToToken(words, alt, token) == false) return false;
      sofar.push_back(token);
      const bool ok = ExpandPieces(words, pieces, i + 1, sofar, out);
      sofar.pop_back();
      if (ok == false) return false;
   }
   return true;
}

// (text) with "@D" and "@N" replaced by the dynamics processor groups.
String SpliceDynamics(const char * text)
{
   String s(text);
   (void) s.Replace("@D", DYNAMICS);
   (void) s.Replace("@N", NOISE_GATE);
   return s;
}

// The address written as words in (text), "K" replaced by (kind).
bool ParseKey(const KalvexAddressProtocolTranslator & words, const String & text, int16 kind, ControlPointAddress & retKey)
{
   const std::vector<String> pieces = SplitPieces(text.Cstr());
   if ((pieces.empty()) || (pieces.size() > CPA_NUM_TOKENS)) return false;

   ControlPointAddress key;
   for (size_t i = 0; i < pieces.size(); i++)
   {
      int16 token;
      if (WordToToken(words, pieces[i], token) == false) return false;
      key.SetToken(static_cast<uint32>(i), (token == CPT_UNKNOWN) ? kind : token);
   }
   retKey = key;
   return true;
}

// The word of a vocabulary token, or the token as a decimal number.
String TokenText(int16 token)
{
   if (IsVocabularyToken(token)) return GetControlPointVocabularyWord(static_cast<uint32>(token - CPT_FIRST_VOCABULARY_TOKEN));
   char buf[16];
   snprintf(buf, sizeof(buf), "%i", static_cast<int>(token));
   return buf;
}

// The text a template shows in the user-friendly order with empty slots
// written "*" and words written as the vocabulary's translator writes them.
// It is computed from the vocabulary itself, so the table's order does not
// depend on which translator the program has installed when it first asks.
String GetTemplateSortText(const IndexedBlockAddressSet & tmpl)
{
   const IndexedBlockAddressSet uf = tmpl.ToUserFriendly();
   String ret;
   for (uint32 i = 0; i < uf.GetNumSlots(); i++)
   {
      const IndexRangeSet & slot = uf.GetSlots()[i];
      if (i > 0) ret += ' ';
      if (slot.IsEmpty()) ret += '*';
      else if ((slot.GetNumRanges() == 1) && (slot.GetRangeAt(0).GetLow() == slot.GetRangeAt(0).GetHigh())) ret += TokenText(slot.GetRangeAt(0).GetLow());
      else ret += slot.ToString(true, true);
   }
   return ret;
}

// An address's user-friendly text with the vocabulary's words (see above).
String GetAddressSortText(const ControlPointAddress & address)
{
   static const KalvexAddressProtocolTranslator _words;
   return address.ToString(true, &_words);
}

struct BuiltPattern
{
   String sortText;
   IndexedBlockAddressSet key;
   Queue<ControlPointAddress> substitutionKeys;
};

// Adds the pattern (tokens) (wildcards as WILDCARD_SLOT) with its keys.
void AddPattern(const std::vector<int16> & tokens, const Queue<ControlPointAddress> & keys, std::vector<BuiltPattern> & out)
{
   if (tokens.size() > CPA_NUM_TOKENS) return;

   IndexedBlockAddressSet pattern;
   for (int16 t : tokens)
   {
      if (pattern.GetSlots().AddTail((t == WILDCARD_SLOT) ? IndexRangeSet() : IndexRangeSet(IndexRange(t))) == nullptr) return;
   }

   BuiltPattern b;
   b.key = pattern.GetWildcardTemplate();
   b.sortText = GetTemplateSortText(b.key);
   b.substitutionKeys = keys;
   out.push_back(std::move(b));
}

// Expands one family into (out), once per kind.
void AddFamily(const KalvexAddressProtocolTranslator & words, const PatternFamily & family, std::vector<BuiltPattern> & out)
{
   std::vector<std::vector<int16> > expansions;
   {
      const String patternText = SpliceDynamics(family.pattern);
      const std::vector<String> pieces = SplitPieces(patternText.Cstr());
      std::vector<int16> sofar;
      if (ExpandPieces(words, pieces, 0, sofar, expansions) == false) return;
   }

   std::vector<int16> kinds;
   if (family.kinds)
   {
      for (const String & k : SplitPieces(family.kinds))
      {
         int16 t;
         if (words.ConvertStringToToken(k, t).IsOK()) kinds.push_back(t);
      }
   }
   else kinds.push_back(CPT_UNKNOWN);  // no kind: the placeholder is never used

   for (int16 kind : kinds)
   {
      Queue<ControlPointAddress> keys;
      const String keyTexts(family.keys);
      int32 start = 0;
      while (start < static_cast<int32>(keyTexts.Length()))
      {
         int32 end = keyTexts.IndexOf(';', start);
         if (end < 0) end = keyTexts.Length();
         ControlPointAddress key;
         if ((ParseKey(words, keyTexts.Substring(start, end), kind, key)) && (key.GetToken(0) != 0)) (void) keys.AddTail(key);
         start = end + 1;
      }

      for (const std::vector<int16> & e : expansions)
      {
         std::vector<int16> tokens(e);
         for (int16 & t : tokens) if (t == CPT_UNKNOWN) t = kind;
         AddPattern(tokens, keys, out);
      }
   }
}

SubcuePatternTable BuildSubcuePatternTable()
{
   const KalvexAddressProtocolTranslator words;
   std::vector<BuiltPattern> built;
   built.reserve(512);
   for (const PatternFamily & f : _families) AddFamily(words, f, built);

   std::stable_sort(built.begin(), built.end(), [](const BuiltPattern & a, const BuiltPattern & b) {return strcmp(a.sortText.Cstr(), b.sortText.Cstr()) < 0;});

   SubcuePatternTable table;
   (void) table.EnsureSize(static_cast<uint32>(built.size()));
   for (const BuiltPattern & b : built) (void) table.Put(b.key, b.substitutionKeys);
   return table;
}

} // anonymous namespace

const SubcuePatternTable & GetAllValidSubcuePatterns()
{
   static const SubcuePatternTable _patterns = BuildSubcuePatternTable();
   return _patterns;
}

const Queue<ControlPointAddress> & GetAllIndexCategories()
{
   static const Queue<ControlPointAddress> _categories = []()
   {
      static const ControlPointAddress categories[] = {
         ControlPointAddress(CPT_INPUT), ControlPointAddress(CPT_LISTEN), ControlPointAddress(CPT_OUTPUT), ControlPointAddress(CPT_AUX),
         ControlPointAddress(CPT_VGROUP), ControlPointAddress(CPT_BUS), ControlPointAddress(CPT_ASSIGN), ControlPointAddress(CPT_PROCESSOR),
         ControlPointAddress(CPT_TAPELOFT), ControlPointAddress(CPT_TAPELOFT, CPT_CHANNEL), ControlPointAddress(CPT_TAPELOFT, CPT_DECK),
         ControlPointAddress(CPT_INPUT, CPT_EQ), ControlPointAddress(CPT_LISTEN, CPT_EQ), ControlPointAddress(CPT_OUTPUT, CPT_EQ), ControlPointAddress(CPT_AUX, CPT_EQ),
         ControlPointAddress(CPT_INPUT, CPT_DYNAMICS), ControlPointAddress(CPT_LISTEN, CPT_DYNAMICS), ControlPointAddress(CPT_OUTPUT, CPT_DYNAMICS), ControlPointAddress(CPT_AUX, CPT_DYNAMICS),
         ControlPointAddress(CPT_INPUT, CPT_DELAY), ControlPointAddress(CPT_LISTEN, CPT_DELAY), ControlPointAddress(CPT_OUTPUT, CPT_DELAY), ControlPointAddress(CPT_AUX, CPT_DELAY),
         ControlPointAddress(CPT_VOXFIELD, CPT_BUS), ControlPointAddress(CPT_AUREX), ControlPointAddress(CPT_AUREX, CPT_EARLYREFLECTION),
         ControlPointAddress(CPT_VGROUP, CPT_INDEX), ControlPointAddress(CPT_PAGEGROUP), ControlPointAddress(CPT_SCRATCH),
      };
      Queue<ControlPointAddress> q;
      (void) q.AddTailMulti(categories, TARRAYITEMS(categories));
      return q;
   }();
   return _categories;
}

Hashtable<ControlPointAddress, Void> GetAllValidChannelTypesFromSubcuePatterns()
{
   std::vector<std::pair<String, ControlPointAddress> > sorted;
   {
      Hashtable<ControlPointAddress, Void> seen;
      for (auto iter = GetAllValidSubcuePatterns().GetIterator(HTIT_FLAG_NOREGISTER); iter.HasData(); iter++)
      {
         const Queue<ControlPointAddress> & keys = iter.GetValue();
         for (uint32 i = 0; i < keys.GetNumItems(); i++)
         {
            if ((seen.ContainsKey(keys[i]) == false) && (seen.PutWithDefault(keys[i]).IsOK())) sorted.push_back(std::make_pair(GetAddressSortText(keys[i]), keys[i]));
         }
      }
   }
   std::sort(sorted.begin(), sorted.end(), [](const std::pair<String, ControlPointAddress> & a, const std::pair<String, ControlPointAddress> & b) {return strcmp(a.first.Cstr(), b.first.Cstr()) < 0;});

   Hashtable<ControlPointAddress, Void> ret;
   (void) ret.EnsureSize(static_cast<uint32>(sorted.size()));
   for (const auto & s : sorted) (void) ret.PutWithDefault(s.second);
   return ret;
}

} // namespace vexa
