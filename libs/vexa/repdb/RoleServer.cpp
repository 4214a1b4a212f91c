#include "vexa/repdb/RoleServer.h"

#include <stdlib.h>
#include <strings.h>

#include "tessel/syslog/SysLog.h"
#include "tessel/system/SetupSystem.h"
#include "tessel/system/StandardDaemonOptions.h"
#include "vexa/support/ModuleIdentity.h"
#include "vexa/support/PortBanks.h"
#include "vexa/support/StdinSession.h"

using namespace tessel;

namespace vexa {

// ---- role text ----

static void ForEachPiece(const String & text, const std::function<void(const String &)> & fn)
{
   uint32 start = 0;
   while (start <= text.Length())
   {
      int32 comma = text.IndexOf(',', start);
      const uint32 end = (comma >= 0) ? (uint32) comma : text.Length();
      if (end > start) fn(text.Substring(start, end));
      start = end + 1;
   }
}

Queue<int32> StringToRoles(const String & text, const char ** names, uint32 numNames)
{
   Queue<int32> ret;
   if (numNames == 0)
   {
      ForEachPiece(text, [&ret](const String & piece) {(void) ret.AddTail((int32) atoi(piece.Cstr()));});
      return ret;
   }
   for (uint32 i = 0; i < numNames; i++) (void) ret.AddTail(-1);
   ForEachPiece(text, [&](const String & piece) {
      const String withDash = piece + "-";
      for (uint32 i = 0; i < numNames; i++)
      {
         const char * name = (names[i]) ? names[i] : "";
         const size_t len = strlen(name);
         if ((withDash.Length() >= len) && (strncasecmp(withDash.Cstr(), name, len) == 0))
         {
            // The number follows the name and its dash.
            const char * num = withDash.Cstr() + len;
            if (*num == '-') num++;
            ret[i] = (int32) atoi(num) - 1;
            break;
         }
      }
   });
   return ret;
}

String RolesToString(const Queue<int32> & roles, const char ** names, uint32 numNames)
{
   String ret;
   bool any = false;
   for (uint32 i = 0; i < roles.GetNumItems(); i++)
   {
      String piece;
      if (i >= numNames) piece = String("%1").Arg(roles[i]);
      else if (roles[i] >= 0) piece = String("%1-%2").Arg(names[i] ? names[i] : "").Arg(roles[i] + 1);
      else continue;
      if (any) ret += ",";
      ret += piece;
      any = true;
   }
   if ((numNames > 0) && (!any)) ret = "standby";
   return ret;
}

// ---- peer ----

void RoleDBPeer::SetRoleIDs(const Queue<int32> & ids)
{
   if (ids == _roleIDs) return;
   const Queue<int32> old = _roleIDs;
   _roleIDs = ids;
   RoleIDsChanged(old, _roleIDs);
}

bool RoleDBPeer::TextCommandReceived(const String & text)
{
   if (text.StartsWith("set roles"))
   {
      if (ShouldIgnoreRoleChanges())
      {
         LogTime(TESSEL_LOG_DEBUG, "Ignoring command [%s], because this daemon was launched with the ignorerolechanges argument.\n", text.Cstr());
         return true;
      }
      const char * s = text.Cstr();
      while ((*s) && (*s != '-') && ((*s < '0') || (*s > '9'))) s++;
      if (*s == '\0') return RepDBPeer::TextCommandReceived(text);
      SetRoleIDs(StringToRoles(s, nullptr, 0));
      return true;
   }
   if (text.StartsWith("printroles"))
   {
      LogTime(TESSEL_LOG_INFO, "Current roles for this peer are: [%s]\n", RolesToString(_roleIDs, nullptr, 0).Cstr());
      return true;
   }
   return RepDBPeer::TextCommandReceived(text);
}

// ---- transport ----

Ref<RepDBPeer> RoleServerSession::CreateAndAttachPeer()
{
   return _roleServer ? Ref<RepDBPeer>(_roleServer->CreateAndAttachRoleDBPeerAux(*this)) : Ref<RepDBPeer>();
}

// ---- server ----

RoleServer::RoleServer(const String & daemonName, uint16 replicationPort, const MessageRef & args)
   : _logConfigurationErrors(false)
   , _sourceName(GetLocalSourceName(daemonName.Cstr()))
   , _replicationPort(replicationPort)
   , _args(args)
{
   String roles;
   if ((args) && (args->FindString("roles", 0, roles).IsOK())) _initialRoles = StringToRoles(roles, nullptr, 0);
}

RoleServer::~RoleServer()
{
   _session.Reset();
   _peer.Reset();
}

Ref<RoleDBPeer> RoleServer::CreateAndAttachRoleDBPeerAux(IDBNetworkInterface & iface)
{
   _peer = CreateAndAttachRoleDBPeer(iface);
   if (_peer) _peer->SetRoleIDs(_initialRoles);
   return _peer;
}

bool RoleServer::TextCommandReceived(const String & text)
{
   return _peer ? _peer->GetNetworkInterface().TextCommandReceived(text) : false;
}

bool RoleServer::IsReadyForTextCommands() const
{
   return _peer ? _peer->GetNetworkInterface().IsReadyForTextCommands() : false;
}

bool RoleServer::FilterLogEntryBeforePosting(VexaLogEntry & entry) const
{
   return _peer ? _peer->FilterLogEntryBeforePosting(entry) : true;
}

bool RoleServerLogUploadSession::FilterLogEntryBeforePosting(VexaLogEntry & entry)
{
   return ((_roleServer) && (IsCurrentThreadMainThread())) ? _roleServer->FilterLogEntryBeforePosting(entry) : true;
}

status_t RoleServer::ReadyToRun()
{
   LogTime(TESSEL_LOG_DEBUG, "Initial process roles for [%s] are [%s]\n", GetServerName(), RolesToString(_initialRoles, nullptr, 0).Cstr());
   TRETURN_ON_ERROR(ReflectServer::ReadyToRun());

   _session.SetRef(new (std::nothrow) RoleServerSession(this, _replicationPort));
   if (!_session) TRETURN_OUT_OF_MEMORY;
   _session->SetLogConfigurationErrors(_logConfigurationErrors);
   if (AddNewSession(_session).IsError())
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "Could not add RoleServerSession!\n");
      return B_ERROR;
   }

   // Our log lines go to the local project-database daemon's client port.
   // No reconnection: when that link fails or closes, the daemon runs on
   // without uploading.
   AbstractReflectSessionRef logSession(new (std::nothrow) RoleServerLogUploadSession(_sourceName, this));
   if ((!logSession) || (AddNewConnectSession(logSession, IPAddressAndPort(IPAddress(1) /* ::1 */, GetLocalDaemonPort(1)), TIME_FOREVER, TIME_FOREVER).IsError()))
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "Could not add LogUploadSession!\n");
      return B_ERROR;
   }

   if (IsDaemonProcess()) return B_NO_ERROR;

   AbstractReflectSessionRef stdinSession(new (std::nothrow) StdinSession(*_session, ShouldEndServerWhenStdinIsClosed()));
   if ((!stdinSession) || (AddNewSession(stdinSession).IsError()))
   {
      LogTime(TESSEL_LOG_CRITICALERROR, "Could not add StdinSession!\n");
      return B_ERROR;
   }
   return B_NO_ERROR;
}

} // namespace vexa
