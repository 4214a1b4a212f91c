#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/StandardDaemonOptions.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/FileUtilityFunctions.h"
#include "tessel/util/HashFunctions.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/NetworkInterfaceInfo.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/mcast/MulticastInterfaces.h"
#include "vexa/settings/DebugFlags.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PersistentData.h"
#include "vexa/support/PortBanks.h"
#include "vexa/support/StandardDaemonArgs.h"
#include "vexa/util/ReleaseVersion.h"

namespace vexa {

using namespace tessel;

namespace {

// The largest valid serial number; the top 32769 values are reserved.
constexpr uint32 MAX_VALID_SERIAL_NUMBER = 0xFFFF7FFE;

bool HasArg(const Message & args, const char * name) {return args.GetMessageField(name, B_ANY_TYPE) != nullptr;}

String GetStringArg(const Message & args, const char * name, const char * defaultValue = "")
{
   String s;
   return (args.FindString(name, 0, s).IsOK()) ? s : String(defaultValue);
}

// Parses the key=value lines of the file at (path) into (into); false when
// the file cannot be opened or parsed. Only a regular file is read: a FIFO
// named here would otherwise hold the daemon's start for ever.
bool ParseSettingsFile(const String & path, Message & into)
{
   bool notRegular;
   FILE * f = OpenRegularFileForReading(path.Cstr(), &notRegular);
   if (notRegular) LogTime(TESSEL_LOG_ERROR, "Settings file [%s] is not a regular file; ignored\n", path.Cstr());
   if (f == nullptr) return false;
   const bool ok = ParseFile(f, into).IsOK();
   fclose(f);
   return ok;
}

// Steps 1 to 6: the settings file, then the command line over it, the
// daemon's own prefixed lines, then the factory settings under all of them.
void MergeArguments(Message & args, const char * prefix)
{
   Message merged;
   const String settingsPath = GetStringArg(args, "settings", "/etc/kalvexd.conf");
   if (ParseSettingsFile(settingsPath, merged)) LogTime(TESSEL_LOG_INFO, "Read settings file [%s]\n", settingsPath.Cstr());

   for (MessageFieldNameIterator it(args); it.HasData(); it++) (void) args.CopyName(it.GetFieldName(), merged);

   if (prefix)
   {
      const String p = String(prefix) + ":";
      Queue<String> prefixed;
      for (MessageFieldNameIterator it(merged); it.HasData(); it++) if (it.GetFieldName().StartsWith(p)) (void) prefixed.AddTail(it.GetFieldName());
      for (uint32 i = 0; i < prefixed.GetNumItems(); i++) (void) merged.Rename(prefixed[i], prefixed[i].Substring(p.Length()));
   }

   Message factory;
   if (ParseSettingsFile(GetStringArg(args, "factorysettings", "/etc/kalvexd-factory.conf"), factory))
   {
      for (MessageFieldNameIterator it(factory); it.HasData(); it++) if (HasArg(merged, it.GetFieldName().Cstr()) == false) (void) factory.CopyName(it.GetFieldName(), merged);
   }

   args = merged;
}

// Appends the string values of field "channel" of (from) to the local AVB
// talk channel names until (max) are held.
void AddChannelNames(const Message & from, uint32 max)
{
   Queue<String> & names = GetLocalAVBTalkChannelNamesForWriting();
   String name;
   for (uint32 i = 0; (names.GetNumItems() < max)&&(from.FindString("channel", i, name).IsOK()); i++) (void) names.AddTail(name);
}

} // anonymous namespace

uint32 GetEmergencySerialNumber()
{
   Queue<NetworkInterfaceInfo> ifs;
   if (GetNetworkInterfaceInfos(ifs, GNIIFlags(GNII_INCLUDE_IPV6, GNII_INCLUDE_NONLOOPBACK, GNII_INCLUDE_ENABLED)).IsError()) return 1;
   for (uint32 i = 0; i < ifs.GetNumItems(); i++)
   {
      const IPAddress & a = ifs[i].GetLocalAddress();
      if ((a.GetHighBits() >> 48) != 0xFE80) continue;
      const uint64 high = a.GetHighBits(), low = a.GetLowBits();
      const uint32 sum = CalculateHashCode(&high, sizeof(high), 0) + CalculateHashCode(&low, sizeof(low), 0);
      return (sum % 2147467263u) + 2147466239u;
   }
   return 1;
}

void HandleStandardRepDBArgs(const char * argv0, Message & args, const char * prefix, bool verbose)
{
   if (argv0) SetArgv0(argv0);
   MergeArguments(args, prefix);

   static bool _identityFixed = false;
   if (_identityFixed) return;
   _identityFixed = true;

   setvbuf(stdout, nullptr, _IOLBF, 0);
   setvbuf(stderr, nullptr, _IOLBF, 0);
   SetLocalProcessID((uint32) getpid());

   // Memory limit: the environment wins over the argument, even when empty.
   const char * env = getenv("MAX_DAEMON_MEM");
   const String maxMB = env ? String(env) : GetStringArg(args, "maxmb");
   if (maxMB.HasChars())
   {
      uint64 mb = Atoull(maxMB.Cstr());
      if (mb == 0) mb = 1;
      SetLocalMemoryUsageLimit(mb << 20);
      LogTime(TESSEL_LOG_INFO, "Limiting total memory allocation to %iMB\n", (int) Atoull(maxMB.Cstr()));
   }
   else SetLocalMemoryUsageLimit(~((uint64)0));

   SetLocalConfigErrorFlags(GetLocalConfigErrorFlags() | (uint32) Atoull(GetStringArg(args, "configerrors").Cstr()));

   const String systemTypeText = GetStringArg(args, "systemtype");
   uint32 systemType = GetSystemTypeFromString(systemTypeText);
   if (systemType >= NUM_SYSTEM_TYPES)
   {
      if (verbose) LogTime(TESSEL_LOG_CRITICALERROR, "Unknown system type [%s], defaulting to [%s]\n", systemTypeText.Cstr(), GetSystemTypeString(SYSTEM_TYPE_ACTUAL));
      systemType = SYSTEM_TYPE_ACTUAL;
   }
   SetLocalSystemType(systemType);

   uint32 serial = SerialNumberFromString(GetStringArg(args, "serialnumber"));
   if ((serial == 0)||(serial > MAX_VALID_SERIAL_NUMBER))
   {
      if ((verbose)&&(HasArg(args, "serialnumber"))) LogTime(TESSEL_LOG_CRITICALERROR, "Illegal serial number [%s] specified!\n", SerialNumberToString(serial).Cstr());
      serial = 0;
   }
   if ((serial == 0)&&(systemType == SYSTEM_TYPE_ACTUAL))
   {
      serial = GetEmergencySerialNumber();
      if (verbose) LogTime(TESSEL_LOG_CRITICALERROR, "No valid serial number was specified, using emergency fake serial number [%s]!\n", SerialNumberToString(serial).Cstr());
      SetLocalConfigErrorFlag(CONFIG_ERROR_INVALID_SERIAL_NUMBER);
   }
   SetLocalSerialNumber(serial);

   if (HasArg(args, "exitwhenstdincloses")) SetShouldEndServerWhenStdinIsClosed(true);
   if (HasArg(args, "hostedflash")) SetHostedFlashEnabled(true);

   const String moduleTypeText = GetStringArg(args, "moduletype");
   uint32 moduleType = GetModuleTypeFromString(moduleTypeText);
   if ((moduleType == 0)&&(moduleTypeText.HasChars())&&(verbose)) LogTime(TESSEL_LOG_CRITICALERROR, "Module type string [%s] was not recognized as a valid module type!\n", moduleTypeText.Cstr());
   if ((systemType != SYSTEM_TYPE_ACTUAL)&&(moduleType == 0))
   {
      moduleType = MODULE_TYPE_KCU;
      if (verbose) LogTime(TESSEL_LOG_CRITICALERROR, "No moduletype was provided, defaulting to type %s as an emergency default.\n", GetModuleTypeString(moduleType, false).Cstr());
      SetLocalConfigErrorFlag(CONFIG_ERROR_INVALID_MODULE_TYPE);
   }
   SetLocalModuleType(moduleType);

   if (HasArg(args, "warnnetworksyncthreshold"))
   {
      const uint64 ms = Atoull(GetStringArg(args, "warnnetworksyncthreshold").Cstr());
      if (ms != 0)
      {
         if (verbose) LogTime(TESSEL_LOG_INFO, "Setting network-sync warning threshold to %llu milliseconds.\n", (unsigned long long) ms);
         SetWarnNetworkSyncDifferenceThresholdNanos(ms * 1000000);
      }
      else
      {
         if (verbose) LogTime(TESSEL_LOG_INFO, "Disabling network-sync warning threshold.\n");
         SetWarnNetworkSyncDifferenceThresholdNanos(~((uint64)0));
      }
   }

   if (HasArg(args, "systemname")) SetLocalSystemName(GetStringArg(args, "systemname"));
   if (HasArg(args, "modulename")) SetLocalModuleName(GetStringArg(args, "modulename"));
   const bool hasModeText = HasArg(args, "modulemode");
   const String modeText  = GetStringArg(args, "modulemode");
   if (hasModeText) SetLocalModuleMode(GetModuleModeFromString(moduleType, modeText));

   if ((GetLocalSystemName().IsEmpty())||(GetLocalModuleName().IsEmpty())||(GetLocalModuleMode() == 0))
   {
      MessageRef names = LoadPersistentLocalData("names", 0, 0);
      if (names.GetObjectPointer())
      {
         String s;
         if (GetLocalSystemName().IsEmpty()) SetLocalSystemName((names->FindString("systemname", 0, s).IsOK()) ? s : String());
         if (GetLocalModuleName().IsEmpty()) SetLocalModuleName((names->FindString("modulename", 0, s).IsOK()) ? s : String());
         int32 mode = 0;
         if (GetLocalModuleMode() == 0) SetLocalModuleMode((names->FindInt32("modulemode", 0, mode).IsOK()) ? (uint32) mode : 0);
      }
   }

   if (GetLocalModuleName().IsEmpty())
   {
      SetLocalModuleName(SerialNumberToString(serial));
      if (verbose) LogTime(TESSEL_LOG_CRITICALERROR, "No module name specified, using [%s] as a default module name!\n", GetLocalModuleName().Cstr());
      SetLocalConfigErrorFlag(CONFIG_ERROR_INVALID_MODULE_NAME);
   }
   if (GetLocalSystemName().IsEmpty())
   {
      SetLocalSystemName("Unconfigured-Modules");
      if (verbose) LogTime(TESSEL_LOG_CRITICALERROR, "No system name specified, using [%s] as a default system name!\n", GetLocalSystemName().Cstr());
      SetLocalConfigErrorFlag(CONFIG_ERROR_INVALID_SYSTEM_NAME);
   }
   if (GetLocalModuleMode() == 0)
   {
      if (modeText.HasChars())
      {
         if (verbose) LogTime(TESSEL_LOG_WARNING, "Module mode argument [%s] is being ignored, because module type [%s] does not support that mode.\n", modeText.Cstr(), GetModuleTypeString(moduleType, false).Cstr());
         SetLocalConfigErrorFlag(CONFIG_ERROR_INVALID_MODULE_MODE);
      }
      SetLocalModuleMode(MODULE_MODE_SINGLE_BOX);
   }
   else if ((GetLocalModuleMode() != MODULE_MODE_SINGLE_BOX)&&(verbose)) LogTime(TESSEL_LOG_INFO, "Module Mode set to [%s]\n", GetModuleModeString(moduleType, GetLocalModuleMode()).Cstr());

   _perSystemPortBank = HasArg(args, "persystemportbank") ? SystemPortBankFromString(GetStringArg(args, "persystemportbank")) : 0;

   uint8 moduleBank = 0;
   if (serial != 0)
   {
      if (HasArg(args, "permoduleportbank")) moduleBank = ModulePortBankFromString(GetStringArg(args, "permoduleportbank"));
                                        else (void) AllocateLocalPerModulePortBank(moduleBank, verbose);
   }
   SetLocalPortKey(MakePortKey(_perSystemPortBank, moduleBank));

   if (IsDebugFlagEnabled("disable_memory_tracking") == false)
   {
      SetLocalSharedMemoryKey(HasArg(args, "shmem") ? GetStringArg(args, "shmem") : String("Kalvex_sm_%1_%2").Arg((uint32) _perSystemPortBank).Arg(SerialNumberToString(serial)));
   }

   const uint32 numChannels = GetModuleTypeNumIOPorts(moduleType, 1);
   if (HasArg(args, "channels")) AddChannelNames(args, numChannels);
   else
   {
      MessageRef channels = LoadPersistentLocalData("channels", 0, 0);
      if (channels.GetObjectPointer()) AddChannelNames(*channels, numChannels);
   }
   Queue<String> & channelNames = GetLocalAVBTalkChannelNamesForWriting();
   while(channelNames.GetNumItems() < numChannels) if (channelNames.AddTail(String("Input-%1").Arg(channelNames.GetNumItems() + 1)) == nullptr) break;

   String pattern;
   for (uint32 i = 0; args.FindString("excludeinterface", i, pattern).IsOK(); i++)
   {
      (void) AddMulticastInterfaceExclusionPattern(pattern);
      LogTime(TESSEL_LOG_INFO, "Excluding network interface [%s] per command line argument's request.\n", pattern.Cstr());
   }
   for (uint32 i = 0; args.FindString("includeinterface", i, pattern).IsOK(); i++)
   {
      (void) AddMulticastInterfaceInclusionPattern(pattern);
      LogTime(TESSEL_LOG_INFO, "Including only network interfaces that match [%s] per command line argument's request.\n", pattern.Cstr());
   }
   AddDebugFileInterfacePattern("excludeinterfaces", "Will exclude", false);
   AddDebugFileInterfacePattern("includeinterfaces", "Will include only", true);
   FindAppropriateMulticastInterfaceIndices(args, false, verbose);

   if (verbose)
   {
      LogTime(TESSEL_LOG_INFO, "Process #%u is running %s\n", GetLocalProcessID(), GetLocalKalvexReleaseVersionString());
      if (serial != 0)
      {
         const uint32 key = GetLocalPortKey();
         LogTime(TESSEL_LOG_INFO, "System=[%s] Module=[%s] Serial#=[%s] PortBanks=%u/%u, Shmem=[%s]\n", GetLocalSystemName().Cstr(), GetLocalModuleName().Cstr(), SerialNumberToString(serial).Cstr(), GetPerSystemPortBankOfKey(key), GetPerModulePortBankOfKey(key), GetLocalSharedMemoryKey().Cstr());
      }
   }

   if (HasArg(args, "ignorerolechanges"))
   {
      SetShouldIgnoreRoleChanges(true);
      if (verbose) LogTime(TESSEL_LOG_INFO, "Note:  This process will ignore any 'set roles' commands received from stdin.\n");
   }

   HandleStandardDaemonArgs(args);

   if (HasArg(args, "printargs"))
   {
      printf("HandleStandardRepDBArgs:  Startup arguments are as follows:\n");
      args.PrintToStream();
   }
}

status_t GetStandardRepDBArgs(Queue<String> & argv)
{
   const uint32 key = GetLocalPortKey();
   status_t ret;
   auto add = [&](const String & s) {if (argv.AddTail(s) == nullptr) ret = B_ERROR;};

   if (GetLocalMemoryUsageLimit() != ~((uint64)0)) add(String("maxmb=%1").Arg((unsigned long long) (GetLocalMemoryUsageLimit() >> 20)));
   add(String("systemname=") + GetLocalSystemName());
   add(String("systemtype=") + GetSystemTypeString(GetLocalSystemType()));
   add(String("moduleName=") + GetLocalModuleName());
   add(String("persystemportbank=%1").Arg((uint32) GetPerSystemPortBankOfKey(key)));
   add(String("serialnumber=") + SerialNumberToString(GetLocalSerialNumber()));
   add(String("moduletype=") + GetModuleTypeString(GetLocalModuleType(), false));
   add(String("modulemode=") + GetModuleModeString(GetLocalModuleType(), GetLocalModuleMode()));
   add(String("configerrors=%1").Arg(GetLocalConfigErrorFlags()));
   if (ShouldEndServerWhenStdinIsClosed()) add("exitwhenstdincloses");
   if (IsHostedFlashEnabled()) add("hostedflash");
   return ret;
}

} // namespace vexa
