#ifndef TESSEL_REFLECTOR_STORAGEREFLECTCONSTANTS_H
#define TESSEL_REFLECTOR_STORAGEREFLECTCONSTANTS_H

#include "tessel/util/BitChord.h"
#include "tessel/util/TesselSupport.h"

namespace tessel {

// What-codes of the node database's client commands: "!Pc" and one
// character from '0' to 'Q'. Every what-code in this range is a command;
// the unnamed ones are reserved and answered with SRS_RESULT_UNKNOWN_COMMAND.
enum {
   SRS_COMMAND_BEGIN = 0x21506330,             // '!Pc0' (reserved)
   SRS_COMMAND_SET_PARAMS,                     // '!Pc1' set session parameters, add subscriptions
   SRS_COMMAND_GET_PARAMS,                     // '!Pc2' reply with the effective parameters
   SRS_COMMAND_REMOVE_PARAMS,                  // '!Pc3' remove parameters by name pattern
   SRS_COMMAND_SET_DATA,                       // '!Pc4' create or update nodes
   SRS_COMMAND_GET_DATA,                       // '!Pc5' reply with node payloads
   SRS_COMMAND_REMOVE_DATA,                    // '!Pc6' remove own nodes
   SRS_COMMAND_JETTISON_RESULTS,               // '!Pc7' drop queued data results
   SRS_COMMAND_INSERT_ORDERED_DATA,            // '!Pc8' insert into ordered indexes
   SRS_COMMAND_ECHO,                           // '!Pc9' send the message back
   SRS_COMMAND_KICK,                           // '!Pc:' end other sessions (privilege 0)
   SRS_COMMAND_PUT_BAN_PATTERNS,               // '!Pc;' to the factory (privilege 1)
   SRS_COMMAND_REMOVE_BAN_PATTERNS,            // '!Pc<' to the factory (privilege 2)
   SRS_COMMAND_BATCH,                          // '!Pc=' execute nested messages
   SRS_COMMAND_IGNORED,                        // '!Pc>' no effect, no reply
   SRS_COMMAND_REORDER_DATA,                   // '!Pc?' move own nodes in ordered indexes
   SRS_COMMAND_PUT_REQUIRE_PATTERNS,           // '!Pc@' to the factory (privilege 1)
   SRS_COMMAND_REMOVE_REQUIRE_PATTERNS,        // '!PcA' to the factory (privilege 2)
   SRS_COMMAND_RESERVED_B,                     // '!PcB' (reserved)
   SRS_COMMAND_GET_SUBTREES,                   // '!PcC' reply with saved subtrees
   SRS_COMMAND_JETTISON_SUBTREES,              // '!PcD' drop queued subtree results
   SRS_COMMAND_FIRST_RESERVED_TAIL,            // '!PcE' to '!PcQ' (reserved)
   SRS_COMMAND_END = 0x21506351                // '!PcQ', the last command code
};

// What-codes of the results a session sends its client: "!Pr" and a digit.
enum {
   SRS_RESULT_BEGIN = 0x21507230,              // '!Pr0' (unused)
   SRS_RESULT_PARAMS,                          // '!Pr1' the effective parameters
   SRS_RESULT_NODE_DATA,                       // '!Pr2' node payloads and removals
   SRS_RESULT_UNKNOWN_COMMAND,                 // '!Pr3' bounce of a reserved command code
   SRS_RESULT_INDEX_CHANGES,                   // '!Pr4' ordered-index changes
   SRS_RESULT_ECHO,                            // '!Pr5' answer to SRS_COMMAND_ECHO
   SRS_RESULT_ACCESS_DENIED,                   // '!Pr6' bounce of a command lacking a privilege
   SRS_RESULT_SUBTREES,                        // '!Pr7' saved subtrees
   SRS_RESULT_END
};

// Bits of SetDataNodeFlags, the flags of StorageReflectSession::SetDataNode().
enum {
   SETDATANODE_FLAG_NO_CREATE = 0,             // a missing node is "Access Denied" instead of created
   SETDATANODE_FLAG_NO_OVERWRITE,              // an existing final node is "Access Denied" instead of updated
   SETDATANODE_FLAG_NO_NOTIFY,                 // no subscriber hears of the payload changes
   SETDATANODE_FLAG_ORDERED_INSERT,            // the final clause becomes a new ordered child
   SETDATANODE_FLAG_REPLACE_PENDING,           // the update replaces a pending one of the same node
   NUM_SETDATANODE_FLAGS
};
struct SetDataNodeFlagsTag;
typedef BitChord<NUM_SETDATANODE_FLAGS, SetDataNodeFlagsTag> SetDataNodeFlags;

// Bits of NodeChangeFlags, the flags of a node-change report.
enum {
   NODE_CHANGE_FLAG_REMOVAL = 0,               // the node goes away (or leaves a filtered view)
   NODE_CHANGE_FLAG_REPLACE_PENDING,           // replaces a pending update of the same node
   NUM_NODE_CHANGE_FLAGS
};
struct NodeChangeFlagsTag;
typedef BitChord<NUM_NODE_CHANGE_FLAGS, NodeChangeFlagsTag> NodeChangeFlags;

// Privileges: bit numbers of the "!Priv" parameter.
enum {
   SRS_PRIVILEGE_KICK = 0,                     // SRS_COMMAND_KICK
   SRS_PRIVILEGE_PUT_PATTERNS,                 // SRS_COMMAND_PUT_BAN_PATTERNS, SRS_COMMAND_PUT_REQUIRE_PATTERNS
   SRS_PRIVILEGE_REMOVE_PATTERNS,              // SRS_COMMAND_REMOVE_BAN_PATTERNS, SRS_COMMAND_REMOVE_REQUIRE_PATTERNS
   SRS_NUM_PRIVILEGES
};

// The deepest a node made on a client's behalf may lie (the root has depth
// 0, a session's home node 2). Every walk over the tree (removal, checksums,
// traversals, saving, releasing a subtree) recurses once per level, so a
// client able to build an arbitrarily deep chain of nodes could exhaust the
// server thread's stack; real databases stay within a few dozen levels.
enum {SRS_MAX_NODE_DEPTH = 256};

// Field names of commands, results and session parameters.
inline constexpr char SRS_NAME_KEYS[] = "!SnKy";   // node path patterns (in batches: the nested commands)
inline constexpr char SRS_NAME_FILTERS[] = "!SnFl";   // query filter archives, paired with the keys by position
inline constexpr char SRS_NAME_REMOVED_DATAITEMS[] = "!SnRd";   // full paths of removed nodes
inline constexpr char SRS_NAME_SUBSCRIBE_QUIETLY[] = "!SnQs";   // subscribe without sending the current values
inline constexpr char SRS_NAME_SET_QUIETLY[] = "!SnQ2";   // set data without change notifications
inline constexpr char SRS_NAME_REMOVE_QUIETLY[] = "!SnQ3";   // remove data without change notifications
inline constexpr char SRS_NAME_FLAGS[] = "!SnQ4";   // SetDataNode() flags (bit chord or int32)
inline constexpr char SRS_NAME_TREE_REQUEST_ID[] = "!TRid";   // subtree request tag
inline constexpr char SRS_NAME_MAXDEPTH[] = "!MDep";   // maximum depth of saved subtrees

// Field names of the saved-subtree format (subtree results, saved trees).
inline constexpr char SAVED_DATA_FIELD[]  = "data";    // the node's own message
inline constexpr char SAVED_INDEX_FIELD[] = "index";   // the node's ordered index, as "!SnKy" names
inline constexpr char SAVED_KIDS_FIELD[]  = "kids";    // one field per child, named by it
inline constexpr char SRS_NAME_REJECTED_MESSAGE[] = "!Rjct";   // the bounced command
inline constexpr char SRS_NAME_SESSION[] = "session"; // overwritten with the sender's id in passed-on messages
inline constexpr char SRS_NAME_SUBSCRIBE_PREFIX[] = "SUBSCRIBE:";
inline constexpr char SRS_NAME_REFLECT_TO_SELF[] = "!Self";
inline constexpr char SRS_NAME_ROUTING_GATEWAY_TO_NEIGHBORS[] = "!G2N";
inline constexpr char SRS_NAME_ROUTING_NEIGHBORS_TO_GATEWAY[] = "!N2G";
inline constexpr char SRS_NAME_DISABLE_SUBSCRIPTIONS[] = "!Dsub";
inline constexpr char SRS_NAME_MAX_UPDATE_MESSAGE_ITEMS[] = "!MxUp";
inline constexpr char SRS_NAME_REPLY_ENCODING[] = "!Enc";
inline constexpr char SRS_NAME_PRIVILEGE_BITS[] = "!Priv";
inline constexpr char SRS_NAME_SESSION_ROOT[] = "!Root";
inline constexpr char SRS_NAME_SERVER_VERSION[] = "!Msv";
inline constexpr char SRS_NAME_SERVER_MEM_AVAILABLE[] = "!Mav";
inline constexpr char SRS_NAME_SERVER_MEM_USED[] = "!Mus";
inline constexpr char SRS_NAME_SERVER_MEM_MAX[] = "!Mmx";
inline constexpr char SRS_NAME_SERVER_UPTIME[] = "!Mup";
inline constexpr char SRS_NAME_SERVER_CURRENTTIMEUTC[] = "!Mct";
inline constexpr char SRS_NAME_SERVER_CURRENTTIMELOCAL[] = "!Mcl";
inline constexpr char SRS_NAME_SERVER_RUNTIME[] = "!Mrt";
inline constexpr char SRS_NAME_MAX_NODES_PER_SESSION[] = "!Mns";
inline constexpr char SRS_NAME_SERVER_SESSION_ID[] = "!Ssi";

// The library version the sessions report.
inline constexpr char SRS_SERVER_VERSION_STRING[] = "8.70";

// The default number of fields an update or result message holds before it is sent.
enum {SRS_DEFAULT_MAX_ITEMS_PER_UPDATE = 50};

// The longest field name or string a client's command may hold by default
// (StorageReflectSession::SetMaxClientTextLength()). Names and strings
// become path patterns, filter patterns and node names that are matched
// against each other, and matching time grows with their length.
enum {SRS_DEFAULT_MAX_CLIENT_TEXT_LENGTH = 1024};

} // namespace tessel

#endif
