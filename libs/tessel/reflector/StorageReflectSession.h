#ifndef TESSEL_REFLECTOR_STORAGEREFLECTSESSION_H
#define TESSEL_REFLECTOR_STORAGEREFLECTSESSION_H

#include <typeinfo>

#include "tessel/reflector/DataNode.h"
#include "tessel/reflector/DumbReflectSession.h"
#include "tessel/reflector/ITraversalPruner.h"
#include "tessel/reflector/StorageReflectConstants.h"
#include "tessel/regex/PathMatcher.h"
#include "tessel/util/ImmutableHashtablePool.h"

namespace tessel {

class StorageReflectSession;

// Makes a StorageReflectSession for every accepted connection and, when a
// limit is set, caps the size of the messages its gateway will accept.
class StorageReflectSessionFactory : public ReflectSessionFactory
{
public:
   // No limit on incoming message sizes.
   StorageReflectSessionFactory();

   // A new StorageReflectSession with the size limit applied; a null
   // reference (logged) when memory runs out or the limit cannot be applied.
   virtual AbstractReflectSessionRef CreateSession(const String & clientAddress, const IPAddressAndPort & factoryInfo) override;

   // Applies the incoming-size limit to (session), giving it its default
   // gateway first when it has none. Succeeds untouched without a limit;
   // B_BAD_OBJECT when the gateway is no MessageIOGateway.
   status_t SetMaxIncomingMessageSizeFor(AbstractReflectSession * session) const;

   // The largest incoming message the sessions accept, in bytes
   // (0xFFFFFFFF: no limit).
   void SetMaxIncomingMessageSize(uint32 maxBytes) {_maxIncomingMessageSize = maxBytes;}
   uint32 GetMaxIncomingMessageSize() const {return _maxIncomingMessageSize;}

private:
   uint32 _maxIncomingMessageSize;
};

// The session that turns a ReflectServer into a shared, subscribable tree
// of DataNodes. All storage sessions of a server share one tree: the root,
// one node per client host, one home node per session (named by the
// session's id) and the client's own nodes below that. A client sets,
// reads, removes and orders nodes with command messages ("!Pc" what-codes),
// subscribes to path patterns (optionally filtered by a QueryFilter) and
// then receives every change of the selected nodes in batched update
// messages ("!Pr" what-codes). Messages that are not commands are passed on
// to the sessions that own the nodes they name. Subclasses (the database
// peers, the network threads' sessions, the daemons' client sessions) use
// the node operations below directly.
//
// Everything runs on the server's loop thread. Sessions of one server
// notify one another by direct calls while a change is in progress; each
// only writes into its own pending update messages, which are sent after
// every incoming message (and whenever one fills up), so all effects of one
// command reach every subscriber before the next command is handled.
class StorageReflectSession : public DumbReflectSession, private CountedObject<StorageReflectSession>
{
public:
   // The node tree and bookkeeping shared by all storage sessions of one
   // server, found through the pointer field "srs_shared" of the server's
   // central state. The first session to attach creates it, the last one to
   // clean up deletes it.
   class StorageSharedData
   {
   public:
      explicit StorageSharedData(const DataNodeRef & root) : _root(root), _updatesPending(false), _activeUpdateMemo(nullptr), _subscribingSessionsIncomplete(false) {/* empty */}

      // The last change one notification wrote into a subscriber's pending
      // update. A subscriber of the same kind whose pending update was the
      // same message before the change adopts the result instead of writing
      // the change again, so subscribers that see the same changes share one
      // update message, built once and framed once for all of them.
      struct UpdateMemo
      {
         const std::type_info * _sessionType = nullptr;
         MessageRef _before;   // the pending update the change went into (null: there was none)
         MessageRef _after;    // the pending update holding the change
         String _nodePath;     // the changed node's path, computed once per notification
      };

