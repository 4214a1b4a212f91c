#ifndef TESSEL_DATAIO_CHILDPROCESSDATAIO_H
#define TESSEL_DATAIO_CHILDPROCESSDATAIO_H

#include "tessel/dataio/DataIO.h"
#include "tessel/system/ObjectCounter.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// Bits of ChildProcessLaunchFlags.
enum {
   CHILD_PROCESS_LAUNCH_FLAG_USE_PTY = 0,         // the channel is a pseudo-terminal instead of a socket pair
   CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDIN,          // socket pair: the child keeps our standard input
   CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDOUT,         // socket pair: the child keeps our standard output
   CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDERR,         // socket pair: the child keeps our standard error
   CHILD_PROCESS_LAUNCH_FLAG_RESERVED,            // no effect
   CHILD_PROCESS_LAUNCH_FLAG_KEEP_DESCRIPTORS,    // the child keeps the descriptors it inherits above 2
   NUM_CHILD_PROCESS_LAUNCH_FLAGS
};

// The set of launch flags, built from bit numbers:
// ChildProcessLaunchFlags(CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDIN, CHILD_PROCESS_LAUNCH_FLAG_KEEP_STDOUT).
class ChildProcessLaunchFlags
{
public:
   constexpr ChildProcessLaunchFlags() : _bits(0) {/* empty */}
   template <typename... Bits> constexpr explicit ChildProcessLaunchFlags(uint32 bit, Bits... moreBits) : _bits(BitsOf(bit, moreBits...)) {/* empty */}

   constexpr bool IsBitSet(uint32 bit) const {return (bit < NUM_CHILD_PROCESS_LAUNCH_FLAGS) && ((_bits & (1u << bit)) != 0);}
   void SetBit(uint32 bit, bool value = true) {if (bit < NUM_CHILD_PROCESS_LAUNCH_FLAGS) _bits = static_cast<uint8>(value ? (_bits | (1u << bit)) : (_bits & ~(1u << bit)));}

   constexpr bool operator==(const ChildProcessLaunchFlags & rhs) const {return _bits == rhs._bits;}
   constexpr bool operator!=(const ChildProcessLaunchFlags & rhs) const {return _bits != rhs._bits;}

private:
   static constexpr uint8 BitsOf() {return 0;}
   template <typename... Bits> static constexpr uint8 BitsOf(uint32 bit, Bits... moreBits)
   {
      return static_cast<uint8>(((bit < NUM_CHILD_PROCESS_LAUNCH_FLAGS) ? (1u << bit) : 0u) | BitsOf(moreBits...));
   }

   uint8 _bits;
};

// A program run as a child process, and the stream through which we talk to
// its standard input and output: a connected socket pair (the child's end on
// its descriptors 0, 1 and 2) or, with CHILD_PROCESS_LAUNCH_FLAG_USE_PTY, a
// pseudo-terminal whose master end we hold. The event loop waits on the
// channel like on any socket.
//
// Closing the stream (Close(), Shutdown(), destruction, or a new launch) drops
// the channel and then deals with the child according to the shutdown policy:
// send the chosen signal (if any), wait up to the chosen time for the child to
// end, and kill (SIGKILL) and collect it if it has not. The default policy
// sends nothing, checks once without waiting and kills, so no child outlives
// its stream and none is left a zombie. A child collected by a wait is no
// longer attached, so nothing is sent to a reused process id.
//
// The static System() and LaunchIndependentChildProcess() run a program and
// wait for it with a time limit, or start one that detaches completely.
class ChildProcessDataIO : public DataIO, private CountedObject<ChildProcessDataIO>
{
public:
   // (blocking) is the mode of our end of the channel. No child yet.
   explicit ChildProcessDataIO(bool blocking);

   // Runs the shutdown sequence.
   virtual ~ChildProcessDataIO();

   // Starts (argv[0]) with the arguments in (argv). The child runs in
   // (optDirectory) when given (a relative program path is resolved first, so
   // it keeps working), with the variables of (optEnvironment) set on top of
   // ours. Any previous child is closed first, by the shutdown policy.
   // B_BAD_ARGUMENT for an empty queue; the fork's errno status; the status
   // of setting up the channel. A program that cannot be executed still gives
   // success here: the child prints the reason to its standard error and
   // ends with exit code 20.
   status_t LaunchChildProcess(const Queue<String> & argv, ChildProcessLaunchFlags flags = ChildProcessLaunchFlags(), const char * optDirectory = nullptr, const Hashtable<String, String> * optEnvironment = nullptr);

   // As above with (argc) C strings at (args); a negative (argc) means (args)
   // is one C string, a command line split into words with double quotes
   // grouping. B_BAD_ARGUMENT when there is no word at all.
   status_t LaunchChildProcessAux(int argc, const void * args, ChildProcessLaunchFlags flags, const char * optDirectory, const Hashtable<String, String> * optEnvironment);

   // The shutdown policy: kill a child still running after the wait, the
   // signal sent first (-1: none), the longest wait in microseconds.
   void SetChildProcessShutdownBehavior(bool okayToKillChild, int sendSignalNumber = -1, uint64 maxChildWaitTime = 0);

