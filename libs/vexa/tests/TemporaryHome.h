#ifndef VEXA_TESTS_TEMPORARYHOME_H
#define VEXA_TESTS_TEMPORARYHOME_H

#include <stdlib.h>

#include <gtest/gtest.h>

#include "tessel/util/Directory.h"
#include "tessel/util/String.h"

namespace vexa_test {

// Points HOME at a fresh temporary folder while it exists, so that the
// settings folder of a test starts empty; puts HOME back and removes the
// folder afterwards.
class TemporaryHome
{
public:
   explicit TemporaryHome(const char * prefix)
   {
      const char * oldHome = getenv("HOME");
      _hadHome = (oldHome != nullptr);
      if (_hadHome) _oldHome = oldHome;
      tessel::String tmpl = tessel::String("/tmp/") + prefix + "_XXXXXX";
      char buf[256];
      snprintf(buf, sizeof(buf), "%s", tmpl.Cstr());
      EXPECT_NE(nullptr, mkdtemp(buf));
      _home = buf;
      setenv("HOME", _home.Cstr(), 1);
   }

   ~TemporaryHome()
   {
      (void) tessel::Directory::DeleteDirectory(_home.Cstr(), true);
      if (_hadHome) setenv("HOME", _oldHome.Cstr(), 1);
               else unsetenv("HOME");
   }

   const tessel::String & GetPath() const {return _home;}

private:
   tessel::String _home;
   tessel::String _oldHome;
   bool _hadHome = false;
};

} // namespace vexa_test

#endif
