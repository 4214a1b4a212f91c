#ifndef VEXA_SUPPORT_STDINSESSION_H
#define VEXA_SUPPORT_STDINSESSION_H

#include "tessel/reflector/AbstractReflectSession.h"

namespace vexa {

class ITextCommandReceiver;

// Turns the lines of the process's standard input into text commands for a
// receiver (not owned, which must outlive the session). Each line may hold
// several commands separated by ";". "quit" and "exit" close a command
// session on another stream but not standard input (Control-D does). When
// input ends, the session ends, and with (endServerWhenStdinCloses) the whole
// event loop too, so a daemon ends with the parent that feeds it.
//
// Commands from standard input are trusted to run programs. Subclasses that
// read another stream decide the trust of each command themselves
// (IsTrustedOrigin()).
class StdinSession : public tessel::AbstractReflectSession
{
public:
   StdinSession(ITextCommandReceiver & receiver, bool endServerWhenStdinCloses);
   virtual ~StdinSession() {/* empty */}

   virtual const char * GetTypeName() const override {return "Stdin";}

   // Descriptor 0, so that the server attaches a stream.
   virtual tessel::ConstSocketRef CreateDefaultSocket() override;

   // A non-blocking stream on standard input; (socket) is not used.
   virtual tessel::DataIORef CreateDataIO(const tessel::ConstSocketRef & socket) override;

   // A plain-text gateway: each input line arrives in a 'ptxt' message's "tl" field.
   virtual tessel::AbstractMessageIOGatewayRef CreateGateway() override;

   // True when the session's stream is standard input.
   bool IsReallyStdin() const;

   // The default readiness, and only while the receiver can take commands:
   // until then input stays unread.
   virtual bool IsReadyForInput() const override;

   // Called by the event loop with each batch of input lines.
   virtual void MessageReceivedFromGateway(const tessel::MessageRef & msg, void * userData) override;

   // Called by the event loop when input has ended.
   virtual bool ClientConnectionClosed() override;

protected:
   ITextCommandReceiver & GetReceiver() const {return _receiver;}

   // Whether the commands of (msg) may run programs. Standard input is trusted.
   virtual bool IsTrustedOrigin(const tessel::Message & msg) const;

   // Handles "quit" and "exit" on a stream other than standard input.
   virtual void CloseRequested();

private:
   void HandleCommand(const tessel::String & command);

   ITextCommandReceiver & _receiver;
   const bool _endServerWhenStdinCloses;
};

} // namespace vexa

#endif
