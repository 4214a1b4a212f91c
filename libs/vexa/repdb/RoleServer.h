#ifndef VEXA_REPDB_ROLESERVER_H
#define VEXA_REPDB_ROLESERVER_H

// The event loop of the daemons whose replicated-database peer serves roles
// handed out by the job manager, and the peer class that keeps those roles.
// A role list is a list of small integers whose meaning belongs to the daemon;
// it travels as text ("roles=" on the command line, "set roles" from an operator).

#include "tessel/reflector/ReflectServer.h"
#include "vexa/repdb/RepDBPeer.h"
#include "vexa/repdb/TCPUDPNetworkInterface.h"
#include "vexa/support/ITextCommandReceiver.h"
#include "vexa/support/LogUploadSession.h"

namespace vexa {

class VexaLogEntry;

// Text to roles. Without a names table: comma-separated numbers. With one:
// one entry per name, -1 where unassigned, "Name-N" setting entry N-1.
tessel::Queue<tessel::int32> StringToRoles(const tessel::String & text, const char ** names, tessel::uint32 numNames);

// Roles to text, the reverse; "standby" when a table was given and nothing is assigned.
tessel::String RolesToString(const tessel::Queue<tessel::int32> & roles, const char ** names, tessel::uint32 numNames);

class RoleDBPeer : public RepDBPeer
{
public:
   RoleDBPeer(const tessel::String & typeName, IDBNetworkInterface & transport, bool participating) : RepDBPeer(typeName, transport, participating) {/* empty */}

   virtual bool TextCommandReceived(const tessel::String & text) override;

   // True: the log line is uploaded.
   virtual bool FilterLogEntryBeforePosting(VexaLogEntry & entry) {(void) entry; return true;}

   // The daemon's reaction to a new role list.
   virtual void RoleIDsChanged(const tessel::Queue<tessel::int32> & oldRoleIDs, const tessel::Queue<tessel::int32> & newRoleIDs) = 0;

   void SetRoleIDs(const tessel::Queue<tessel::int32> & ids);
   const tessel::Queue<tessel::int32> & GetRoleIDs() const {return _roleIDs;}

private:
   tessel::Queue<tessel::int32> _roleIDs;
};

class RoleServer;

// The role server's replication transport; its peer comes from the server.
class RoleServerSession : public TCPUDPNetworkInterface
{
public:
   RoleServerSession(RoleServer * server, tessel::uint16 replicationPort) : TCPUDPNetworkInterface(replicationPort, REPDB_MAX_DATAGRAM_BYTES), _roleServer(server) {/* empty */}
   virtual tessel::Ref<RepDBPeer> CreateAndAttachPeer() override;

private:
   RoleServer * _roleServer;
};

// Uploads this daemon's log lines to the local project-database daemon. Lines
// logged on the main thread pass the role server's filter (and so the peer's);
// lines from other threads never touch the role server and are uploaded.
class RoleServerLogUploadSession : public LogUploadSession
{
public:
   RoleServerLogUploadSession(const tessel::String & sourceName, RoleServer * roleServer) : LogUploadSession(sourceName), _roleServer(roleServer) {/* empty */}

   virtual bool FilterLogEntryBeforePosting(VexaLogEntry & entry) override;

private:
   RoleServer * _roleServer;
};

class RoleServer : public tessel::ReflectServer, public ITextCommandReceiver
{
public:
   RoleServer(const tessel::String & daemonName, tessel::uint16 replicationPort, const tessel::MessageRef & args);
   virtual ~RoleServer();

   // The daemon creates its peer on (iface), adds it with AddNewSession() and returns it; null is failure.
   virtual tessel::Ref<RoleDBPeer> CreateAndAttachRoleDBPeer(IDBNetworkInterface & iface) = 0;

   virtual bool TextCommandReceived(const tessel::String & text) override;
   virtual bool IsReadyForTextCommands() const override;
   virtual bool FilterLogEntryBeforePosting(VexaLogEntry & entry) const;

   virtual tessel::status_t ReadyToRun() override;

   tessel::Ref<RoleDBPeer> CreateAndAttachRoleDBPeerAux(IDBNetworkInterface & iface);

   const tessel::Ref<RoleDBPeer> & GetPeer() const {return _peer;}
   const tessel::MessageRef & GetArguments() const {return _args;}
   const tessel::Queue<tessel::int32> & GetInitialRoles() const {return _initialRoles;}
   const tessel::String & GetSourceName() const {return _sourceName;}
   tessel::uint16 GetReplicationPort() const {return _replicationPort;}
   const tessel::Ref<RoleServerSession> & GetRoleServerSession() const {return _session;}

protected:
   bool _logConfigurationErrors;

private:
   tessel::String _sourceName;
   tessel::uint16 _replicationPort;
   tessel::Ref<RoleDBPeer> _peer;
   tessel::MessageRef _args;
   tessel::Queue<tessel::int32> _initialRoles;
   tessel::Ref<RoleServerSession> _session;
};

} // namespace vexa

#endif
