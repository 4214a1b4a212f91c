#ifndef TESSEL_REFLECTOR_ABSTRACTREFLECTSESSION_H
#define TESSEL_REFLECTOR_ABSTRACTREFLECTSESSION_H

#include "tessel/dataio/DataIO.h"
#include "tessel/iogateway/AbstractMessageIOGateway.h"
#include "tessel/reflector/AbstractSessionIOPolicy.h"
#include "tessel/reflector/ServerComponent.h"

namespace tessel {

// One endpoint inside a ReflectServer's event loop. Usually one TCP
// connection, accepted by a factory on a listening port or opened outward by
// the server on the session's behalf (optionally re-opened whenever it
// breaks); it may also be purely local, fed through one end of a socket pair.
//
// A session owns a message gateway, and the gateway owns the data stream: the
// gateway turns the stream's bytes into Messages, which arrive at the
// session's MessageReceivedFromGateway() (each concrete class implements it),
// and back. The server drives input and output through the virtual hooks
// below; subclasses change how the socket, stream and gateway are made, how a
// lost connection is handled, and how peers are named.
//
// Everything runs on the server's loop thread; only the id counter is shared
// between threads.
class AbstractReflectSession : public ServerComponent, public AbstractGatewayMessageReceiver, private CountedObject<AbstractReflectSession>
{
public:
   // Takes the next process-wide session id (the first session has id 0).
   AbstractReflectSession();

   // Lets go of both policies (each hears PolicyHolderRemoved()), then of the
   // gateway and with it the data stream.
   virtual ~AbstractReflectSession();

   // Asks the server to end this session: it is detached and removed at the
   // start of the server's next pass. Does nothing while detached.
   virtual void EndSession();

   // Called by the server when the connection was lost. True ends the
   // session; false keeps it. The base ends it unless an auto-reconnect delay
   // is set, in which case it schedules the reconnection and keeps it.
   virtual bool ClientConnectionClosed();

   // Called when an outgoing connect has completed. The base sets the
   // connected and was-connected flags; overrides call it.
   virtual void AsyncConnectCompleted();

   // The gateway's answers; false without a gateway.
   virtual bool HasBytesToOutput() const;
   virtual bool IsReadyForInput() const;

   // Lets the gateway read at most (maxBytes) and hand the decoded messages to
   // (receiver). Returns the bytes read, negative on a broken connection, 0
   // without a gateway.
   virtual int32 DoInput(AbstractGatewayMessageReceiver & receiver, uint32 maxBytes);

   // Lets the gateway write at most (maxBytes). Returns the bytes written,
   // negative on a broken connection, 0 without a gateway.
   virtual int32 DoOutput(uint32 maxBytes);

   // The socket to use when the server is given none. The base: none.
   virtual ConstSocketRef CreateDefaultSocket();

   // The stream for (socket). The base: a non-blocking TCPSocketDataIO with
   // Nagle's algorithm off.
   virtual DataIORef CreateDataIO(const ConstSocketRef & socket);

   // The gateway, made when the session has none. The base: a MessageIOGateway
   // sending plain (uncompressed) frames.
   virtual AbstractMessageIOGatewayRef CreateGateway();

   // The earlier of the reconnect time and the connect deadline.
   virtual uint64 GetPulseTime(const PulseArgs & args);

   // Reconnects when the reconnect time has come; disconnects an outgoing
   // connect that has outlived its limit.
   virtual void Pulse(const PulseArgs & args);

   // The node path of the session in a node database; empty here.
   virtual const String & GetSessionRootPath() const {return _sessionRootPath;}

   // Queues (msg) on the gateway. B_BAD_OBJECT without a gateway, else the
   // gateway's own result.
   virtual status_t AddOutgoingMessage(const MessageRef & msg);

   // The host name the session goes by, given the peer's address and the
   // text the server worked out for it. The base returns (defaultHostName).
   virtual String GenerateHostName(const IPAddress & ip, const String & defaultHostName) const;

   // Adds this session's node-database figures to the counters. The base adds nothing.
   virtual void TallySubscriberTablesInfo(uint32 & numCachedTables, uint32 & numNodes, uint32 & numNodeBytes) const;

   // "TypeName id at [host:port]" for an accepted session, "... to [host:port]"
   // for an outgoing one. Used in every log line about a session.
   String GetSessionDescriptionString() const;

   // Asks the server to treat the connection as lost now. Returns true when
   // the session is being ended. Only while attached.
   bool DisconnectSession();

   // Asks the server to put (newSession) in this session's place, on this
   // session's connection.
   status_t ReplaceSession(const AbstractReflectSessionRef & newSession);

   // Drops the current connection and makes a new one: to the connect
   // destination when it is valid, else on CreateDefaultSocket(). The gateway
   // object stays, with its outgoing queue emptied. B_IO_ERROR when there is
   // no socket, "CreateDataIO() failed" or "CreateGateway() failed".
   status_t Reconnect();

