#ifndef TESSEL_TESTS_TLSTESTSUPPORT_H
#define TESSEL_TESTS_TLSTESTSUPPORT_H

// Helpers of the TLS tests: key pairs and self-signed certificates made with
// the openssl tool in a temporary folder, and a child process (an openssl
// peer) whose output is collected until a text shows up.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "TempFolder.h"
#include "tessel/dataio/ChildProcessDataIO.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/SocketMultiplexer.h"

namespace tessel {

class TLSTest : public TempFolderTest
{
protected:
   void SetUp() override
   {
      TempFolderTest::SetUp();
      signal(SIGPIPE, SIG_IGN);   // a peer that hangs up must not end the test program
      for (const char * name : {"a", "b"})
      {
         const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + Path(std::string(name) + "key.pem") + " -out " + Path(std::string(name) + "cert.pem") + " > /dev/null 2>&1";
         ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
      }
   }

   ConstByteBufferRef Load(const std::string & name) const
   {
      const std::string s = ReadFile(Path(name));
      return ConstByteBufferRef(GetByteBufferFromPool(static_cast<uint32>(s.size()), reinterpret_cast<const uint8 *>(s.data())));
   }
};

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

   ChildProcessDataIO _child;
   std::string _output;
};

} // namespace tessel

#endif
