#ifndef TESSEL_TESTS_CHILDPEERPROCESS_H
#define TESSEL_TESTS_CHILDPEERPROCESS_H

// A peer program (an openssl or socat peer, or a tool under test) run as a
// child process: what it prints is collected until a text shows up, and what
// the test types goes to its standard input.

#include <csignal>
#include <string>
#include <vector>

#include "tessel/dataio/ChildProcessDataIO.h"
#include "tessel/util/NetworkUtilityFunctions.h"
#include "tessel/util/SocketMultiplexer.h"

namespace tessel {

// A child process whose channel output is gathered.
class PeerProcess
{
public:
   PeerProcess() : _child(false) {_child.SetChildProcessShutdownBehavior(true, SIGTERM, 2000000);}

   bool Launch(const std::vector<std::string> & args)
   {
      Queue<String> argv;
      for (const std::string & a : args) (void) argv.AddTail(String(a.c_str()));
      return _child.LaunchChildProcess(argv).IsOK();
   }

   // Reads until (text) is in the output or (limit) microseconds passed.
   bool WaitFor(const std::string & text, uint64 limit = 10000000)
   {
      const uint64 deadline = GetRunTime64() + limit;
      while (_output.find(text) == std::string::npos)
      {
         if (GetRunTime64() >= deadline) return false;
         SocketMultiplexer mux;
         (void) mux.AddReadSocket(GetFileDescriptorOf(_child.GetReadSelectSocket()));
         (void) mux.WaitForEvents(GetRunTime64() + 100000);
         char buf[1024];
         const int32 r = _child.Read(buf, sizeof(buf));
         if (r > 0) _output.append(buf, r);
         else if (r < 0) return _output.find(text) != std::string::npos;
      }
      return true;
   }

   // The port of an "ACCEPT host:port" line.
   uint16 AcceptPort()
   {
      if (!WaitFor("\n", 10000000) || !WaitFor("ACCEPT")) return 0;
      (void) WaitFor("\n");
      const size_t at = _output.find("ACCEPT");
      const size_t colon = _output.find_last_of(':', _output.find('\n', at));
      return static_cast<uint16>(atoi(_output.c_str() + colon + 1));
   }

   void Write(const std::string & s) {(void) _child.WriteFully(s.data(), static_cast<uint32>(s.size()));}

   // Ends the child's standard input (it reads the end of its input).
   void CloseInput() {(void) ShutdownSocket(_child.GetChildSelectSocket(), false, true);}

   ChildProcessDataIO _child;
   std::string _output;
};

} // namespace tessel

#endif