      DataNodeRef _root;
      bool _updatesPending;   // some session has pending updates but could not be listed below
      Queue<StorageReflectSession *> _sessionsWithUpdates;   // the sessions with pending updates, each once
      SubscriberTablePool _tablePool;
      UpdateMemo * _activeUpdateMemo;   // non-null only while a data change is being notified

      // The sessions that hold subscriptions: a new node asks only these
      // whether it is theirs, so creating a node (a client connecting makes
      // two) does not cost a look at every connected session. Should one
      // not fit in the table, every session is asked again.
      Hashtable<StorageReflectSession *, Void> _subscribingSessions;
      bool _subscribingSessionsIncomplete;
   };

   // The set of path patterns (each with an optional query filter) that
   // selects nodes of the tree: a PathMatcher that can also walk the tree
   // below a start node, depth first in child-table order, and call a
   // callback for every node some entry selects. Levels where every entry's
   // clause is a literal name (or a list of them) are served by hash
   // lookups instead of scanning all children. A walk reads the entries and
   // never changes them; callbacks may add, remove or reorder children.
   class NodePathMatcher : public PathMatcher
   {
   public:
      // Called for each selected node; returns the depth at which the walk
      // goes on: the node's own depth (or anything not below depth - 1) to
      // continue normally; a smaller d abandons the rest of the subtree of
      // the node's ancestor at depth d + 1; below the start depth ends it.
      typedef int32 (*TraversalCallback)(StorageReflectSession * session, DataNode & node, void * userData);

      // The state of one walk.
      class TraversalContext
      {
      public:
         TraversalContext(TraversalCallback cb, StorageReflectSession * session, bool useFilters, void * userData, int32 rootDepth)
            : _callback(cb), _session(session), _useFilters(useFilters), _userData(userData), _rootDepth(rootDepth), _callbackCount(0) {/* empty */}

         TraversalCallback _callback;
         StorageReflectSession * _session;
         bool _useFilters;
         void * _userData;
         int32 _rootDepth;
         uint32 _callbackCount;
      };

      NodePathMatcher() {/* empty */}

      // As PathMatcher's, except that a pattern of more clauses than
      // SRS_MAX_NODE_DEPTH is refused with B_BAD_ARGUMENT and not compiled:
      // no node lies that deep, so it could select nothing, and compiling it
      // would cost the server time in proportion to the size of a (possibly
      // hostile) client's message. PutPathFromString() and
      // PutPathsFromMessage() come through here too.
      virtual status_t PutPathString(const String & path, const ConstQueryFilterRef & filter) override;

      // Walks the tree below (node) (never offering (node) itself) and
      // returns the number of callback invocations. Without (useFilters) the
      // entries' filters are ignored.
      uint32 DoTraversal(TraversalCallback cb, StorageReflectSession * session, DataNode & node, bool useFilters, void * userData);

      // Visits the selected nodes below (node). Returns (node)'s depth when
      // the subtree was walked to its end, or the smaller continuation depth
      // a callback asked for.
      int32 DoTraversalAux(TraversalContext & context, DataNode & node);

      // True when some entry selects (node) for a walk started at depth
      // (rootDepth); a filter may point (optData) at a substitute payload.
      bool MatchesNode(DataNode & node, ConstMessageRef & optData, int32 rootDepth) const;

      // The number of entries that select (node); with a null (optData) the
      // filters are not asked and only paths count.
      uint32 GetMatchCount(DataNode & node, const Message * optData, int32 rootDepth) const;

      // True when (entry) selects (node) for a walk started at (rootDepth).
      bool PathMatches(DataNode & node, ConstMessageRef & optData, const PathMatcherEntry & entry, int32 rootDepth) const;

      // Examines one child of the node at depth (depth): offers it to the
      // callback and/or descends into it, once each at most. True when the
      // walk must unwind, with the continuation depth left in (depth).
      // (knownMatchingEntryIndex) names an entry whose clause is known to
      // match the child's name, or is -1.
      bool CheckChildForTraversal(TraversalContext & context, DataNode * child, int32 knownMatchingEntryIndex, int32 & depth);

