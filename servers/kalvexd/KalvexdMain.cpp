#include "KalvexdMain.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/Hexterm.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/StandardDaemonOptions.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/FilePathWildCards.h"
#include "vexa/util/SineWaveFileUtilityFunctions.h"

using namespace tessel;

namespace {

bool Has(const Message & args, const char * name) {return args.GetMessageField(name, B_ANY_TYPE) != nullptr;}

String GetString(const Message & args, const char * name, const char * def = "")
{
   const char * s;
   return args.FindString(name, 0, s).IsOK() ? String(s) : String(def);
}

// A flag given as a bare word counts as true, as does any text but a "no".
bool GetBool(const Message & args, const char * name)
{
   if (!Has(args, name)) return false;
   const String v = GetString(args, name).ToLowerCase();
   return (v != "false") && (v != "no") && (v != "0") && (v != "off");
}

void DoWriteSineWaveFile(const Message & args)
{
   const String file = GetString(args, "file");
   if (file.IsEmpty())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "Usage:  kalvexd writesinewavefile file=foo.wav [seconds=5] [channels=1] [hz=262] [samplerate=96000] [invert]\n");
      return;
   }
   const uint32 seconds  = static_cast<uint32>(atol(GetString(args, "seconds", "5").Cstr()));
   const uint8 channels  = static_cast<uint8>(atoi(GetString(args, "channels", "1").Cstr()));
   const float hz        = static_cast<float>(atof(GetString(args, "hz", "262").Cstr()));
   const uint32 rate     = static_cast<uint32>(atol(GetString(args, "samplerate", "96000").Cstr()));
   (void) vexa::WriteSineWaveFile(file.Cstr(), seconds, channels, hz, rate, Has(args, "invert"), Has(args, "wav64"));
}

void DoReadSineWaveFile(const Message & args)
{
   const String file = GetString(args, "file");
   if (file.IsEmpty())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "Usage:  kalvexd readsinewave file=foo.wav [maxdelta=0.06]\n");
      return;
   }
   Queue<String> files;
   if (ExpandFilePathWildCards(file, files, true).IsError())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "Error, couldn't expand file path [%s]\n", file.Cstr());
      return;
   }
   files.Sort([](const String & a, const String & b) {return strcmp(a.Cstr(), b.Cstr());});

   const float maxDelta   = static_cast<float>(atof(GetString(args, "maxdelta", "0.06").Cstr()));
   const uint32 startFrame = static_cast<uint32>(strtoul(GetString(args, "startframe", "0").Cstr(), nullptr, 10));
   const uint32 maxFrames  = Has(args, "maxframes") ? static_cast<uint32>(strtoul(GetString(args, "maxframes").Cstr(), nullptr, 10)) : 0xFFFFFFFF;
   const bool quiet = GetBool(args, "quiet");

   FILE * csv = nullptr;
   const String csvPath = GetString(args, "peakcsvfile");
   if (csvPath.HasChars())
   {
      csv = fopen(csvPath.Cstr(), "w");
      if (csv) LogTime(TESSEL_LOG_INFO, "Opened CSV peak-file [%s] for writing\n", csvPath.Cstr());
          else LogTime(TESSEL_LOG_ERROR, "Couldn't open CSV peak-file [%s] for writing\n", csvPath.Cstr());
   }

   uint32 total = 0;
   for (uint32 i = 0; i < files.GetNumItems(); i++)
   {
      const char * path = files[i].Cstr();
      if (csv) fprintf(csv, "SampleIndex,PeakSampleDB,%s\n", path);
      uint32 count = 0;
      float freqs[255];
      const int32 numChannels = vexa::ReadSineWaveFile(path, &count, maxDelta, freqs, startFrame, maxFrames, quiet, csv);
      if (numChannels > 0)
      {
         if (count > 0) printf("%u discontinuities detected in [%s]\n", count, path);
         if (!quiet)
         {
            printf("Frequencies in file [%s]:", path);
            for (int32 c = 0; c < numChannels; c++) printf(" %fHz", freqs[c]);
            printf("\n");
         }
      }
      total += count;
   }
   if ((!quiet) || (total > 0)) printf("Total number of discontinuities detected for [%s]: %u\n", file.Cstr(), total);
   if (csv) fclose(csv);
}

