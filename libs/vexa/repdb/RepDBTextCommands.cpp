// The replicated-database peer's operator commands and its diagnostics.

#include <stdio.h>
#include <stdlib.h>

#include "tessel/reflector/ReflectServer.h"
#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/util/AbstractObjectManager.h"
#include "tessel/util/ArgumentParsing.h"
#include "tessel/util/MiscUtilityFunctions.h"
#include "tessel/util/StringTokenizer.h"
#include "vexa/db/config/ModuleTypes.h"
#include "vexa/repdb/RepDBPeer.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"

using namespace tessel;

namespace vexa {

bool IsReplicationDiagnosticCommand(const String & text)
{
   static const char * const diagnostics[] = {
      "printdblog", "printdbresends", "printdbchecksum", "printsessions", "verifydb", "printdomsg",
      "printundomsg", "printdbstats", "printdb", "printpeers", "uptime", "printroles",
   };
   const String t = text.Trim();
   for (const char * d : diagnostics)
   {
      if (!t.StartsWith(d)) continue;
      const char next = t.Cstr()[strlen(d)];
      if ((next == '\0') || (next == ' ') || (strcmp(d, "printdbchecksum") == 0)) return true;
   }
   return false;
}

static const char * EnabledText(bool b) {return b ? "enabled" : "disabled";}

static String Rest(const String & text, uint32 n) {return (text.Length() > n) ? text.Substring(n).Trim() : String();}

void RepDBPeer::Database::PrintDatabaseLog() const
{
   printf("Transaction log for db [%s] has %u items (%u/%u bytes, %llumS) in it.  Min=%llu max=%llu current=%llu senior=%llu (seniorChk=%u myChk=%u)\n", _name.Cstr(), _transactionLog.GetNumItems(), _transactionLogSize, _maxTransactionLogSize, (unsigned long long) _transactionLogMillis, (unsigned long long) _logWindowMin, (unsigned long long) _logWindowMax, (unsigned long long) _currentDatabaseState, (unsigned long long) _seniorDatabaseState, _seniorDBChecksum, _dbChecksum);
   uint32 pos = 0;
   for (auto i = _transactionLog.GetIterator(); i.HasData(); i++) printf("#%u: tid=%llu %s\n", pos++, (unsigned long long) i.GetKey(), i.GetValue().ToString().Cstr());
   printf("Undo stack has %u items: ", _undoStack.GetNumItems());
   for (auto i = _undoStack.GetIterator(); i.HasData(); i++) printf("  %llu", (unsigned long long) i.GetKey());
   printf("\nRedo stack has %u items: ", _redoStack.GetNumItems());
   for (auto i = _redoStack.GetIterator(); i.HasData(); i++) printf("  %llu", (unsigned long long) i.GetKey());
   printf("\n");
}

void RepDBPeer::Database::PrintTransactionMessage(uint64 transactionID, bool undo) const
{
   const DBTransaction * t = _transactionLog.Get(transactionID);
   if (t == nullptr) {LogTime(TESSEL_LOG_ERROR, "Transaction %lli not found in transaction log of db [%s].\n", (long long) transactionID, _name.Cstr()); return;}
   MessageRef m = undo ? t->GetInflatedUndoMessage() : t->GetInflatedDoMessage();
   if (!m) {LogTime(TESSEL_LOG_ERROR, "Transaction %lli does not have %s Message.\n", (long long) transactionID, undo ? "an Undo" : "a Do"); return;}
   _peer->PrintDoMessage(_name, *m);
}

uint32 RepDBPeer::GetNotSynchedChord() const
{
   uint32 ret = 0, i = 0;
   for (auto iter = _databases.GetIterator(); (iter.HasData()) && (i < 32); iter++, i++) if (!iter.GetValue()->IsSynchronized()) ret |= (1u << i);
   return ret;
}

void RepDBPeer::VerifyAllLocalDatabases() const
{
   for (auto iter = _databases.GetIterator(); iter.HasData(); iter++)
   {
      const String & name = iter.GetKey();
      const uint32 calc = CalculateChecksum(name), running = iter.GetValue()->_dbChecksum;
      const String where = String("VerifyAllLocalDatabases-") + name;
      if (calc != running) LogTime(TESSEL_LOG_ERROR, "%s (%s) tid=%lli:  Incremental checksum %u does not match calculated checksum %u.\n", where.Cstr(), name.Cstr(), -1LL, running, calc);
                      else LogTime(TESSEL_LOG_TRACE, "%s (%s) tid=%lli:  Incremental checksum %u matches calculated checksum %u.\n", where.Cstr(), name.Cstr(), -1LL, running, calc);
   }
}

void RepDBPeer::PrintProtocolStatistics() const
{
   printf("\n--------------------------------------------------------------------\n");
   printf("%s  %s:  Current Protocol Statistics are as follows (notSyncedChord=%x):\n", IAmTheSeniorPeer() ? "SENIOR PEER" : "Junior Peer", GetPeerModuleName(GetLocalPeerID()).Cstr(), GetNotSynchedChord());
   size_t longest = 0;
   for (uint32 i = 0; i < NUM_REPDB_EVENT_TALLIES; i++) {const char * d = GetEventDescription(i); if ((d) && (strlen(d) > longest)) longest = strlen(d);}
   for (uint32 i = 0; i < NUM_REPDB_EVENT_TALLIES; i++)
   {
      const char * d = GetEventDescription(i);
      if (d == nullptr) d = "";
      printf("  %u. %s:   ", i + 1, d);
      size_t pad = longest - strlen(d) + (((i + 1) < 10) ? 1 : 0);
      while (pad-- > 0) putchar(' ');
      if (_tallies[i] != 0) printf("%llu\n", (unsigned long long) _tallies[i]); else printf("\n");
   }
   printf("\n");
}

bool RepDBPeer::TextCommandReceived(const String & command)
{
   Database * target = GetDatabase(_interactiveDatabase);
   const char * tn = _typeName.Cstr();
   const char * dn = _interactiveDatabase.Cstr();

   if (command.StartsWith("allpeers "))
   {
      MessageRef m = GetMessageFromPool(REPDB_COMMAND_TEXT_COMMAND);
      const String text = Rest(command, 9);
      if ((m) && (m->AddString(REPDB_NAME_TEXT, text).IsOK()))
      {
         printf("Sending command [%s] to all peers\n", text.Cstr());
         SendUnicastMessageToAllPeers(true, m);
      }
      return true;
   }
   if (command.StartsWith("seniorpeer "))
   {
      if ((!_attached) || (_peers.IsEmpty())) {LogTime(TESSEL_LOG_ERROR, "Cannot send command [%s] to the senior %s peer, because there is not any senior peer!\n", command.Cstr(), tn); return true;}
      MessageRef m = GetMessageFromPool(REPDB_COMMAND_TEXT_COMMAND);
      const String text = Rest(command, 11);
      if ((m) && (m->AddString(REPDB_NAME_TEXT, text).IsOK()))
      {
         printf("Sending command [%s] to the senior %s peer\n", text.Cstr(), tn);
         (void) _transport.SendUnicastMessage(*_peers.GetFirstKey(), m);
      }
      return true;
   }
   if (command.StartsWith("in "))
   {
      const int32 comma = command.IndexOf(',');
      if (comma < 0) {printf("No comma found in scheduled command [%s].  (Expected format is 'in 5 seconds, echo hi')\n", command.Cstr()); return true;}
      const String interval = command.Substring(3, (uint32) comma).Trim();
      const String cmd = command.Substring((uint32) comma + 1).Trim();
      const uint64 micros = ParseHumanReadableTimeIntervalString(interval);
      if (micros == TIME_FOREVER) {LogTime(TESSEL_LOG_INFO, "Not scheduling command [%s], because forever never comes.\n", cmd.Cstr()); return true;}
      if (_scheduledTextCommands.AddHead(ScheduledTextCommand(GetRunTime64() + micros, cmd)) == nullptr) return true;
      LogTime(TESSEL_LOG_INFO, "Scheduled command [%s] to be executed in [%s]\n", cmd.Cstr(), GetHumanReadableTimeIntervalString(micros).Cstr());
      InvalidatePulseTime();
      return true;
   }
   if ((command == "cancelscheduledcommands") || (command == "clearscheduledcommands"))
   {
      LogTime(TESSEL_LOG_INFO, "Clearing %u scheduled commands.\n", _scheduledTextCommands.GetNumItems());
      _scheduledTextCommands.Clear();
      return true;
   }

   // The per-database switches: keyword, where its value starts, the flag, and the two texts.
   struct Switch {const char * keyword; uint32 len; bool Database::* flag; const char * already; const char * now;};
   static const Switch switches[] = {
      {"set transactionlog",    18, &Database::_transactionLogEnabled,      "Transaction deltas are already %s for db [%s]\n",                      "Transaction deltas are now %s for db [%s]\n"},
      {"set autorestoredb",     17, &Database::_autoRestoreOnChecksumError, "Database auto-restore-on-checksum-error is already %s for db [%s]\n",  "Database auto-restore-on-checksum-error is now %s for db [%s]\n"},
   };
   for (const Switch & sw : switches)
   {
      if (!command.StartsWith(sw.keyword)) continue;
      if (target == nullptr) {printf("Unknown db [%s]\n", dn); return true;}
      const bool v = ParseBool(Rest(command, sw.len), true);
      if (target->*sw.flag == v) printf(sw.already, EnabledText(v), dn);
      else {target->*sw.flag = v; printf(sw.now, EnabledText(v), dn);}
      return true;
   }
   if (command == "nerfnextjuniorupdate")
   {
      if (IAmTheSeniorPeer()) printf("Not setting the nerf flag, this is the senior %s peer!  Try it on a junior peer instead, bub.\n", tn);
      else if (target)
      {
         LogTime(TESSEL_LOG_WARNING, "Nerfing the next junior update of db [%s]... expect a checksum mismatch during the next RepDB transaction!\n", dn);
         target->_nerfNextJuniorUpdate = true;
      }
      return true;
   }
   if (command.StartsWith("set printdeflatetimes"))
   {
      if (target)
      {
         const bool v = ParseBool(Rest(command, 21), true);
         LogTime(TESSEL_LOG_WARNING, "%s printing of deflate-times for db [%s]\n", v ? "Enabling" : "Disabling", dn);
         target->_printDeflateTimes = v;
      }
      return true;
   }
   if (command.StartsWith("set juniortransitions"))
   {
      if (target == nullptr) {printf("Unknown db [%s]\n", dn); return true;}
      const bool v = ParseBool(Rest(command, 21), true);
      if (target->_juniorTransitionsEnabled == v) printf("Junior transitions are already %s for db [%s]\n", EnabledText(v), dn);
      else
      {
         printf("Setting Junior Transitions for [%s] to %s\n", dn, EnabledText(v));
         target->_juniorTransitionsEnabled = v;
         if (v) (void) target->TransitionJuniorDatabaseTowardsSeniorState();
      }
      return true;
   }
   struct PeerSwitch {const char * keyword; uint32 len; bool RepDBPeer::* flag; const char * already; const char * now;};
   static const PeerSwitch peerSwitches[] = {
      {"set debugstate",      14, &RepDBPeer::_debugState,            "Database-state debugging is already %s\n", "Database-state debugging is now %s\n"},
      {"set resyncontimeout", 19, &RepDBPeer::_forcedResyncOnTimeout, "Forced-resync-on-timeout is already %s\n", "Forced-resync-on-timeout state debugging is now %s\n"},
      {"set juniordebug",     15, &RepDBPeer::_debugJunior,           "Junior-debugging is already %s\n",         "Junior-debugging is now %s\n"},
   };
   for (const PeerSwitch & sw : peerSwitches)
   {
      if (!command.StartsWith(sw.keyword)) continue;
      const bool v = ParseBool(Rest(command, sw.len), true);
      if (this->*sw.flag == v) printf(sw.already, EnabledText(v));
      else {this->*sw.flag = v; printf(sw.now, EnabledText(v));}
      return true;
   }
   if (command.StartsWith("set curdb"))
   {
      const String name = Rest(command, 9);
      if (GetDatabase(name) == nullptr) printf("There is no database named [%s]\n", name.Cstr());
      else if (name != _interactiveDatabase) {_interactiveDatabase = name; printf("New interactive database target is [%s]\n", name.Cstr());}
      return true;
   }
   if (command == "flushpools") {printf("Flushing Object Pools...."); AbstractObjectRecycler::GlobalFlushAllCachedObjects(); return true;}
   if (command.StartsWith("uptime"))
   {
      const uint64 start = GetOwner() ? GetOwner()->GetServerStartTime() : GetRunTime64();
      printf("This process has been running for:  %s\n", GetHumanReadableTimeIntervalString(GetRunTime64() - start).Cstr());
      return true;
   }
   if (command.StartsWith("printdblog")) {if (target) target->PrintDatabaseLog(); else printf("Unknown database [%s]\n", dn); return true;}
   if (command.StartsWith("printdbresends"))
   {
      printf("DBs notSynchedChord=%x _delayProcessingUntil=%llu/%llu AreAllDatabasesSynchronized=%i, _lastWereAllDBsSynced=%i\n", GetNotSynchedChord(), (unsigned long long) _delayUntil, (unsigned long long) GetRunTime64(), AreAllDatabasesSynchronized() ? 1 : 0, _allSynchronized ? 1 : 0);
      for (auto i = _databases.GetIterator(); i.HasData(); i++) i.GetValue()->PrintResendingState();
      return true;
   }
   if (command.StartsWith("printdbchecksums"))
   {
      for (auto i = _databases.GetIterator(); i.HasData(); i++) printf("Recalculated checksum for db [%s] is %u.  (synced=%i)\n", i.GetKey().Cstr(), CalculateChecksum(i.GetKey()), i.GetValue()->IsSynchronized() ? 1 : 0);
      return true;
   }
   if (command.StartsWith("printdbchecksum")) {printf("Recalculated checksum for db [%s] is %u.\n", dn, CalculateChecksum(_interactiveDatabase)); return true;}
   if (command.StartsWith("printsessions")) {PrintFactoriesInfo(); PrintSessionsInfo(); return true;}
   if (command.StartsWith("verifydb")) {printf("Verifying all local databases..."); VerifyAllLocalDatabases(); return true;}
   if ((command.StartsWith("printdomsg")) || (command.StartsWith("printundomsg")))
   {
      const bool undo = command.StartsWith("printundomsg");
      StringTokenizer tok(command.Cstr(), " ");
      (void) tok.GetNextToken();
      const char * id = tok.GetNextToken();
      if (id == nullptr) LogTime(TESSEL_LOG_ERROR, undo ? "Usage:  printundomsg <tid>\n" : "Usage:  printdomsg <tid>\n");
      else if (target) target->PrintTransactionMessage((uint64) strtoull(id, nullptr, 10), undo);
      return true;
   }
   if (command == "cleardbstats") {printf("Clearing RepDB statistics counters."); ClearEventTallies(); return true;}
   if (command == "printdbstats") {PrintProtocolStatistics(); return true;}
   if ((command == "printdb") || (command.StartsWith("printdb ")))
   {
      const String rest = Rest(command, 7);
      const int32 blank = rest.IndexOf(' ');
      const String name = (blank >= 0) ? rest.Substring(0, (uint32) blank) : rest;
      String arg = (blank >= 0) ? rest.Substring((uint32) blank).Trim() : String();
      if (GetDatabase(name)) {printf("Printing state of database [%s] with args [%s]....\n", name.Cstr(), arg.Cstr()); PrintDatabase(name, arg);}
      else
      {
         arg = name.HasChars() ? (name + " " + arg) : arg;
         printf("Printing state of unnamed database with args [%s]....\n", arg.Cstr());
         PrintDatabase(String(), arg);
      }
      return true;
   }
   if (command == "printpeers")
   {
      printf("%s peers list is as follows (from most senior to least senior, including this peer) ------\n", tn);
      bool first = true;
      for (auto i = _peers.GetIterator(); i.HasData(); i++)
      {
         const NeighborInfo & n = *i.GetValue();
         const ModuleTypeInfo * mt = GetModuleTypeInfoByType(n._moduleType);
         const String desc = String("%1 #%2 [%3] (%4)").Arg(mt ? mt->displayName : "???").Arg(SerialNumberToString(n._peerID)).Arg(n._moduleName).Arg(PortKeyToString(n._portKey));
         const String * host = _transport.GetPeerHostName(n._peerID);
         printf("   %s [%s] %s %s\n", desc.Cstr(), host ? host->Cstr() : "", (n._peerID == GetLocalPeerID()) ? " (THIS PEER)" : "", first ? "SENIOR" : "");
         first = false;
      }
      return true;
   }
   if (command == "forceresyncall")
   {
      if (IAmTheSeniorPeer()) printf("Can not resync all to the senior %s peer, I *am* the senior %s peer!\n", tn, tn);
      else {printf("Forcing a resynchronization of all databases to the senior %s peer\n", tn); (void) ForceResyncToSeniorPeer();}
      return true;
   }
   if ((command == "forceresync") || (command == "stopsyncing") || (command == "resumesyncing") || (command == "clearlocaldb") || (command == "cleardblog"))
   {
      if (target == nullptr) {printf("Unknown database [%s]\n", dn); return true;}
      if (command == "forceresync")
      {
         if (IAmTheSeniorPeer()) printf("Can not resync [%s] to the senior %s peer, I *am* the senior %s peer!\n", dn, tn, tn);
         else {printf("Forcing a resynchronization of [%s] to the senior %s peer\n", dn, tn); target->ForceResyncToSeniorPeer();}
      }
      else if (command == "stopsyncing")
      {
         if (target->_synchronizationEnabled) {target->_synchronizationEnabled = false; printf("Disabled synchronization for db [%s]\n", dn);}
         else printf("Synchronization for db [%s] was already disabled.\n", dn);
      }
      else if (command == "resumesyncing")
      {
         if (target->_synchronizationEnabled) printf("Synchronization for db [%s] was already enabled.\n", dn);
         else {target->_synchronizationEnabled = true; printf("Re-enabled synchronization for db [%s]\n", dn); (void) TransitionJuniorDatabasesTowardsSeniorState();}
      }
      else if (command == "clearlocaldb")
      {
         printf("Calling ResetLocalDatabase() to return database [%s] to its default state.... this will leave this peer out of sync!\n", dn);
         printf("You will probably want to do a forceresync on all junior peers to recover.");
         target->ResetLocalDatabase();
      }
      else
      {
         printf("Dumping this client's local RepDB log for database [%s]... it should recover automatically.\n", dn);
         target->ClearDatabaseLog();
      }
      return true;
   }
   if (command.StartsWith("revert"))
   {
      const char * usage = "Revert Usage:  revert tag=TT [peer=PP] [delta=D]";
      if (target == nullptr) {printf("Unknown database [%s]\n", dn); printf("%s", usage); return true;}
      Message args;
      (void) ParseArgs(command, args);
      String tagText, peerText, deltaText;
      if (args.FindString("tag", 0, tagText).IsError()) {printf("%s", usage); return true;}
      const uint32 targetTag  = (uint32) strtoul(tagText.Cstr(), nullptr, 10);
      const uint32 targetPeer = (args.FindString("peer", 0, peerText).IsOK()) ? (uint32) strtoul(peerText.Cstr(), nullptr, 10) : GetLocalPeerID();
      const int32 delta       = (args.FindString("delta", 0, deltaText).IsOK()) ? (int32) atoi(deltaText.Cstr()) : 0;
      const int32 tag = target->RevertToTaggedRevision(String(), targetPeer, targetTag, delta);
      if (tag == -1) printf("RevertToTaggedRevision() failed!");
                else printf("Sent revert command to db [%s]:  newtag=%u peer=%u oldtag=%u delta=%i\n", dn, (uint32) tag, targetPeer, targetTag, delta);
      return true;
   }
   if ((command == "undo") || (command == "redo"))
   {
      const bool redo = (command == "redo");
      if (target == nullptr) {printf(redo ? "Unknown database [%s], can not redo.\n" : "Unknown database [%s], can not undo.\n", dn); return true;}
      if (redo) printf("Requesting an redo on database [%s]...\n", dn);
      const int32 tag = target->RequestUndoRedoAux(String(), redo ? REPDB_COMMAND_REDO_REQUEST : REPDB_COMMAND_UNDO_REQUEST, (uint64) -1);
      if (tag == -1) printf(redo ? "Redo request failed for database [%s]...\n" : "Undo request failed for database [%s]...\n", dn);
      else printf(redo ? "Redo request was assigned tag %i for database [%s]...\n" : "Undo request was assigned tag %i for database [%s]...\n", tag, dn);
      return true;
   }
   if (command == "die")
   {
      printf("Requesting a controlled process exit, bye!");
      EndServer();
      return true;
   }
   if (command.StartsWith("heartattack"))
   {
      uint64 micros = ParseHumanReadableTimeIntervalString(Rest(command, 12));
      if (micros == 0) micros = 10000000;
      const uint64 until = (micros == TIME_FOREVER) ? TIME_FOREVER : (GetRunTime64() + micros);
      if (_transport.ScheduleHeartbeatFailure(until).IsError()) return false;
      LogTime(TESSEL_LOG_WARNING, "Deliberately stopping the RepDB's heart for %s\n", GetHumanReadableTimeIntervalString(micros).Cstr());
      return true;
   }
   return ParseGenericTextCommand(command);
}

} // namespace vexa
