#include <gtest/gtest.h>

#include <string>

#include "tessel/message/Message.h"
#include "vexa/repdb/RepDBTransaction.h"

using namespace tessel;
using namespace vexa;

namespace {

MessageRef MakePayload(uint32 what, int fields)
{
   MessageRef m = GetMessageFromPool(what);
   for (int i = 0; i < fields; i++) (void) m->AddString("k", String("value number %1 with some repeated text repeated text repeated text").Arg(i));
   return m;
}

} // namespace

TEST(RepDBTransactionTest, MinimalRecordArchivesOnlyRequiredFields)
{
   RepDBTransaction t;
   MessageRef a = GetMessageFromPool(0);
   ASSERT_TRUE(t.SaveToArchive(*a).IsOK());
   EXPECT_EQ(2u, a->GetNumNames());
   EXPECT_EQ(1u, a->GetNumValuesInName("dbt"));
   EXPECT_EQ(3u, a->GetNumValuesInName("chk"));
   EXPECT_EQ(nullptr, t.GetEquivalentStateIDs());
   EXPECT_NE(std::string::npos, std::string(t.ToString().Cstr()).find("cdate=None equivIDs=() clientID=[] label=[]"));
}

TEST(RepDBTransactionTest, FullRecordRoundTrips)
{
   RepDBTransaction t(REPDB_TRANSACTION_UNDO, "client", "Fader move", 0x01020304, 0xA0B0C0D0, 1700000000000000ULL);
   ConstByteBufferRef doBuf, undoBuf;
   ASSERT_TRUE(DeflateRepDBMessage(MakePayload(7, 3), 0x456E6335, doBuf).IsOK());
   ASSERT_TRUE(DeflateRepDBMessage(MakePayload(8, 1), 0x456E6335, undoBuf).IsOK());
   uint32 logSize = 10;
   uint64 logMillis = 5;
   t.SetSeniorOperationResults(111, 0xFFFFFFF0, 65535, doBuf, undoBuf, logSize, logMillis, 0x456E6335);
   EXPECT_EQ(10u + doBuf->GetNumBytes() + undoBuf->GetNumBytes(), logSize);
   EXPECT_EQ(5u + 65535u, logMillis);
   ASSERT_TRUE(t.PutEquivalentStateID(9).IsOK());
   ASSERT_TRUE(t.PutEquivalentStateID(3).IsOK());

   MessageRef a = t.CreateArchiveMessage();
   ASSERT_TRUE(a);
   int64 dbt0 = 0;
   ASSERT_TRUE(a->FindInt64("dbt", 0, dbt0).IsOK());
   EXPECT_EQ(0x01020304A0B0C0D0LL, dbt0);

   RepDBTransaction r;
   ASSERT_TRUE(r.SetFromArchive(*a).IsOK());
   EXPECT_EQ(REPDB_TRANSACTION_UNDO, r._type);
   EXPECT_EQ(65535, r._seniorMillis);
   EXPECT_EQ(0x01020304u, r._originPeerID);
   EXPECT_EQ(0xA0B0C0D0u, r._tag);
   EXPECT_EQ(111u, r._checksumBefore);
   EXPECT_EQ(0xFFFFFFF0u, r._checksumAfter);
   EXPECT_STREQ("client", r._clientID.Cstr());
   EXPECT_STREQ("Fader move", r._label.Cstr());
   EXPECT_EQ(1700000000000000ULL, r._creationDate);
   EXPECT_EQ(0x456E6335u, r._encoding);
   ASSERT_NE(nullptr, r.GetEquivalentStateIDs());
   EXPECT_EQ(2u, r.GetEquivalentStateIDs()->GetNumItems());
   EXPECT_NE(std::string::npos, std::string(r.ToString().Cstr()).find("equivIDs=(3,9) clientID=[client] label=[Fader move]"));

   MessageRef back = r.GetInflatedDoMessage();
   ASSERT_TRUE(back);
   EXPECT_EQ(7u, back->what);
   EXPECT_EQ(3u, back->GetNumValuesInName("k"));
   MessageRef undo = r.GetInflatedUndoMessage();
   ASSERT_TRUE(undo);
   EXPECT_EQ(8u, undo->what);

   // Copies own their equivalence set.
   RepDBTransaction c = r;
   ASSERT_TRUE(c.RemoveEquivalentStateID(3).IsOK());
   EXPECT_EQ(2u, r.GetEquivalentStateIDs()->GetNumItems());
   ASSERT_TRUE(c.RemoveEquivalentStateID(9).IsOK());
   EXPECT_EQ(nullptr, c.GetEquivalentStateIDs());
   EXPECT_TRUE(c.RemoveEquivalentStateID(9).IsError());
   c = RepDBTransaction();
   EXPECT_EQ(nullptr, c.GetEquivalentStateIDs());
}

