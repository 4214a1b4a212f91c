#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tessel/util/Directory.h"
#include "vexa/util/ProgramPaths.h"

using namespace tessel;
using namespace vexa;

namespace {

// A scratch folder that is removed with everything in it.
class ScratchFolder
{
public:
   ScratchFolder()
   {
      char tmpl[] = "/tmp/programpathstest_XXXXXX";
      EXPECT_NE(nullptr, mkdtemp(tmpl));
      _path = String(tmpl) + "/";
   }
   ~ScratchFolder() {(void) Directory::DeleteDirectory(_path.Cstr(), true);}

   const String & Path() const {return _path;}

   void MakeFolder(const char * sub) {EXPECT_TRUE(Directory::MakeDirectory((_path + sub).Cstr(), true, false).IsOK()) << sub;}

   void MakeFile(const char * sub)
   {
      FILE * f = fopen((_path + sub).Cstr(), "w");
      ASSERT_NE(nullptr, f) << sub;
      fclose(f);
   }

private:
   String _path;
};

} // anonymous namespace

TEST(ProgramPaths, ApplicationFolderIsTheBundlesParent)
{
   EXPECT_STREQ("/Applications/X/", GetApplicationDirectoryPathFor("/Applications/X/Stagora.app/Contents/MacOS/").Cstr());
   EXPECT_STREQ("/opt/stagora/bin/", GetApplicationDirectoryPathFor("/opt/stagora/bin/").Cstr());
   EXPECT_STREQ("",                  GetApplicationDirectoryPathFor("").Cstr());
   EXPECT_TRUE(GetApplicationDirectoryPath().EndsWith('/'));   // this test program is not in a bundle
}

TEST(ProgramPaths, TemplatesAreFoundBesideInsideOrInAStagoraBundle)
{
   ScratchFolder s;
   s.MakeFolder("X/Stagora.app/Contents/MacOS");
   const String exe = s.Path() + "X/Stagora.app/Contents/MacOS/";

   // Nothing exists: the resources of a Stagora bundle beside it, untested
   EXPECT_EQ(s.Path() + "X/Stagora.app/Contents/Resources/templates/", GetTemplatesDirectoryPathFor(exe, "/"));

   s.MakeFolder("X/Stagora.app/Contents/Resources/templates");
   EXPECT_EQ(s.Path() + "X/Stagora.app/Contents/Resources/templates/", GetTemplatesDirectoryPathFor(exe, "/"));

   s.MakeFolder("X/templates");   // beside the bundle wins
   EXPECT_EQ(s.Path() + "X/templates/", GetTemplatesDirectoryPathFor(exe, "/"));

   EXPECT_STREQ("/opt/bin/templates/", GetTemplatesDirectoryPathFor("/opt/bin/", "/").Cstr());
   EXPECT_STREQ("/work/templates/",    GetTemplatesDirectoryPathFor("", "/work/").Cstr());
   EXPECT_STREQ("./templates/",        GetTemplatesDirectoryPathFor("", "").Cstr());
}

TEST(ProgramPaths, SimulatorIsFoundByBundleNameOrByAMatchingEntry)
{
   ScratchFolder s;
   EXPECT_STREQ("", GetVirtualKalvexPathIn(s.Path(), "VirtualKalvex").Cstr());

   s.MakeFolder("VirtualKalvex 2.1.app/Contents/MacOS");
   s.MakeFile("VirtualKalvex 2.1.app/Contents/MacOS/VirtualKalvex");
   s.MakeFolder("virtualkalvex-old.app/Contents/MacOS");   // a match without the program is passed over
   EXPECT_EQ(s.Path() + "VirtualKalvex 2.1.app/Contents/MacOS/VirtualKalvex", GetVirtualKalvexPathIn(s.Path(), "virtualKALVEX"));

   s.MakeFolder("Sim.app/Contents/MacOS");
   s.MakeFile("Sim.app/Contents/MacOS/VirtualKalvex");
   EXPECT_EQ(s.Path() + "Sim.app/Contents/MacOS/VirtualKalvex", GetVirtualKalvexPathIn(s.Path(), "Sim"));
}

