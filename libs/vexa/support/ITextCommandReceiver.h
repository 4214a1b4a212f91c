#ifndef VEXA_SUPPORT_ITEXTCOMMANDRECEIVER_H
#define VEXA_SUPPORT_ITEXTCOMMANDRECEIVER_H

// Everything that takes one-line operator commands: typed on a daemon's
// standard input, relayed by the job manager, replayed from a batch file or
// sent over a local text-command socket. A daemon's own handler tries its
// specific commands first and falls back to ParseGenericTextCommand(), the
// commands every daemon shares (logging and log levels, diagnostics, memory
// and object-pool tools, shell and batch execution, a few test switches).
//
// Commands that run programs ("system", "run", "daemon", and
// "sendcommandtokjobd", which hands a command to another local process) are
// obeyed only while the command comes from a trusted origin: standard input
// or a peer on this computer's loopback interfaces. Whoever feeds commands
// marks their origin with a TextCommandOriginScope; without one, commands
// count as coming from outside.

#include "tessel/util/IPAddress.h"
#include "tessel/util/String.h"

namespace vexa {

class ITextCommandReceiver
{
public:
   ITextCommandReceiver() : _trustedOrigin(false) {/* empty */}
   virtual ~ITextCommandReceiver() {/* empty */}

   // Whether the receiver can take commands now. Called by command feeders
   // before they read more input.
   virtual bool IsReadyForTextCommands() const = 0;

   // Handles one command (already trimmed); true when it was understood.
   // Called by command feeders on the event-loop thread.
   virtual bool TextCommandReceived(const tessel::String & command) = 0;

   // The generic commands. True when (command) is one of them, even when its
   // action then failed (the failure is printed); false, with nothing
   // changed, otherwise. The log-level commands return false for an unknown
   // level. Implementations call it when their own commands do not match.
   bool ParseGenericTextCommand(const tessel::String & command);

   // True while the command being handled comes from standard input or a
   // loopback peer.
   bool IsTextCommandOriginTrusted() const {return _trustedOrigin;}

   // True when commands from (peer) may run programs: it is one of this
   // computer's loopback addresses.
   static bool IsTrustedTextCommandPeer(const tessel::IPAddress & peer);

private:
   friend class TextCommandOriginScope;

   bool _trustedOrigin;
};

// Marks the origin of the commands a receiver handles while the scope lives,
// and restores the previous mark when it ends (so a batch file's commands
// keep the origin of the "run" command that started them).
class TextCommandOriginScope
{
public:
   TextCommandOriginScope(ITextCommandReceiver & receiver, bool trusted) : _receiver(receiver), _wasTrusted(receiver._trustedOrigin) {receiver._trustedOrigin = trusted;}
   ~TextCommandOriginScope() {_receiver._trustedOrigin = _wasTrusted;}

   TextCommandOriginScope(const TextCommandOriginScope &) = delete;
   TextCommandOriginScope & operator=(const TextCommandOriginScope &) = delete;

private:
   ITextCommandReceiver & _receiver;
   const bool _wasTrusted;
};

} // namespace vexa

#endif
