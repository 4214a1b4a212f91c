#ifndef TESSEL_UTIL_ARGUMENTPARSING_H
#define TESSEL_UTIL_ARGUMENTPARSING_H

// Reading and writing key=value arguments. Every executable takes its settings
// as key=value words from the command line, from a text line or from an
// argument file, and keeps them in a Message whose field names are the keys and
// whose string items are the values:
//
//    tessel::Message args;
//    (void) tessel::ParseArgs(argc, argv, args);
//    tessel::HandleStandardDaemonArgs(args);
//
// An argument given several times adds one item per occurrence; an argument
// without "=" is a field holding the empty string. Keys are lower-cased unless
// the caller asks for case-sensitive parsing (values always keep their case).
// The queue forms collect the argument words themselves, without splitting at
// "=". Argument lines know double-quoted values (spaces and "#" inside them
// stay), \" for a literal double-quote character, and "#" comments; argument
// files add nested "begin NAME" ... "end" blocks, each read into a Message item
// of field NAME. Writing gives lines and files that read back into the same
// fields. Malformed input is never an error: the parse functions fail only when
// memory runs out (and stop at that argument, keeping the ones before it).

#include <cstdio>

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

class Message;

// Adds one argument: trimmed, split at its first "=" into a trimmed key and
// value (no "=": the whole text is the key, with the empty value), each \"
// turned into a plain double-quote character. An empty key adds nothing. A field
// of that name that is not a string field is replaced.
status_t ParseArg(const String & arg, Message & addTo, bool caseSensitive = false);

// Appends the trimmed argument to (addTo) unchanged (empty ones included).
status_t ParseArg(const String & arg, Queue<String> & addTo, bool caseSensitive = false);

// Adds the words of main()'s argument list, the program path at index 0
// included (so the Message holds a field named after the program). No quote or
// comment handling: the shell has split the line already. A null word counts as empty.
status_t ParseArgs(int argc, const char * const * argv, Message & addTo, bool caseSensitive = false);
status_t ParseArgs(int argc, const char * const * argv, Queue<String> & addTo, bool caseSensitive = false);

// Adds each item of (args) as one argument.
status_t ParseArgs(const Queue<String> & args, Message & addTo, bool caseSensitive = false);

// Adds the arguments of one argument line. Words are separated by white space;
// double quotes group words into one; "#" outside quotes starts a comment; and
// "key=value", "key = value", "key= value" and "key =value" all give the same argument.
status_t ParseArgs(const String & line, Message & addTo, bool caseSensitive = false);
status_t ParseArgs(const String & line, Queue<String> & addTo, bool caseSensitive = false);

// The most bytes ParseFile() reads from a stream. A longer stream (such as a
// path that leads to a device and never ends) fails with "Bad Data" and a log
// line once the limit is passed; the arguments before that point are kept.
enum {DEFAULT_MAX_ARGUMENT_FILE_SIZE = 4 * 1024 * 1024};
void SetMaxArgumentFileSize(uint32 maxBytes);
uint32 GetMaxArgumentFileSize();

// Reads an argument file, line by line (from the stream, lines longer than
// 2047 bytes arrive in pieces; at most GetMaxArgumentFileSize() bytes, see
// above), each line as an argument line. Into a Message,
// a line "begin NAME" starts a nested block (a Message item of field NAME,
// lower-cased unless case-sensitive) that its "end" line closes; an "end" at the
// outermost level stops the read. The text form fails with "Bad Argument" for
// an empty text.
status_t ParseFile(FILE * file, Message & addTo, bool caseSensitive = false);
status_t ParseFile(FILE * file, Queue<String> & addTo, bool caseSensitive = false);
status_t ParseFile(const String & fileText, Message & addTo, bool caseSensitive = false);
status_t ParseFile(const String & fileText, Queue<String> & addTo, bool caseSensitive = false);

// One argument line holding every item of every string field of (args), in
// field order: key, or key=value when the value is not empty, each double-quote
// character escaped and the whole enclosed in double quotes when it contains
// white space or "#". Fields of other types are left out.
String UnparseArgs(const Message & args);

// The items of (args) from index (first) up to (not including) (end), each with
// its double-quote characters escaped and enclosed in double quotes when it
// contains a space or "#", joined by single spaces.
String UnparseArgs(const Queue<String> & args, uint32 first = 0, uint32 end = 0xFFFFFFFF);

// Writes (args) as an argument file: a line per string item and a begin/end
// block (contents indented by three more spaces) per Message item; other fields
// are skipped. "Bad Argument" without a stream; "Logic Error" when a field
// cannot be read back while writing.
status_t UnparseFile(const Message & args, FILE * file);

// The argument-file text of (args), as above; empty on failure.
String UnparseFile(const Message & args);

// Reads a host and port from (arg): "[ipv6-address]:port", "host_port_N",
// "host:port", or a host alone (which includes an IPv6 address without
// brackets). (retHost) is set in every case. A port of 0 leaves (retPort) as it
// was. When no usable port is given the result is "Bad Argument" if
// (portRequired), else success with (retPort) unchanged.
status_t ParseConnectArg(const String & arg, String & retHost, uint16 & retPort, bool portRequired = false);

// As above, for the string item (argIdx) of field (fieldName) of (args); the
// lookup's error (such as "Data not Found") when there is no such item.
status_t ParseConnectArg(const Message & args, const String & fieldName, String & retHost, uint16 & retPort, bool portRequired = false, uint32 argIdx = 0);

// Sets (retPort) from the number in string item (argIdx) of field (fieldName);
// "Bad Argument" when that number's low 16 bits are 0, or the lookup's error.
status_t ParsePortArg(const Message & args, const String & fieldName, uint16 & retPort, uint32 argIdx = 0);

} // namespace tessel

#endif