TEST(ProgramPaths, TelnetCommandsBecomeTheSimulatorsTerminal)
{
   const String sim = "/Apps/My Sim.app/Contents/MacOS/VirtualKalvex";
   const struct {const char * command; const char * expected;} cases[] = {
      {"telnet -6 fe80::1%en0 2323", "'/Apps/My?Sim.app/Contents/MacOS/VirtualKalvex' hexterm 'tcp=fe80::1%en0_port_2323' ascii plain"},
      {"telnet 10.0.0.5",            "'/Apps/My?Sim.app/Contents/MacOS/VirtualKalvex' hexterm 'tcp=10.0.0.5_port_23' ascii plain"},
      {"telnet fe80::1%2 24",        "'/Apps/My?Sim.app/Contents/MacOS/VirtualKalvex' hexterm 'tcp=fe80::1%2_port_24' ascii plain"},
      {"telnet 10.0.0.5 0 extra",    "'/Apps/My?Sim.app/Contents/MacOS/VirtualKalvex' hexterm 'tcp=10.0.0.5_port_23' ascii plain"},
      {"ssh 10.0.0.5",               "ssh 10.0.0.5"},
      {"",                           ""},
   };
   for (const auto & c : cases) {EXPECT_STREQ(c.expected, GetEffectiveTelnetEquivalentCommandFor(c.command, sim).Cstr()) << c.command;}

   // Without the simulator the command stays
   EXPECT_STREQ("telnet 10.0.0.5", GetEffectiveTelnetEquivalentCommandFor("telnet 10.0.0.5", "").Cstr());
}

TEST(ProgramPaths, ConnectInfoTextRoundTrips)
{
   const String text = GetKalvexConnectInfoString("fe80::1%en0", 18001, "Main");
   EXPECT_STREQ("[fe80::1%en0]:18001_Main", text.Cstr());

   String host = "x", suffix = "y";
   uint32 port = 7;
   GetKalvexConnectInfoFromString(text, host, port, suffix);
   EXPECT_STREQ("fe80::1%en0", host.Cstr());
   EXPECT_EQ(18001u, port);
   EXPECT_STREQ("Main", suffix.Cstr());

   // A numeric scope looks like a placeholder; it once got replaced by the port
   GetKalvexConnectInfoFromString(GetKalvexConnectInfoString("fe80::1%2", 18001, "%1"), host, port, suffix);
   EXPECT_STREQ("fe80::1%2", host.Cstr());
   EXPECT_EQ(18001u, port);
   EXPECT_STREQ("%1", suffix.Cstr());

   GetKalvexConnectInfoFromString("[10.0.0.1]:80_Sys_B", host, port, suffix);
   EXPECT_STREQ("Sys_B", suffix.Cstr());   // everything after the first "_"

   GetKalvexConnectInfoFromString("10.0.0.1:80_Main", host, port, suffix);
   EXPECT_STREQ("", host.Cstr());
   EXPECT_EQ(0u, port);
   EXPECT_STREQ("", suffix.Cstr());

   const struct {const char * text; const char * host; uint16 port;} banks[] = {
      {"10.0.0.5:2",     "10.0.0.5", 18201},
      {"10.0.0.5",       "10.0.0.5", 18001},
      {"10.0.0.5:1:258", "10.0.0.5", 18201},   // the last part, modulo 256
      {"h:1:2:3",        "h",        18201},   // parts after the third are ignored
   };
   for (const auto & b : banks)
   {
      String h;
      uint16 p = 0;
      GetKalvexConnectInfoFromString(b.text, 18001, h, p);
      EXPECT_STREQ(b.host, h.Cstr()) << b.text;
      EXPECT_EQ(b.port, p) << b.text;
   }
}