   // True while the channel is open.
   bool IsChildProcessAvailable() const;

   // The child's process id, or -1 when no child is attached.
   int GetChildProcessID() const {return _childPID;}

   // Our end of the channel (null when none).
   const ConstSocketRef & GetChildSelectSocket() const {return _handle;}
   virtual const ConstSocketRef & GetReadSelectSocket() const {return _handle;}
   virtual const ConstSocketRef & GetWriteSelectSocket() const {return _handle;}

   // B_BAD_OBJECT without a child; else the errno status of kill().
   status_t SignalChildProcess(int sigNum);

   // Sends SIGKILL and collects the child. The channel stays open. B_BAD_OBJECT
   // without a child; else the errno status of kill().
   status_t KillChildProcess();

   // Waits until the child has ended, at most (maxWaitTime) microseconds
   // (TIME_FOREVER: no limit), and collects it. Success at once without a
   // child; B_TIMED_OUT when it did not end in time or cannot be waited for.
   status_t WaitForChildProcessToExit(uint64 maxWaitTime = TIME_FOREVER);

   // True when the last successful wait found the child ended by a signal.
   bool ChildEndedBySignal() const {return _childEndedBySignal;}

   // The exit code the last successful wait found; -1 when the child ended by
   // a signal or none was collected yet.
   int GetChildExitCode() const {return _childExitCode;}

   // The shutdown sequence (see the class comment).
   void Close();

   // One read or write on the channel. Blocking: the count (0 at the end of
   // the child's output on a read) or -1. Non-blocking: the count, 0 when the
   // call would block, -1 on error or at the end of the child's output.
   virtual int32 Read(void * buffer, uint32 size);
   virtual int32 Write(const void * buffer, uint32 size);

   virtual void FlushOutput() {/* empty */}

   // The shutdown sequence.
   virtual void Shutdown() {Close();}

   // Runs (argc) words (or, for a negative argc, one command line) as a child
   // and waits up to (maxWaitTime) for it to end; one still running then is
   // killed and collected. Returns the launch's error, else success (the
   // wait's outcome is not reported).
   static status_t System(int argc, const char * argv[], ChildProcessLaunchFlags flags = ChildProcessLaunchFlags(), uint64 maxWaitTime = TIME_FOREVER, const char * optDirectory = nullptr, const Hashtable<String, String> * optEnvironment = nullptr);
   static status_t System(const Queue<String> & argv, ChildProcessLaunchFlags flags = ChildProcessLaunchFlags(), uint64 maxWaitTime = TIME_FOREVER, const char * optDirectory = nullptr, const Hashtable<String, String> * optEnvironment = nullptr);
   static status_t System(const char * cmdLine, ChildProcessLaunchFlags flags = ChildProcessLaunchFlags(), uint64 maxWaitTime = TIME_FOREVER, const char * optDirectory = nullptr, const Hashtable<String, String> * optEnvironment = nullptr);

   // Starts a program that detaches completely (its own session, standard
   // input from and output to /dev/null, SIGHUP ignored) and is never waited
   // for. Returns the launch's status.
   static status_t LaunchIndependentChildProcess(int argc, const char * argv[], const char * optDirectory = nullptr, ChildProcessLaunchFlags flags = ChildProcessLaunchFlags(), const Hashtable<String, String> * optEnvironment = nullptr);
   static status_t LaunchIndependentChildProcess(const char * cmdLine, const char * optDirectory = nullptr, ChildProcessLaunchFlags flags = ChildProcessLaunchFlags(), const Hashtable<String, String> * optEnvironment = nullptr);
   static status_t LaunchIndependentChildProcess(const Queue<String> & argv, const char * optDirectory = nullptr, ChildProcessLaunchFlags flags = ChildProcessLaunchFlags(), const Hashtable<String, String> * optEnvironment = nullptr);

protected:
   // Called in the child, after the descriptors, directory and environment are
   // set up and just before the program is executed. An error stops the start:
   // it is logged and the child ends with exit code 20. The default succeeds.
   virtual status_t ChildProcessReadyToRun() {return B_NO_ERROR;}

private:
   // The child's side of a launch, after the fork. Never returns.
   [[noreturn]] void RunChildProcess(const char ** argv, ChildProcessLaunchFlags flags, const char * optDirectory, const Hashtable<String, String> * optEnvironment);

   static status_t LaunchIndependentChildProcessAux(int argc, const void * args, const char * optDirectory, ChildProcessLaunchFlags flags, const Hashtable<String, String> * optEnvironment);
   static status_t SystemAux(int argc, const void * args, ChildProcessLaunchFlags flags, uint64 maxWaitTime, const char * optDirectory, const Hashtable<String, String> * optEnvironment);

   const bool _blocking;
   bool _killChildOnClose;
   uint64 _maxChildWaitTime;
   int _signalNumber;
   bool _childEndedBySignal;
   int _childExitCode;
   bool _detachAsDaemon;
   bool _channelIsSocket;   // writes to a socket channel must not raise SIGPIPE
   ConstSocketRef _handle;
   int _childPID;
};

typedef Ref<ChildProcessDataIO> ChildProcessDataIORef;

} // namespace tessel

#endif
