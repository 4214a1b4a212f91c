#ifndef VEXA_TESTS_SETTINGSHOMETEST_H
#define VEXA_TESTS_SETTINGSHOMETEST_H

// A fixture that points HOME at a fresh temporary folder for the test's
// lifetime, so the settings folder, the registry and persistent records of a
// test are its own, and removes the folder afterwards.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tessel/util/String.h"
#include "vexa/support/ModuleIdentity.h"

class SettingsHomeTest : public testing::Test
{
protected:
   void SetUp() override
   {
      const char * oldHome = getenv("HOME");
      _hadHome = (oldHome != nullptr);
      if (_hadHome) _oldHome = oldHome;
      char tmpl[] = "/tmp/settingshometest_XXXXXX";
      ASSERT_NE(nullptr, mkdtemp(tmpl));
      _home = tmpl;
      setenv("HOME", _home.Cstr(), 1);
   }

   void TearDown() override
   {
      vexa::_perSystemPortBank = 0;
      std::error_code ec;
      std::filesystem::remove_all(_home.Cstr(), ec);
      if (_hadHome) setenv("HOME", _oldHome.Cstr(), 1);
               else unsetenv("HOME");
   }

   tessel::String SettingsPath() const {return _home + "/Stagora_Settings/";}

   void MakeSettingsFolder() {ASSERT_EQ(0, mkdir(SettingsPath().Cstr(), 0700));}

   // Writes (contents) to the file (name) of the settings folder.
   void WriteSettingsText(const char * name, const std::string & contents)
   {
      FILE * f = fopen((SettingsPath() + name).Cstr(), "wb");
      ASSERT_NE(nullptr, f);
      fwrite(contents.data(), 1, contents.size(), f);
      fclose(f);
   }

   tessel::String _home;
   tessel::String _oldHome;
   bool _hadHome = false;
};

#endif
