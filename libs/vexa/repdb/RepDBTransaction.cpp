#include "vexa/repdb/RepDBTransaction.h"

#include <cstdio>

#include "tessel/syslog/HumanReadableTime.h"
#include "tessel/syslog/SysLog.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/support/ModuleIdentity.h"

using namespace tessel;

namespace vexa {

static const ConstByteBufferRef & EmptyBuffer() {return GetEmptyByteBufferRef();}

RepDBTransaction::RepDBTransaction()
   : _type(REPDB_TRANSACTION_UPDATE), _seniorMillis(0), _originPeerID(0), _tag(0), _checksumBefore(0), _checksumAfter(0)
   , _doBuffer(EmptyBuffer()), _undoBuffer(EmptyBuffer()), _encoding(REPDB_ENCODING_PLAIN), _creationDate(0), _equivalentStateIDs(nullptr)
{
   // empty
}

RepDBTransaction::RepDBTransaction(uint8 type, const String & clientID, const String & label, uint32 originPeerID, uint32 tag, uint64 creationDate)
   : _type(type), _seniorMillis(0), _originPeerID(originPeerID), _tag(tag), _checksumBefore(0), _checksumAfter(0)
   , _clientID(clientID), _label(label), _doBuffer(EmptyBuffer()), _undoBuffer(EmptyBuffer()), _encoding(REPDB_ENCODING_PLAIN)
   , _creationDate(creationDate), _equivalentStateIDs(nullptr)
{
   // empty
}

RepDBTransaction::RepDBTransaction(const RepDBTransaction & rhs) : _equivalentStateIDs(nullptr)
{
   *this = rhs;
}

RepDBTransaction::~RepDBTransaction()
{
   delete _equivalentStateIDs;
}

RepDBTransaction & RepDBTransaction::operator=(const RepDBTransaction & rhs)
{
   if (this == &rhs) return *this;
   _type           = rhs._type;
   _seniorMillis   = rhs._seniorMillis;
   _originPeerID   = rhs._originPeerID;
   _tag            = rhs._tag;
   _checksumBefore = rhs._checksumBefore;
   _checksumAfter  = rhs._checksumAfter;
   _clientID       = rhs._clientID;
   _label          = rhs._label;
   _doBuffer       = rhs._doBuffer;
   _undoBuffer     = rhs._undoBuffer;
   _encoding       = rhs._encoding;
   _creationDate   = rhs._creationDate;
   if (rhs._equivalentStateIDs)
   {
      if (_equivalentStateIDs == nullptr) _equivalentStateIDs = new (std::nothrow) StateIDSet;
      if (_equivalentStateIDs)
      {
         *_equivalentStateIDs = *rhs._equivalentStateIDs;
         if (_equivalentStateIDs->GetNumItems() != rhs._equivalentStateIDs->GetNumItems())
         {
            TWARN_OUT_OF_MEMORY;
            delete _equivalentStateIDs;
            _equivalentStateIDs = nullptr;
         }
      }
      else TWARN_OUT_OF_MEMORY;
   }
   else
   {
      delete _equivalentStateIDs;
      _equivalentStateIDs = nullptr;
   }
   return *this;
}

void RepDBTransaction::SetSeniorOperationResults(uint32 checksumBefore, uint32 checksumAfter, uint16 seniorMillis, const ConstByteBufferRef & doBuffer, const ConstByteBufferRef & undoBuffer, uint32 & logSize, uint64 & logMillis, uint32 encoding)
{
   _checksumBefore = checksumBefore;
   _checksumAfter  = checksumAfter;
   _seniorMillis   = seniorMillis;
   _doBuffer       = doBuffer   ? doBuffer   : EmptyBuffer();
   _undoBuffer     = undoBuffer ? undoBuffer : EmptyBuffer();
   _encoding       = encoding;
   logSize   += GetBufferBytes();
   logMillis += _seniorMillis;
}

uint32 RepDBTransaction::GetBufferBytes() const
{
   return (_doBuffer ? _doBuffer->GetNumBytes() : 0) + (_undoBuffer ? _undoBuffer->GetNumBytes() : 0);
}

status_t RepDBTransaction::PutEquivalentStateID(uint64 stateID)
{
   if (_equivalentStateIDs == nullptr)
   {
      _equivalentStateIDs = new (std::nothrow) StateIDSet;
      if (_equivalentStateIDs == nullptr) return B_OUT_OF_MEMORY;
   }
   const status_t ret = _equivalentStateIDs->Put(stateID, true);
   if (ret.IsError()) DeleteEquivalenceTableIfItsEmpty();
   return ret;
}

status_t RepDBTransaction::RemoveEquivalentStateID(uint64 stateID)
{
   if (_equivalentStateIDs == nullptr) return B_DATA_NOT_FOUND;
   const status_t ret = _equivalentStateIDs->Remove(stateID);
   DeleteEquivalenceTableIfItsEmpty();
   return ret;
}

void RepDBTransaction::DeleteEquivalenceTableIfItsEmpty()
{
   if ((_equivalentStateIDs) && (_equivalentStateIDs->IsEmpty()))
   {
      delete _equivalentStateIDs;
      _equivalentStateIDs = nullptr;
   }
}

status_t RepDBTransaction::SaveToArchive(Message & archive) const
{
   status_t ret;
   if ((ret = archive.AddInt64("dbt", (int64) ((((uint64)_originPeerID) << 32) | _tag))).IsError()) return ret;
   if (_equivalentStateIDs)
   {
      for (auto iter = _equivalentStateIDs->GetIterator(); iter.HasData(); iter++)
         if ((ret = archive.AddInt64("dbt", (int64) iter.GetKey())).IsError()) return ret;
   }
   if ((_doBuffer) && (_doBuffer->GetNumBytes() > 0) && ((ret = archive.AddData("dmb", B_RAW_TYPE, _doBuffer->GetBuffer(), _doBuffer->GetNumBytes())).IsError())) return ret;
   if ((_undoBuffer) && (_undoBuffer->GetNumBytes() > 0) && ((ret = archive.AddData("umb", B_RAW_TYPE, _undoBuffer->GetBuffer(), _undoBuffer->GetNumBytes())).IsError())) return ret;
   if ((_encoding != REPDB_ENCODING_PLAIN) && ((ret = archive.AddInt32("enc", (int32) _encoding)).IsError())) return ret;
   if ((ret = archive.AddInt32("chk", (int32) _checksumBefore)).IsError()) return ret;
   if ((ret = archive.AddInt32("chk", (int32) _checksumAfter)).IsError()) return ret;
   if ((ret = archive.AddInt32("chk", (int32) _seniorMillis)).IsError()) return ret;
   if ((_type != REPDB_TRANSACTION_UPDATE) && ((ret = archive.AddInt8("ttp", (int8) _type)).IsError())) return ret;
   if ((_clientID.HasChars()) && ((ret = archive.AddString("cid", _clientID)).IsError())) return ret;
   if ((_label.HasChars()) && ((ret = archive.AddString("lab", _label)).IsError())) return ret;
   if ((_creationDate != 0) && ((ret = archive.AddInt64("cdt", (int64) _creationDate)).IsError())) return ret;
   return B_NO_ERROR;
}

static ConstByteBufferRef ReadBufferField(const Message & archive, const char * name)
{
   const void * data;
   uint32 numBytes = 0;
   if ((archive.FindData(name, B_RAW_TYPE, 0, &data, &numBytes).IsOK()) && (numBytes > 0))
   {
      ByteBufferRef buf = GetByteBufferFromPool(numBytes, static_cast<const uint8 *>(data));
      if ((buf) && (buf->GetNumBytes() == numBytes)) return buf;
   }
   return EmptyBuffer();
}

status_t RepDBTransaction::SetFromArchive(const Message & archive)
{
   int64 idAndTag;
   if (archive.FindInt64("dbt", 0, idAndTag).IsError()) return B_BAD_DATA;
   _originPeerID = (uint32) (((uint64) idAndTag) >> 32);
   _tag          = (uint32) ((uint64) idAndTag);

   if (_equivalentStateIDs) _equivalentStateIDs->Clear();
   int64 equiv;
   for (uint32 i = 1; archive.FindInt64("dbt", i, equiv).IsOK(); i++)
   {
      status_t ret;
      if ((ret = PutEquivalentStateID((uint64) equiv)).IsError()) return ret;
   }
   DeleteEquivalenceTableIfItsEmpty();

   if (archive.FindString("lab", 0, _label).IsError()) _label.Clear();
   int64 cdt;
   _creationDate = archive.FindInt64("cdt", 0, cdt).IsOK() ? (uint64) cdt : 0;
   if (archive.FindString("cid", 0, _clientID).IsError()) _clientID.Clear();
   _doBuffer   = ReadBufferField(archive, "dmb");
   _undoBuffer = ReadBufferField(archive, "umb");

   int32 before, after, millis;
   if ((archive.FindInt32("chk", 0, before).IsError()) || (archive.FindInt32("chk", 1, after).IsError())) return B_BAD_DATA;
   _checksumBefore = (uint32) before;
   _checksumAfter  = (uint32) after;
   _seniorMillis   = archive.FindInt32("chk", 2, millis).IsOK() ? (uint16) millis : 0;

   int8 type;
   _type = archive.FindInt8("ttp", 0, type).IsOK() ? (uint8) type : (uint8) REPDB_TRANSACTION_UPDATE;
   int32 enc;
   _encoding = archive.FindInt32("enc", 0, enc).IsOK() ? (uint32) enc : (uint32) REPDB_ENCODING_PLAIN;
   return B_NO_ERROR;
}

MessageRef RepDBTransaction::CreateArchiveMessage() const
{
   MessageRef msg = GetMessageFromPool(0);
   if ((msg) && (SaveToArchive(*msg).IsOK())) return msg;
   return MessageRef();
}

String RepDBTransaction::ToString() const
{
   char buf[512];
   const String cdate = _creationDate ? GetHumanReadableTimeString(_creationDate, TIME_TYPE_LOCAL) : String("None");
   snprintf(buf, sizeof(buf), "type=%u from=%s tag=%u dBuf=%u uBuf=%u chks=%u/%u snrMillis=%u enc=%u cdate=%s equivIDs=(",
            (unsigned) _type, SerialNumberToString(_originPeerID).Cstr(), _tag,
            _doBuffer ? _doBuffer->GetNumBytes() : 0, _undoBuffer ? _undoBuffer->GetNumBytes() : 666,
            _checksumBefore, _checksumAfter, (unsigned) _seniorMillis, _encoding - REPDB_ENCODING_PLAIN, cdate.Cstr());
   String ret(buf);
   if (_equivalentStateIDs)
   {
      bool first = true;
      for (auto iter = _equivalentStateIDs->GetIterator(); iter.HasData(); iter++)
      {
         char num[32];
         snprintf(num, sizeof(num), "%s%llu", first ? "" : ",", (unsigned long long) iter.GetKey());
         ret += num;
         first = false;
      }
   }
   ret += ") clientID=[";
   ret += _clientID;
   ret += "] label=[";
   ret += _label;
   ret += "]";
   return ret;
}

MessageRef RepDBTransaction::GetInflatedMessageAux(const ConstByteBufferRef & buf) const
{
   if ((!buf) || (buf->GetNumBytes() == 0)) return GetMessageFromPool(0);

   ConstByteBufferRef flat = buf;
   if (_encoding != REPDB_ENCODING_PLAIN)
   {
      ByteBufferRef inflated = InflateByteBuffer(*buf);
      if (!inflated) return MessageRef();
      flat = inflated;
   }
   MessageRef msg = GetMessageFromPool(0);
   if ((msg) && (msg->UnflattenFromByteBuffer(*flat).IsOK())) return msg;
   return MessageRef();
}

status_t DeflateRepDBMessage(const ConstMessageRef & msg, uint32 encoding, ConstByteBufferRef & retBuf, const String * optPrintTimesFor)
{
   if ((!msg) || ((msg->what == 0) && (msg->GetNumNames() == 0)))
   {
      retBuf = EmptyBuffer();
      return B_NO_ERROR;
   }

   ByteBufferRef flat = msg->FlattenToByteBuffer();
   if (!flat) return B_OUT_OF_MEMORY;

   if ((encoding >= REPDB_ENCODING_ZLIB_1) && (encoding <= REPDB_ENCODING_ZLIB_9))
   {
      const uint64 start = GetRunTime64();
      ByteBufferRef comp = DeflateByteBuffer(*flat, (int) (encoding - REPDB_ENCODING_PLAIN));
      if (!comp) return B_ERROR;
      if (optPrintTimesFor)
      {
         const uint32 rawSize = flat->GetNumBytes();
         const uint32 compSize = comp->GetNumBytes();
         const double pct = rawSize ? (((double) rawSize - (double) compSize) * 100.0 / rawSize) : 0.0;
         printf("DB [%s]: It took %llu microseconds to deflate a %u-byte buffer down to %u bytes (%.02f%% compression).\n",
                optPrintTimesFor->Cstr(), (unsigned long long) (GetRunTime64() - start), rawSize, compSize, pct);
      }
      retBuf = comp;
   }
   else retBuf = flat;
   return B_NO_ERROR;
}

MessageRef UnwrapSingleItemBatch(const MessageRef & msg)
{
   if ((msg) && (msg->what == REPDB_COMMAND_BATCH) && (msg->GetNumNames() == 1) && (msg->GetNumValuesInName(REPDB_NAME_PAYLOAD, B_MESSAGE_TYPE) == 1))
   {
      MessageRef inner;
      if (msg->FindMessage(REPDB_NAME_PAYLOAD, 0, inner).IsOK()) return inner;
   }
   return msg;
}

} // namespace vexa
