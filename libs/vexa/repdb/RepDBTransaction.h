#ifndef VEXA_REPDB_REPDBTRANSACTION_H
#define VEXA_REPDB_REPDBTRANSACTION_H

// One logged transaction of a replicated database: what produced it, the
// checksums before and after, and the do and undo messages in stored form
// (flattened, and compressed when the database's encoding asks for it), so
// that the log stays inside its byte budget and a transaction can be sent
// again without being rebuilt. The replicated database knows it as
// RepDBPeer::Database::DBTransaction.
//
// Archive form (fields of a message, written in this order):
//   "dbt" int64[]  item 0 originPeerID<<32 | tag, then the equivalent state IDs
//   "dmb" raw      do buffer (when not empty)
//   "umb" raw      undo buffer (when not empty)
//   "enc" int32    encoding (when not plain)
//   "chk" int32[3] checksum before, checksum after, senior milliseconds
//   "ttp" int8     type (when not 1)
//   "cid" string   client ID (when not empty)
//   "lab" string   label (when not empty)
//   "cdt" int64    creation date (when not 0)

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/util/Hashtable.h"
#include "tessel/util/String.h"
#include "vexa/repdb/RepDBMessages.h"

namespace vexa {

// Transaction types.
enum {
   REPDB_TRANSACTION_INITIAL_STATE = 0, // transaction 0; never applied
   REPDB_TRANSACTION_UPDATE        = 1,
   REPDB_TRANSACTION_UNDO          = 2,
   REPDB_TRANSACTION_REDO          = 3,
   REPDB_TRANSACTION_FULL_CONTENT  = 4,
};

class RepDBTransaction
{
public:
   typedef tessel::OrderedKeysHashtable<tessel::uint64, bool> StateIDSet;

   RepDBTransaction();
   RepDBTransaction(tessel::uint8 type, const tessel::String & clientID, const tessel::String & label, tessel::uint32 originPeerID, tessel::uint32 tag, tessel::uint64 creationDate);
   RepDBTransaction(const RepDBTransaction & rhs);
   ~RepDBTransaction();

   // Copies every field; the equivalence set is copied into a set of our own.
   RepDBTransaction & operator=(const RepDBTransaction & rhs);

   // Stores what the senior learned while applying the transaction and adds
   // the buffer sizes and milliseconds to the database's log counters. A null
   // buffer is stored as the shared empty buffer.
   void SetSeniorOperationResults(tessel::uint32 checksumBefore, tessel::uint32 checksumAfter, tessel::uint16 seniorMillis, const tessel::ConstByteBufferRef & doBuffer, const tessel::ConstByteBufferRef & undoBuffer, tessel::uint32 & logSize, tessel::uint64 & logMillis, tessel::uint32 encoding);

   tessel::status_t PutEquivalentStateID(tessel::uint64 stateID);
   tessel::status_t RemoveEquivalentStateID(tessel::uint64 stateID);
   void DeleteEquivalenceTableIfItsEmpty();
   const StateIDSet * GetEquivalentStateIDs() const {return _equivalentStateIDs;}

   tessel::status_t SaveToArchive(tessel::Message & archive) const;
   tessel::status_t SetFromArchive(const tessel::Message & archive);

   // The archive form in a new message of what-code 0, or a null reference.
   tessel::MessageRef CreateArchiveMessage() const;

   tessel::String ToString() const;

   // Rebuilds a stored do or undo message: an empty message for a null or
   // empty buffer, a null reference when inflating or unflattening fails.
   tessel::MessageRef GetInflatedMessageAux(const tessel::ConstByteBufferRef & buf) const;
   tessel::MessageRef GetInflatedDoMessage() const {return GetInflatedMessageAux(_doBuffer);}
   tessel::MessageRef GetInflatedUndoMessage() const {return GetInflatedMessageAux(_undoBuffer);}

   // The sum of both buffer lengths, as counted in the log size.
   tessel::uint32 GetBufferBytes() const;

   tessel::uint8 _type;
   tessel::uint16 _seniorMillis;
   tessel::uint32 _originPeerID;
   tessel::uint32 _tag;
   tessel::uint32 _checksumBefore;
   tessel::uint32 _checksumAfter;
   tessel::String _clientID;
   tessel::String _label;
   tessel::ConstByteBufferRef _doBuffer;
   tessel::ConstByteBufferRef _undoBuffer;
   tessel::uint32 _encoding;
   tessel::uint64 _creationDate;

private:
   StateIDSet * _equivalentStateIDs; // only while there are equivalents
};

// Produces the stored form of a do or undo message in (encoding): the shared
// empty buffer for a null message or an empty one (what-code 0, no fields),
// the flattened message for the plain encoding, the flattened message
// compressed with the codec header for the zlib encodings. When
// (optPrintTimesFor) is not null, the time the compression took is printed
// under that database name.
tessel::status_t DeflateRepDBMessage(const tessel::ConstMessageRef & msg, tessel::uint32 encoding, tessel::ConstByteBufferRef & retBuf, const tessel::String * optPrintTimesFor = nullptr);

// A batch whose only field is "pay" holding exactly one message stands for
// that message; any other message stands for itself.
tessel::MessageRef UnwrapSingleItemBatch(const tessel::MessageRef & msg);

} // namespace vexa

#endif
