#ifndef VEXA_OSC_OSCTEXTPARSINGFUNCTIONS_H
#define VEXA_OSC_OSCTEXTPARSINGFUNCTIONS_H

// The text command language: operators and outside controllers drive the
// system with short texts ("go", "recall cue 12", "set VGroup 1 Level to -10",
// "fade ... over 3s", "wait 500ms"), which this compiler turns into one OSC
// packet for the daemons' OSC method tables. A text may hold several commands
// separated by line breaks or ";"; they are joined into one bundle.
//
// A text compiles completely or not at all: no partial packet is returned.
// The compiler keeps no state between calls; the resolver it is given must
// serve only this call while it runs.

#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"
#include "vexa/osc/OSCPacketBuffer.h"

namespace vexa {

class AliasResolver;

// The packet of (text): one message, one bundle written by the command
// itself ("bundletime="), or a bundle (time tag 1) of the packets of several
// commands. A null reference when any command does not compile, or when the
// combined packet would not fit one 2048-byte packet buffer. With
// (optResolver), words beginning with "$" are expanded through it; with
// (optWaitFlag), the flag is set to true when a command is a wait (never
// cleared).
OSCPacketBufferRef GenerateOSCPacketForTextCommand(const tessel::String & text, const AliasResolver * optResolver, bool * optWaitFlag);

// Adds the numbers of the cues and subcues that the "recall" and "update"
// commands of (text) refer to, under "cue" and "subcue", each number once.
// B_ERROR only when the table cannot grow.
tessel::status_t AddTextCommandReferencesForString(const tessel::String & text, tessel::Hashtable<tessel::String, tessel::Queue<tessel::int32> > & references);

} // namespace vexa

#endif