      // Looks up (node)'s child called (key) (escapes removed) and examines
      // it, unless this lookup round already did. As CheckChildForTraversal().
      bool DoDirectChildLookup(TraversalContext & context, DataNode & node, const String & key, int32 entryIndex, Hashtable<DataNode *, Void> & alreadyVisited, int32 & depth);
   };

   StorageReflectSession();
   virtual ~StorageReflectSession();

   // Joins the shared tree: host node, home node, privileges, node limit.
   virtual status_t AttachedToServer() override;

   // Leaves the shared tree (Cleanup()), then detaches.
   virtual void AboutToDetachFromServer() override;

   // Adds the table-cache size (as a maximum) and this session's subtree.
   virtual void TallySubscriberTablesInfo(uint32 & maxNumTables, uint32 & numNodes, uint32 & numBytes) const override;

   // Executes one command from the client, or passes a non-command message on.
   // A command holding a field name or string longer than the client text
   // limit (nested messages included) is refused with an error line.
   virtual void MessageReceivedFromGateway(const MessageRef & msg, void * userData) override;

   // The longest field name or string (in characters) a command from the
   // client may hold; SRS_DEFAULT_MAX_CLIENT_TEXT_LENGTH by default.
   void SetMaxClientTextLength(uint32 maxLength) {_maxClientTextLength = maxLength;}
   uint32 GetMaxClientTextLength() const {return _maxClientTextLength;}

   // Sends the subscription updates the message caused.
   virtual void AfterMessageReceivedFromGateway(const MessageRef & msg, void * userData) override;

   // Creates or updates the node at (nodePath), relative to the home node
   // (clauses taken literally). B_BAD_OBJECT without a home node;
   // B_ACCESS_DENIED beyond the node limit, against NO_CREATE or NO_OVERWRITE;
   // B_BAD_ARGUMENT for a path deeper than SRS_MAX_NODE_DEPTH allows;
   // B_OUT_OF_MEMORY (logged). A path that is empty or begins with "/" is
   // ignored. Nodes created for earlier clauses stay on failure.
   virtual status_t SetDataNode(const String & nodePath, const MessageRef & dataMsg, SetDataNodeFlags flags = SetDataNodeFlags(), const String * optInsertBefore = nullptr);

   // Removes the nodes the pattern (below the home node) and filter select,
   // with their subtrees. Succeeds once the pattern could be parsed.
   virtual status_t RemoveDataNodes(const String & nodePath, const ConstQueryFilterRef & filter = ConstQueryFilterRef(), bool quiet = false);

   // Moves each selected node's index entry before its sibling
   // (*optBefore), or to the end of its parent's index.
   virtual status_t MoveIndexEntries(const String & nodePath, const String * optBefore, const ConstQueryFilterRef & filter = ConstQueryFilterRef());

   // Inserts every message of (insertMsg)'s message fields as a new ordered
   // child of every node its "!SnKy"/"!SnFl" pairs select below the home
   // node, before the child named by the field. B_BAD_OBJECT without a home
   // node, B_BAD_ARGUMENT for a null message.
   virtual status_t InsertOrderedData(const MessageRef & insertMsg, Hashtable<String, DataNodeRef> * optNewNodes);

   // True when the session holds privilege (priv) (a bit of "!Priv").
   virtual bool HasPrivilege(int priv) const;

   // Called by DataNode while a node's payload changes or the node goes:
   // tells every subscribed session (this one only with "!Self").
   virtual void NotifySubscribersThatNodeChanged(DataNode & node, const MessageRef & oldData, NodeChangeFlags flags);

   // The same for an ordered-index change; every subscriber hears it.
   virtual void NotifySubscribersThatNodeIndexChanged(DataNode & node, char op, uint32 index, const String & key);

