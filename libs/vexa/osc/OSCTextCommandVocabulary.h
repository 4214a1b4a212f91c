#ifndef VEXA_OSC_OSCTEXTCOMMANDVOCABULARY_H
#define VEXA_OSC_OSCTEXTCOMMANDVOCABULARY_H

// The table of text commands: each command's word list becomes the one OSC
// message of the subscription server's method table that it stands for
// ("go" -> "/go", "set VGroup 1 Level to -10" -> "/set", ...). The text
// command compiler (OSCTextParsingFunctions) takes out the option words and
// opens a bundle first; the vocabulary writes the message into the compiler's
// writer and reports whether it did. Every result of the writer is checked:
// a message cut short by the 2048-byte buffer is a failure.

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "vexa/osc/OSCPacketWriter.h"

namespace vexa {

// The option words of one command ("bundletime=", "waittime=", "fadetime=").
struct TextCommandOptions
{
   TextCommandOptions() : bundleTimeTag(-1), waitTime(0.0f), fadeTime(0.0f), fadeTimeGiven(false) {/* empty */}

   tessel::int64 bundleTimeTag;   // 0 or more: wrap the message in a bundle with this time tag
   float waitTime;                // seconds before the change starts (set family)
   float fadeTime;                // seconds the change takes (set family)
   bool fadeTimeGiven;
};

// Takes the option words out of (words) into (retOptions), scanning from the
// last word to the first (so the leftmost of two equal options wins). A word
// containing "NULL_IGNORE" that is not an option replaces the list by "nop".
void TakeTextCommandOptions(tessel::Queue<tessel::String> & words, TextCommandOptions & retOptions);

// Compiles one expanded word list into (buf), which must be empty: options,
// the bundle they ask for, the command's message, closing the bundle. On
// success the writer holds one complete packet. B_ERROR when no command word
// is left, the word is unknown, the command is refused, or the writer refuses
// anything. Sets *optWaitFlag to true for a wait command (even one that fails later).
tessel::status_t CompileTextCommandWords(tessel::Queue<tessel::String> & words, OSCbuf & buf, bool * optWaitFlag);

// Writes the message of the command in (words) (word 0 the command word)
// into (buf). The fade command rewrites (words) and compiles them again.
tessel::status_t WriteOSCMessageForTextCommand(tessel::Queue<tessel::String> & words, OSCbuf & buf, const TextCommandOptions & options, bool * optWaitFlag);

// True for a script name that may be passed on to be run: a plain file name,
// without folders, "..", quotes, back-slashes or control characters.
bool IsPlainScriptName(const tessel::String & name);

} // namespace vexa

#endif
