#ifndef TESSEL_TESTS_TLSTESTSUPPORT_H
#define TESSEL_TESTS_TLSTESTSUPPORT_H

// Helpers of the TLS tests: key pairs and self-signed certificates made with
// the openssl tool in a temporary folder.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "TempFolder.h"
#include "ChildPeerProcess.h"
#include "tessel/util/ByteBuffer.h"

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

} // namespace tessel

#endif