   // The subscriber's side: records the change for our client (filtered).
   virtual void NodeChanged(DataNode & node, const MessageRef & oldData, NodeChangeFlags flags);
   virtual void NodeIndexChanged(DataNode & node, char op, uint32 index, const String & key);

   // How one change is written into an update message. With data: one
   // more value of the field (nodePath); without: (nodePath) appended to
   // "!SnRd".
   virtual void UpdateSubscriptionMessage(Message & subscriptionMessage, const String & nodePath, const MessageRef & optMessageData);

   // Removes the field (nodePath) from (subscriptionMessage);
   // B_DATA_NOT_FOUND when there is none.
   virtual status_t RemovePendingUpdate(Message & subscriptionMessage, const String & nodePath);

   // Appends "%c%u:" (op, index) followed by (key) to the field (nodePath).
   virtual void UpdateSubscriptionIndexMessage(Message & subscriptionIndexMessage, const String & nodePath, char op, uint32 index, const String & key);

   // Hook for subclasses to add fields to the effective parameters.
   virtual void AddApplicationSpecificParametersToParametersResultMessage(Message & parameterMessage) const;

   // Called by DataNode::SetParent() when a node is attached: computes its
   // subscriber table from every storage session's subscriptions.
   void NotifySubscribersOfNewNode(DataNode & node);
   void ListAsSubscriber();   // into the shared table of sessions with subscriptions

   // Recomputes only this session's count in (node)'s subscriber table.
   void NodeCreated(DataNode & node);

   // A node from the process-wide node pool, named and holding (initData);
   // null when none can be had.
   static DataNodeRef GetNewDataNode(const String & name, const MessageRef & initData);

   // The pooled table equal to (table) with (sessionID)'s count changed by
   // (delta) (never below 0; 0 removes it).
   ConstSubscriberTableRef GetDataNodeSubscribersTableFromPool(const ConstSubscriberTableRef & table, uint32 sessionID, int32 delta);

   // Sends the pending updates of every storage session of the server.
   void PushSubscriptionMessages();

   // Sends (msgRef) to this session's client and sets it null.
   void PushSubscriptionMessage(MessageRef & msgRef);

   // The server's shared data, created when this is the first session; null
   // (logged) when it cannot be had.
   StorageSharedData * InitSharedData();

   // Answers a get-data request ("!SnKy"/"!SnFl" in root form).
   void DoGetData(const Message & request);

   // Removes the nodes (matcher) selects below the home node.
   void DoRemoveData(NodePathMatcher & matcher, bool quiet = false);

   // Drops queued data results (all of them without a matcher).
   void JettisonOutgoingResults(const NodePathMatcher * optMatcher);

   // Drops queued subtree results whose tag matches (without a pattern:
   // those without a tag).
   void JettisonOutgoingSubtrees(const String * optMatchString);

   // Replies with (msg) whole in "!Rjct" of a (resultCode) message.
   void BounceMessage(uint32 resultCode, const MessageRef & msg);

   // Sends (msgRef) to the client when it is not null, and sets it null.
   void SendGetDataResults(MessageRef & msgRef);

   // Writes the subtree of (node) into (msg) in the saved-subtree format.
   status_t SaveNodeTreeToMessage(Message & msg, const DataNode * node, const String & path, bool saveData, uint32 maxDepth = 0xFFFFFFFF, ITraversalPruner * optPruner = nullptr) const;

   // Rebuilds a saved subtree at (path) (relative to the home node) through
   // SetDataNode(); nothing is rolled back on failure.
   status_t RestoreNodeTreeFromMessage(const Message & msg, const String & path, bool loadData, SetDataNodeFlags flags = SetDataNodeFlags(), uint32 maxDepth = 0xFFFFFFFF, ITraversalPruner * optPruner = nullptr);