void DoTestDiskIO(const Message & args)
{
   const char * home = getenv("HOME");
   const String dir = GetString(args, "directory", (home && *home) ? home : "/mnt/tldrives/left/tlrxaudio");
   const int32 readers = atoi(GetString(args, "readers", "72").Cstr());
   const int32 writers = atoi(GetString(args, "writers", "72").Cstr());
   uint32 readRate  = static_cast<uint32>(strtoul(GetString(args, "readrate", "0").Cstr(), nullptr, 10));
   uint32 writeRate = static_cast<uint32>(strtoul(GetString(args, "writerate", "0").Cstr(), nullptr, 10));
   if ((readRate == 0) && (readers > 0)) readRate = 27648000 / readers;
   if ((writeRate == 0) && (writers > 0)) writeRate = 27648000 / writers;
   const uint64 duration = ParseHumanReadableTimeIntervalString(GetString(args, "duration", "5 minutes"));

   static const char * flagNames[] = {"fd", "odirect", "fadvise", "fdatasync", "fsync", "sync", "onceevery"};
   uint32 flags = 0;
   String flagsText;
   for (uint32 i = 0; i < sizeof(flagNames) / sizeof(flagNames[0]); i++)
   {
      if (!Has(args, flagNames[i])) continue;
      flags |= (1u << i);
      if (flagsText.HasChars()) flagsText += ' ';
      flagsText += flagNames[i];
   }

   LogTime(TESSEL_LOG_INFO, "Running testdiskio:  directory=[%s] numReadThreads=%i readRate=%uBps numWriteThreads=%i writeRate=%uBps duration=[%s] flags=[%s]\n", dir.Cstr(), readers, readRate, writers, writeRate, GetHumanReadableTimeIntervalString(duration).Cstr(), flagsText.Cstr());
   if (vexa::RunDiskIOTest(dir, readers, readRate, writers, writeRate, duration, flags).IsOK()) LogTime(TESSEL_LOG_INFO, "testdiskio succeeded.\n");
                                                                                          else LogTime(TESSEL_LOG_ERROR, "testdiskio failed!\n");
}

void LogUsage(const char * argv0)
{
   static const char * lines[] = {
      "Where <whichdaemon> may be one of the following strings:\n",
      "   kjobd        - the job manager daemon (this is usually the one you want)\n",
      "   kcued        - the project database daemon\n",
      "   kmixerd      - the subscription manager daemon\n",
      "   korbeld       - the audio processing daemon\n",
      "   kpud         - the Pultara2 daemon\n",
      "   ktlrxd       - the Tapeloft daemon\n",
      "   webd         - the web server daemon\n",
      "   virtualiod   - the I/O module simulator daemon\n",
      "   zuzavedir    - the file upload/download daemon\n",
      "\n\nIn addition, there are some miscellaneous routines you can run\n",
      "by specifying them instead of a daemon name:\n",
      "   python       - the standard Python interpreter\n",
      "   pongd        - a simple daemon that reflects incoming UDP packets back to their source\n",
      "   kalvexproxy  - a daemon to allow access to a Kalvex system from outside the local network\n",
      "   clock        - tests the GetRunTime64() and GetCurrentTime64() clock functions\n",
      "   eatcpu       - eats up CPU cycles to simulate a spinning process\n",
      "   waitforprocs - does not exit until the specified daemons are running\n",
      "   forkd        - a bit like telnetd, used by korbeld and ktlrxd for sub-process spawning\n",
      "   testmem      - a simple memory-test routine\n",
      "   eatmem       - allocates lots of memory, to simulate low-memory conditions\n",
      "   printportmap - prints the current port-bank allocation map of this host\n",
      "   eraseportmap - erases the port-bank allocation map of this host (do not run while daemons are running!\n",
   };
   LogTime(TESSEL_LOG_INFO, "%s\n", "kalvexd");
   LogTime(TESSEL_LOG_INFO, "Usage:  %s <whichdaemon> [args] [daemon]\n", argv0);
   for (const char * l : lines) LogTime(TESSEL_LOG_INFO, "%s", l);
}

} // namespace

status_t RunSpecialRoutine(const char * name, const Message & args, int argc, char ** argv)
{
   (void) argc;
   const char * slash = strrchr(name, '/');
   const char * routine = slash ? (slash + 1) : name;

   if (strcmp(routine, "hexterm") == 0)           {(void) hextermmain(argv[0], args); return B_NO_ERROR;}
   if (strcmp(routine, "writesinewavefile") == 0) {DoWriteSineWaveFile(args);       return B_NO_ERROR;}
   if (strcmp(routine, "readsinewavefile") == 0)  {DoReadSineWaveFile(args);        return B_NO_ERROR;}
   if (strcmp(routine, "testdiskio") == 0)        {DoTestDiskIO(args);              return B_NO_ERROR;}
   return B_ERROR;
}

int kalvexdmain(int argc, char ** argv)
{
   CompleteSetupSystem css;
   Message args;
   (void) ParseArgs(argc, argv, args);
   if (!Has(args, "systemtype")) (void) args.AddString("systemtype", "skeleton");
   HandleStandardDaemonArgs(args);

   if ((argc >= 2) && (RunSpecialRoutine(argv[1], args, argc, argv).IsOK())) return 0;

   LogUsage(argv[0]);
   return 10;
}