   // Sets the connecting-asynchronously flag; with true and a connect limit
   // the deadline becomes now plus the limit.
   void SetConnectingAsync(bool connecting);

   // Schedules an automatic reconnection after the auto-reconnect delay.
   void PlanForReconnect();

   // True while the owning server means to reconnect this session when the
   // computer wakes.
   bool IsThisSessionScheduledForPostSleepReconnect() const;

   // Installs a rate policy for one direction (null: none). The old policy
   // hears PolicyHolderRemoved(), the new one PolicyHolderAdded().
   void SetInputPolicy(const AbstractSessionIOPolicyRef & policy);
   void SetOutputPolicy(const AbstractSessionIOPolicyRef & policy);
   const AbstractSessionIOPolicyRef & GetInputPolicy() const {return _inputPolicy;}
   const AbstractSessionIOPolicyRef & GetOutputPolicy() const {return _outputPolicy;}

   // Calls MessageReceivedFromSession(*this, msg, userData) on every session of
   // the server in table order (skipping this one unless (includeSelf)).
   void BroadcastToAllSessions(const MessageRef & msg, void * userData = nullptr, bool includeSelf = true);

   // Calls MessageReceivedFromSession(*this, msg, userData) on every factory.
   void BroadcastToAllFactories(const MessageRef & msg, void * userData = nullptr);

   // Diagnostic listings of the server's sessions and factories, to standard output.
   void PrintSessionsInfo() const;
   void PrintFactoriesInfo() const;

   // The gateway's data stream, or a null reference.
   const DataIORef & GetDataIO() const;

   // The data stream's select sockets, or an invalid socket.
   const ConstSocketRef & GetSessionReadSelectSocket() const;
   const ConstSocketRef & GetSessionWriteSelectSocket() const;

   uint32 GetSessionIDNumber() const {return _sessionID;}
   const String & GetSessionIDString() const {return _idString;}
   const String & GetHostName() const {return _hostName;}

   // The port of the factory that accepted this session (0 for others).
   uint16 GetPort() const {return _ipAddressAndPort.GetPort();}

   // The interface address that factory listens on (invalid: all interfaces).
   const IPAddress & GetLocalInterfaceAddress() const {return _ipAddressAndPort.GetIPAddress();}

   const AbstractMessageIOGatewayRef & GetGateway() const {return _gateway;}
   void SetGateway(const AbstractMessageIOGatewayRef & gateway) {_gateway = gateway;}

   bool IsConnectingAsync() const {return _connectingAsync;}
   bool IsConnected() const {return _isConnected;}
   bool WasConnected() const {return _wasConnected;}
   const IPAddressAndPort & GetAsyncConnectDestination() const {return _asyncConnectDest;}

   uint64 GetAutoReconnectDelay() const {return _autoReconnectDelay;}
   void SetAutoReconnectDelay(uint64 delay) {_autoReconnectDelay = delay;}

   bool IsExpendable() const {return _isExpendable;}
   void SetExpendable(bool expendable) {_isExpendable = expendable; _expendableSetExplicitly = true;}

   // The most bytes the loop lets this session read or write in this pass.
   uint32 GetMaxInputChunk() const {return _maxInputChunk;}
   uint32 GetMaxOutputChunk() const {return _maxOutputChunk;}

   // Copied from the gateway when the session is added; used by the loop's stall check.
   uint64 GetOutputStallLimit() const {return _outputStallLimit;}

protected:
   // For node-database sessions, which give themselves a place in the tree.
   void SetSessionRootPath(const String & path) {_sessionRootPath = path;}

private:
   friend class ReflectServer;

   void SetPolicyAux(AbstractSessionIOPolicyRef & myRef, uint32 & chunk, const AbstractSessionIOPolicyRef & newRef, bool isInput);

   const uint32 _sessionID;
   const String _idString;
   IPAddressAndPort _ipAddressAndPort;   // the accepting factory's key
   bool _connectingAsync;
   bool _isConnected;
   uint64 _maxAsyncConnectPeriod;
   uint64 _asyncConnectTimeoutTime;
   String _hostName;
   IPAddressAndPort _asyncConnectDest;
   AbstractMessageIOGatewayRef _gateway;
   uint64 _lastByteOutputAt;   // output-stall start, 0 when not stalled
   bool _outputBlocked;        // its socket was unwritable in the last pass its policy let it write
   uint32 _outputQueueWarningMark;
   AbstractSessionIOPolicyRef _inputPolicy;
   AbstractSessionIOPolicyRef _outputPolicy;
   uint32 _maxInputChunk;
   uint32 _maxOutputChunk;
   uint64 _outputStallLimit;
   bool _reconnected;
   String _sessionRootPath;
   uint64 _autoReconnectDelay;
   uint64 _reconnectTime;
   bool _wasConnected;
   bool _isExpendable;
   bool _expendableSetExplicitly;
};

} // namespace tessel

#endif