TEST(RepDBTransactionTest, BrokenOrPartialArchives)
{
   // Missing "dbt": error, nothing changed.
   RepDBTransaction t(REPDB_TRANSACTION_REDO, "c", "l", 1, 2, 0);
   MessageRef a = GetMessageFromPool(0);
   (void) a->AddInt32("chk", 1);
   (void) a->AddInt32("chk", 2);
   (void) a->AddInt32("dbt", 5); // wrong type counts as absent
   EXPECT_TRUE(t.SetFromArchive(*a).IsError());
   EXPECT_EQ(1u, t._originPeerID);
   EXPECT_EQ(REPDB_TRANSACTION_REDO, t._type);

   // Only two checksum items, no "enc", no "ttp": defaults.
   MessageRef b = GetMessageFromPool(0);
   (void) b->AddInt64("dbt", 7);
   (void) b->AddInt32("chk", 1);
   (void) b->AddInt32("chk", 2);
   ASSERT_TRUE(t.SetFromArchive(*b).IsOK());
   EXPECT_EQ(0, t._seniorMillis);
   EXPECT_EQ(0x456E6330u, t._encoding);
   EXPECT_EQ(REPDB_TRANSACTION_UPDATE, t._type);
   EXPECT_EQ(0u, t._clientID.Length());

   // Missing checksum: error.
   MessageRef c = GetMessageFromPool(0);
   (void) c->AddInt64("dbt", 7);
   (void) c->AddInt32("chk", 1);
   EXPECT_TRUE(t.SetFromArchive(*c).IsError());
}

TEST(RepDBTransactionTest, StoredMessageForms)
{
   struct {uint32 what; int fields; uint32 encoding; bool expectEmpty;} rows[] = {
      {0, 0, 0x456E6330, true},   // empty message -> shared empty buffer
      {0, 1, 0x456E6330, false},  // what-code 0 with a field is stored in full
      {5, 0, 0x456E6330, false},
      {9, 20, 0x456E6335, false},
      {9, 20, 0x456E6339, false},
   };
   for (const auto & row : rows)
   {
      MessageRef m = MakePayload(row.what, row.fields);
      ConstByteBufferRef buf;
      ASSERT_TRUE(DeflateRepDBMessage(m, row.encoding, buf).IsOK());
      ASSERT_TRUE(buf);
      EXPECT_EQ(row.expectEmpty, buf->GetNumBytes() == 0);
      if (row.encoding == 0x456E6330) EXPECT_EQ(row.expectEmpty ? 0u : m->FlattenedSize(), buf->GetNumBytes());
      else EXPECT_LT(buf->GetNumBytes(), m->FlattenedSize());

      RepDBTransaction t;
      uint32 size = 0; uint64 millis = 0;
      t.SetSeniorOperationResults(0, 0, 0, buf, ConstByteBufferRef(), size, millis, row.encoding);
      MessageRef back = t.GetInflatedDoMessage();
      ASSERT_TRUE(back);
      EXPECT_EQ(row.what, back->what);
      EXPECT_EQ(m->GetNumNames(), back->GetNumNames());
      EXPECT_EQ(m->CalculateChecksum(), back->CalculateChecksum());
   }
   ConstByteBufferRef nullMsgBuf;
   ASSERT_TRUE(DeflateRepDBMessage(ConstMessageRef(), 0x456E6335, nullMsgBuf).IsOK());
   EXPECT_EQ(0u, nullMsgBuf->GetNumBytes());

   // Garbage that does not inflate comes back as a null reference.
   RepDBTransaction bad;
   ByteBufferRef junk = GetByteBufferFromPool(8, reinterpret_cast<const uint8 *>("garbage!"));
   uint32 size = 0; uint64 millis = 0;
   bad.SetSeniorOperationResults(0, 0, 0, junk, junk, size, millis, 0x456E6333);
   EXPECT_FALSE(bad.GetInflatedDoMessage());
   bad._encoding = 0x456E6330;
   EXPECT_FALSE(bad.GetInflatedUndoMessage());
}

TEST(RepDBTransactionTest, SingleItemBatchUnwraps)
{
   MessageRef inner = GetMessageFromPool(42);
   MessageRef batch = GetMessageFromPool(REPDB_COMMAND_BATCH);
   (void) batch->AddMessage("pay", inner);
   EXPECT_EQ(inner.GetObjectPointer(), UnwrapSingleItemBatch(batch).GetObjectPointer());

   (void) batch->AddMessage("pay", inner);
   EXPECT_EQ(batch.GetObjectPointer(), UnwrapSingleItemBatch(batch).GetObjectPointer());

   MessageRef other = GetMessageFromPool(REPDB_COMMAND_BATCH);
   (void) other->AddMessage("pay", inner);
   (void) other->AddInt32("x", 1);
   EXPECT_EQ(other.GetObjectPointer(), UnwrapSingleItemBatch(other).GetObjectPointer());
}
