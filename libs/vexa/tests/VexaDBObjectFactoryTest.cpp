#include <gtest/gtest.h>

#include <memory>

#include "tessel/tests/ReflectTestSupport.h"
#include "tessel/util/ByteBuffer.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/VexaDBObjectFactory.h"
#include "vexa/db/VexaStub.h"
#include "vexa/db/config/KalvexConfig.h"
#include "DBObjectTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

TEST(VexaDBObjectFactoryTest, EveryRecordClassRestoresFromItsArchive)
{
   for (const DBObjectSample & s : GetDBObjectSamples())
   {
      std::unique_ptr<VexaDBObject> filled(s.makeFilled());
      MessageRef archive = GetMessageFromPool(0);
      ASSERT_TRUE(filled->SaveToArchive(*archive).IsOK()) << s.className;

      const VexaDBObjectRef plain = InstantiateDBObject(*archive);
      ASSERT_TRUE(plain.GetObjectPointer()) << s.className;
      EXPECT_STREQ(plain.GetObjectPointer()->GetClassName(), s.className);
      EXPECT_TRUE(plain.GetObjectPointer()->IsEqualTo(*filled)) << s.className;
      EXPECT_EQ(plain.GetObjectPointer()->GetReferenceCount(), 1u);

      const VexaDBObjectRef fromRef = InstantiateDBObject(archive);
      ASSERT_TRUE(fromRef.GetObjectPointer()) << s.className;
      EXPECT_TRUE(fromRef.GetObjectPointer()->IsEqualTo(*filled)) << s.className;

      // A default record straight from the code.
      const VexaDBObjectRef byCode = InstantiateDBObject(s.typeCode);
      ASSERT_TRUE(byCode.GetObjectPointer()) << s.className;
      EXPECT_EQ(byCode.GetObjectPointer()->GetTypeCode(), s.typeCode);
   }
}

TEST(VexaDBObjectFactoryTest, CodesOutsideTheTableGiveNothingQuietly)
{
   LogCapture log;
   for (uint32 code : {0x64626F6Eu, 0x64626F75u, 0x64626F76u, 0x64626F61u, 0x64626F85u, 0u, 0x6E6F726Du})
   {
      EXPECT_FALSE(InstantiateDBObject(code).GetObjectPointer()) << code;
      EXPECT_FALSE(InstantiateDBObject(Message(code)).GetObjectPointer()) << code;
   }
   EXPECT_FALSE(InstantiateDBObject(MessageRef()).GetObjectPointer());
   EXPECT_EQ(log.Count(""), 0u);

   // The whole-system configuration and the placeholder record are in the table too.
   const VexaDBObjectRef config = InstantiateDBObject(Message(VEXA_DBOBJECT_TYPE_KALVEX_CONFIG));
   EXPECT_NE(dynamic_cast<const KalvexConfig *>(config.GetObjectPointer()), nullptr);
   EXPECT_NE(dynamic_cast<const VexaStub *>(InstantiateDBObject(VEXA_DBOBJECT_TYPE_STUB).GetObjectPointer()), nullptr);
}

TEST(VexaDBObjectFactoryTest, DeflatedArchivesAreInflatedFirst)
{
   VexaCue cue;
   cue.SetName(std::string(2000, 'c').c_str());  // compresses well
   cue.SetFlags(6);
   MessageRef archive = GetMessageFromPool(0);
   ASSERT_TRUE(cue.SaveToArchive(*archive).IsOK());
   const MessageRef deflated = DeflateMessage(archive, 6, true);
   ASSERT_GT(deflated.GetObjectPointer()->GetNumValuesInName("_zlib"), 0u);

   for (const VexaDBObjectRef & r : {InstantiateDBObject(*deflated), InstantiateDBObject(deflated)})
   {
      ASSERT_TRUE(r.GetObjectPointer());
      EXPECT_TRUE(r.GetObjectPointer()->IsEqualTo(cue));
   }

   // A carrier whose bytes do not expand.
   Message broken(VEXA_DBOBJECT_TYPE_CUE);
   ASSERT_TRUE(broken.AddFlat("_zlib", ByteBufferRef(new ByteBuffer(4))).IsOK());
   EXPECT_FALSE(InstantiateDBObject(broken).GetObjectPointer());

}