   // Copies (sourceNode)'s subtree to (destPath) (relative to the home
   // node), sharing the payloads; descendants that exist already make it
   // fail with B_ACCESS_DENIED.
   status_t CloneDataNodeSubtree(const DataNode & sourceNode, const String & destPath, SetDataNodeFlags flags = SetDataNodeFlags(), const String * optInsertBefore = nullptr, ITraversalPruner * optPruner = nullptr);

   // Adds the subtree's node count and payload bytes to the counters.
   void TallyNodeBytes(const DataNode & node, uint32 & numNodes, uint32 & numBytes) const;

   // Inserts (data) as a new ordered child of (node). B_ACCESS_DENIED at the
   // node limit, else the insertion's status.
   status_t InsertOrderedChildNode(DataNode & node, const String * optInsertBefore, const MessageRef & data, Hashtable<String, DataNodeRef> * optNewNodes);

   // The sessions owning a node that (path) (root form; empty: every
   // session) and (filter) select, keyed by id string.
   status_t FindMatchingSessions(const String & path, const ConstQueryFilterRef & filter, Hashtable<String, AbstractReflectSessionRef> & retSessions, bool includeSelf, uint32 maxResults = 0xFFFFFFFF) const;
   AbstractReflectSessionRef FindMatchingSession(const String & path, const ConstQueryFilterRef & filter, bool includeSelf) const;

   // Delivers (msg) to the storage sessions (path) and (filter) select.
   status_t SendMessageToMatchingSessions(const MessageRef & msg, const String & path, const ConstQueryFilterRef & filter, bool includeSelf);

   // The nodes (path) ("/..." from the root, else below the home node) and
   // (filter) select, in walk order.
   status_t FindMatchingNodes(const String & path, const ConstQueryFilterRef & filter, Queue<DataNodeRef> & retNodes, uint32 maxResults = 0xFFFFFFFF) const;
   DataNodeRef FindMatchingNode(const String & path, const ConstQueryFilterRef & filter) const;

   // A copy of the parameters with the read-only server values; null when
   // it cannot be built.
   MessageRef GetEffectiveParameters() const;

   // Undoes and removes one stored parameter; B_DATA_NOT_FOUND when absent.
   status_t RemoveParameter(const String & paramName, bool & retUpdateDefaultMessageRoute);

   // Rebuilds the default message route from its "!SnKy"/"!SnFl" fields.
   void UpdateDefaultMessageRoute();

   // The home node (null while detached).
   const DataNodeRef & GetSessionNode() const {return _homeNode;}

   // The shared data (null while detached).
   StorageSharedData * GetStorageSharedData() const {return _storageShared;}

   const Message & GetSessionParameters() const {return _sessionParameters;}
   const NodePathMatcher & GetSubscriptionPaths() const {return _subscriptionPaths;}
   bool GetSubscriptionsEnabled() const {return _subscriptionsOn;}
   uint32 GetMaxItemsPerUpdate() const {return _maxItemsPerUpdate;}
   uint32 GetNodeCount() const {return _nodeCount;}
   uint32 GetNodeLimit() const {return _nodeLimit;}
   void SetNodeLimit(uint32 limit) {_nodeLimit = limit;}
   bool HasOrderedChildren() const {return _hasOrderedChildren;}

   // Walk callbacks, each with the static forwarder that
   // NodePathMatcher::DoTraversal() takes (the session is its first
   // argument). (userData) is: for GetDataCallback an array of two
   // MessageRefs (the pending data and index results), for
   // RemoveDataCallback a Queue<DataNodeRef> collecting the nodes, for
   // ReorderDataCallback the const String naming the sibling to move before
   // (or null), for DoSubscribeRefCallback the int32 count delta, for
   // PassMessageCallback the const MessageRef to deliver; KickClientCallback
   // takes none.
   int32 GetDataCallback(DataNode & node, void * userData);
   static int32 GetDataCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->GetDataCallback(node, userData);}
   int32 RemoveDataCallback(DataNode & node, void * userData);
   static int32 RemoveDataCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->RemoveDataCallback(node, userData);}
   int32 ReorderDataCallback(DataNode & node, void * userData);
   static int32 ReorderDataCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->ReorderDataCallback(node, userData);}
   int32 DoSubscribeRefCallback(DataNode & node, void * userData);
   static int32 DoSubscribeRefCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->DoSubscribeRefCallback(node, userData);}
   int32 KickClientCallback(DataNode & node, void * userData);
   static int32 KickClientCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->KickClientCallback(node, userData);}
   int32 PassMessageCallback(DataNode & node, void * userData);
   static int32 PassMessageCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->PassMessageCallback(node, userData);}

