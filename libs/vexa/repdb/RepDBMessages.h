#ifndef VEXA_REPDB_REPDBMESSAGES_H
#define VEXA_REPDB_REPDBMESSAGES_H

// What-codes and field names of the messages the replicated-database peers of
// one daemon kind exchange. These values are on the wire between modules that
// may run different releases: never change one.

#include "tessel/util/TesselSupport.h"

namespace vexa {

enum {
   REPDB_COMMAND_UPDATE_REQUEST          = 0x52657044, // 'RepD' any peer -> senior
   REPDB_COMMAND_UPDATE_BROADCAST        = 0x52657045, // 'RepE' senior -> all (or one, for resends)
   REPDB_COMMAND_REQUEST_TRANSACTIONS    = 0x52657046, // 'RepF' junior/observer -> senior
   REPDB_COMMAND_REQUEST_DATABASE        = 0x52657047, // 'RepG' junior/observer -> senior
   REPDB_COMMAND_REVERT_REQUEST          = 0x52657048, // 'RepH' any peer -> senior
   REPDB_COMMAND_SET_DATABASE            = 0x52657049, // 'RepI' senior -> the peer that asked
   REPDB_COMMAND_BATCH                   = 0x5265704A, // 'RepJ' several messages in "pay"
   REPDB_COMMAND_UNDO_REQUEST            = 0x5265704B, // 'RepK' any peer -> senior
   REPDB_COMMAND_REDO_REQUEST            = 0x5265704C, // 'RepL' any peer -> senior
   REPDB_COMMAND_STATE_REPORT            = 0x5265704D, // 'RepM' junior/observer -> senior
   REPDB_COMMAND_TEXT_COMMAND            = 0x5265704E, // 'RepN' text commands for other peers
   REPDB_COMMAND_DELAY_REQUEST           = 0x5265704F, // 'RepO' any peer -> senior
   REPDB_COMMAND_SENIOR_UPDATE_COMPLETE  = 0x72657072, // 'repr' senior -> originator
   REPDB_COMMAND_JUNIOR_UPDATES_COMPLETE = 0x72657073, // 'reps' senior -> originator
};

// Bits of the "flg" field of an update request.
enum {
   REPDB_UPDATE_FLAG_BARRIER                  = 0x01, // hold later requests until every junior has applied this one
   REPDB_UPDATE_FLAG_NOTIFY_SENIOR_COMPLETE   = 0x02, // send REPDB_COMMAND_SENIOR_UPDATE_COMPLETE once applied
   REPDB_UPDATE_FLAG_NOTIFY_JUNIORS_COMPLETE  = 0x04, // send REPDB_COMMAND_JUNIOR_UPDATES_COMPLETE once every junior applied it
};

// Field names.
#define REPDB_NAME_DATABASE        "dbn" // string; left out for the database with the empty name
#define REPDB_NAME_CLIENT_ID       "cid" // string
#define REPDB_NAME_LABEL           "lab" // string
#define REPDB_NAME_FLAGS           "flg" // int32
#define REPDB_NAME_TAG             "tag" // int32 (four values in a revert request)
#define REPDB_NAME_PAYLOAD         "pay" // message(s)
#define REPDB_NAME_TRANSACTION_ID  "tid" // int64
#define REPDB_NAME_CANCEL_IDS      "cai" // int64
#define REPDB_NAME_DB_STATE        "dbs" // int64
#define REPDB_NAME_DB_CHECKSUM     "chk" // int32
#define REPDB_NAME_DB_ARCHIVE      "dba" // message
#define REPDB_NAME_UNDO_STACK      "und" // int64 list
#define REPDB_NAME_REDO_STACK      "red" // int64 list
#define REPDB_NAME_DELAY_MICROS    "us"  // int64
#define REPDB_NAME_TEXT            "txt" // string(s)
#define REPDB_NAME_LOG_STATE       "log" // int64, five items
#define REPDB_NAME_ORIGIN_PEER     "opi" // int32: original sender of a request a former senior handed on

// Encodings of stored transaction payloads and complete copies: plain
// flattened messages, or zlib-compressed at level 1 to 9.
enum {
   REPDB_ENCODING_PLAIN = 0x456E6330, // 'Enc0'
   REPDB_ENCODING_ZLIB_1 = 0x456E6331,
   REPDB_ENCODING_ZLIB_9 = 0x456E6339,
};

// The state ID that stands for "no state".
const tessel::uint64 REPDB_NO_STATE = ~static_cast<tessel::uint64>(0);

} // namespace vexa

#endif
