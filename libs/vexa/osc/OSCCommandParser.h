#ifndef VEXA_OSC_OSCCOMMANDPARSER_H
#define VEXA_OSC_OSCCOMMANDPARSER_H

// Decodes OSC commands for a daemon that answers to its own address prefix.
//
// A daemon derives from OSCCommandParser, gives it a wildcard pattern for its
// prefix ("/kcued/*") and its command names, and implements HandleOSCCommand().
// ParseOSCCommand() then checks a raw message's address against the prefix,
// finds the command by name with one hash lookup, decodes every argument into
// a typed value list and calls the handler with the command's index.
//
// Besides the OSC 1.0 types and their common extensions ('i', 'f', 's', 'b',
// 'h', 't', 'T', 'F', 'N', 'I') the decoder reads five of our own: 'P' (a
// point), 'A' (a control-point address), 'M' (a flattened Message), 'C' (an
// index-mapping configuration's archive) and 'V' (a nested OSC message whose
// arguments form a value list). Every argument, its padding included, must lie
// inside the message; the messages come from strangers.

#include "tessel/regex/SegmentedStringMatcher.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/HashFunctions.h"
#include "vexa/controlpoints/ListValueSet.h"

namespace vexa {

// Value lists nest at most this deep through 'V' arguments.
constexpr tessel::uint32 OSC_MAX_VLIST_DEPTH = 16;

// A C-string table key compared by content; it keeps the caller's pointer.
class OSCCommandName
{
public:
   OSCCommandName() : _name("") {/* empty */}
   explicit OSCCommandName(const char * name) : _name(name) {/* empty */}

   tessel::uint32 HashCode() const {return tessel::CalculateHashCode(_name, static_cast<tessel::uint32>(strlen(_name)));}
   bool operator==(const OSCCommandName & rhs) const {return strcmp(_name, rhs._name) == 0;}
   bool operator!=(const OSCCommandName & rhs) const {return !(*this == rhs);}

   const char * Cstr() const {return _name;}

private:
   const char * _name;
};

class OSCCommandParser
{
public:
   // (prefixPattern) is a simple-syntax wildcard pattern whose segments are
   // separated by "/"; (commandNames) must outlive the parser. When two names
   // are equal the later index wins.
   OSCCommandParser(const tessel::String & prefixPattern, const char * const commandNames[], tessel::uint32 numCommandNames);
   virtual ~OSCCommandParser();

   OSCCommandParser(const OSCCommandParser &) = delete;
   OSCCommandParser & operator=(const OSCCommandParser &) = delete;

   // Parses one OSC message (not a bundle) and hands it to HandleOSCCommand().
   // Returns the handler's result, or B_ERROR without calling it (and without
   // logging) when the message is not for this parser or does not decode.
   tessel::status_t ParseOSCCommand(const tessel::uint8 * data, tessel::uint32 numBytes, void * userData);

   // Called by ParseOSCCommand() for every command it decodes. (target) is the
   // address's first segment, (commandIndex) the name's index in the
   // constructor's array, (args) never null.
   virtual tessel::status_t HandleOSCCommand(const tessel::String & target, tessel::uint32 commandIndex, const ListValueSetRef & args, void * userData) = 0;

private:
   tessel::SegmentedStringMatcher _prefixMatcher;
   tessel::Hashtable<OSCCommandName, tessel::uint32> _commands;
};

// Decodes the arguments of the OSC message in (data). A null reference when
// the message has no type-tag string, an argument does not fit, an argument
// does not decode, or a tag is unknown (the last is logged).
ListValueSetRef ParseOSCArgs(const tessel::uint8 * data, tessel::uint32 numBytes);

// The type-tag letters of the values from (startIndex) on, after a ',' when
// (withComma). 'I' reads back as 'N' and 't' as 'h'; unknown types give '?'.
tessel::String GetOSCArgTypesString(const ListValueSet & values, tessel::uint32 startIndex, bool withComma);

// B_NO_ERROR when the type tags (actual) fit (pattern): both begin with ',';
// a pattern with wildcards must match the start of the tags, any other
// pattern must be a prefix of them. Further arguments are always accepted.
tessel::status_t ValidateOSCArgTypes(const char * pattern, const char * actual);

} // namespace vexa

#endif