protected:
   // Leaves the shared tree: removes the home node (and the host node with
   // the last session of its host), drops this session from every
   // subscriber table, and deletes the shared data with the last session.
   void Cleanup();

   // Writes one data change (or removal) into the pending update.
   void NodeChangedAux(DataNode & node, const ConstMessageRef & nodeData, NodeChangeFlags flags);

   // Notes that this session has pending updates, so that the next push
   // visits it (and not every session of the server).
   void MarkUpdatesPending();

   // Sends this session's pending updates to its client.
   void PushOwnSubscriptionMessages();

   // Gives this session a pending update of its own before it is changed,
   // when other sessions share the one it has. B_OUT_OF_MEMORY on failure.
   status_t MakePendingDataUpdatePrivate();

   // Walk callbacks whose user data are this class's own argument records.
   int32 InsertOrderedDataCallback(DataNode & node, void * userData);
   static int32 InsertOrderedDataCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->InsertOrderedDataCallback(node, userData);}
   int32 ChangeQueryFilterCallback(DataNode & node, void * userData);
   static int32 ChangeQueryFilterCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->ChangeQueryFilterCallback(node, userData);}
   int32 GetSubtreesCallback(DataNode & node, void * userData);
   static int32 GetSubtreesCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->GetSubtreesCallback(node, userData);}
   int32 SendToSessionsCallback(DataNode & node, void * userData);
   static int32 SendToSessionsCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->SendToSessionsCallback(node, userData);}
   int32 FindSessionsCallback(DataNode & node, void * userData);
   static int32 FindSessionsCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->FindSessionsCallback(node, userData);}
   int32 FindNodesCallback(DataNode & node, void * userData);
   static int32 FindNodesCallbackFunc(StorageReflectSession * This, DataNode & node, void * userData) {return This->FindNodesCallback(node, userData);}


private:
   void HandleSetParams(const Message & msg);
   void HandleRemoveParams(const Message & msg);
   void HandleGetSubtrees(const Message & msg);
   void HandleKick(const MessageRef & msg);
   void HandlePatternCommand(const MessageRef & msg, int privilege);
   void PassMessageOn(const MessageRef & msg, void * userData);
   void AddSubscription(const String & path, const ConstQueryFilterRef & filter);
   void RemoveSubscription(const String & path);
   void ComputePrivileges();
   AbstractReflectSession * GetOwnerSessionOf(const DataNode & node) const;
   bool IsOwnSubtreeHidden(const DataNode & node) const;

   Message _sessionParameters;
   MessageRef _pendingDataUpdate;
   MessageRef _pendingIndexUpdate;
   StorageSharedData * _storageShared;
   bool _listedForUpdates;   // in _storageShared->_sessionsWithUpdates
   DataNodeRef _homeNode;
   NodePathMatcher _subscriptionPaths;
   NodePathMatcher _routePaths;
   Message _routeSpec;
   bool _subscriptionsOn;
   uint32 _maxItemsPerUpdate;
   bool _hasOrderedChildren;
   uint32 _nodeCount;
   uint32 _nodeLimit;
   uint32 _maxClientTextLength;
};

typedef Ref<StorageReflectSession> StorageReflectSessionRef;

} // namespace tessel

#endif
