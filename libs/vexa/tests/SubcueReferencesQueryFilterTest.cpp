// Finding the subcues that refer to one record: command, mixer-parameter and
// playback-deck subcue data, the alternative ID, the archive, the factory and
// the stamp on reported results.

#include <gtest/gtest.h>

#include "VocabularyTestTranslator.h"
#include "tessel/reflector/StorageReflectSession.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/automation/SubcueReferencesQueryFilter.h"
#include "vexa/db/CommandSubcueData.h"
#include "vexa/db/DBObjectTypeCodes.h"
#include "vexa/db/MixerParameterSubcueData.h"
#include "vexa/db/TapeloftDeckData.h"
#include "vexa/kalvex/KalvexAddressProtocolTranslator.h"

using namespace tessel;
using namespace vexa;

namespace {

const KalvexAddressProtocolTranslator _words;
vexa_test::DefaultTranslatorGuard _translatorGuard(&_words);

MessageRef Archive(const SubcueData & d)
{
   MessageRef m = GetMessageFromPool();
   EXPECT_TRUE(d.SaveToArchive(*m).IsOK());
   return m;
}

// One command entry per item: (active, cue IDs it refers to).
MessageRef Commands(std::initializer_list<std::pair<bool, std::initializer_list<int32> > > entries)
{
   CommandSubcueData d;
   for (const auto & e : entries)
   {
      CommandEntryRef c(new CommandEntry);
      c->_type = "Cue";
      c->_command = "recall";
      c->_enabled = e.first;
      for (int32 id : e.second) (void) c->_references.GetOrPut("cue")->AddTail(id);
      (void) d._entries.AddTail(c);
   }
   return Archive(d);
}

// One mixer entry per item: (enabled, the cue list its set recalls). Stored
// entries are ordered by target; rising wait times keep the order given.
MessageRef Mixer(std::initializer_list<std::pair<bool, int32> > entries)
{
   MixerParameterSubcueData d;
   for (const auto & e : entries)
   {
      MixerParameterAddressesEntryRef m(new MixerParameterAddressesEntry);
      EXPECT_TRUE(m->_addresses.FromString("CueList ID 1", true).IsOK());
      m->_target._value.SetValueInt32(e.second);
      m->_target._hasValue = true;
      m->_target._enabled = e.first;
      m->_target._waitTime = 10 * d._entries.GetNumItems();
      (void) d._entries.AddTail(m);
   }
   return Archive(d);
}

int32 Find(const char * name, int32 id, const MessageRef & data, int32 alt = -1)
{
   return SubcueReferencesQueryFilter::GetSubcueDataMatchIndex(name, id, data, alt);
}

}  // namespace

TEST(SubcueReferencesQueryFilterTest, CommandAndMixerEntries)
{
   const MessageRef cmds = Commands({{true, {5}}, {true, {2, 5}}, {false, {9}}, {true, {}}});
   EXPECT_EQ(Find("cue", 5, cmds), 1);          // two entries refer to it: the later one
   EXPECT_EQ(Find("cue", 2, cmds), 1);
   EXPECT_EQ(Find("cue", 9, cmds), -1);         // inactive entry
   EXPECT_EQ(Find("cue", 9, cmds, 9), -1);
   EXPECT_EQ(Find("cue", 7, cmds), -1);
   EXPECT_EQ(Find("cue", 7, cmds, 2), 1);       // only the alternative ID is referred to
   EXPECT_EQ(Find("cuelist", 5, cmds), -1);     // another kind of record
   EXPECT_EQ(Find("cue", 5, DeflateMessage(cmds, 6, true)), 1);

   const MessageRef mixer = Mixer({{false, 23}, {true, 17}, {true, 17}, {true, 4}});
   EXPECT_EQ(Find("cuelist", 17, mixer), 2);
   EXPECT_EQ(Find("cuelist", 4, mixer), 3);
   EXPECT_EQ(Find("cuelist", 23, mixer), -1);   // disabled entry
   EXPECT_EQ(Find("cuelist", 99, mixer, 4), 3);
   EXPECT_EQ(Find("cuelist", 99, mixer, -1), -1);
   EXPECT_EQ(Find("cue", 17, mixer), -1);
}

TEST(SubcueReferencesQueryFilterTest, PlaybackDeckAndOtherData)
{
   TapeloftDeckData deck;
   TapeloftDeckEntryRef track(new TapeloftDeckEntry);
   track->SetAction(TAPELOFT_ACTION_COMMAND);
   track->SetFileName("recall cue 7");
   (void) deck._entries.Put(3, track);
   const MessageRef d = Archive(deck);
   EXPECT_EQ(Find("cue", 7, d), 3);
   EXPECT_EQ(Find("cue", 8, d), -1);
   EXPECT_EQ(Find("cue", 8, d, 7), 3);

   EXPECT_EQ(Find("cue", 7, GetMessageFromPool(SUBCUE_TYPE_UNUSED)), -1);
   EXPECT_EQ(Find("cue", 7, GetMessageFromPool(77)), -1);
   EXPECT_EQ(Find("cue", 7, MessageRef()), -1);
   MessageRef broken = GetMessageFromPool(SUBCUE_TYPE_COMMANDS);
   ASSERT_TRUE(broken->AddData("_zlib", B_RAW_TYPE, "nonsense", 8).IsOK());
   EXPECT_EQ(Find("cue", 7, broken), -1);
}

TEST(SubcueReferencesQueryFilterTest, ArchiveAndFactory)
{
   struct Case {const char * name; int32 id; bool hasID; bool hasName;};
   for (const Case & c : {Case{"cue", 12, true, true}, Case{"", 0, false, false}, Case{"subcue", -1, true, true}})
   {
      SubcueReferencesQueryFilter f(c.name, c.id);
      Message a;
      ASSERT_TRUE(f.SaveToArchive(a).IsOK());
      EXPECT_EQ(a.what, 0x76736736u);
      EXPECT_EQ((a.GetNumValuesInName("srq_id") > 0), c.hasID) << c.id;
      EXPECT_EQ((a.GetNumValuesInName("srq_type") > 0), c.hasName) << c.name;

      // Rebuilt the way the daemon does: by type code through the factory.
      AutomationQueryFilterFactory factory;
      QueryFilterRef back = factory.CreateQueryFilter(a);
      const SubcueReferencesQueryFilter * r = dynamic_cast<const SubcueReferencesQueryFilter *>(back.GetObjectPointer());
      ASSERT_TRUE(r != nullptr);
      EXPECT_EQ(r->GetReferenceID(), c.id);
      EXPECT_STREQ(r->GetReferenceTypeName().Cstr(), c.name);
   }

   SubcueReferencesQueryFilter f("cue", 3);
   EXPECT_TRUE(f.SetFromArchive(Message(0x71736736)).IsError());   // the other spelling of the code is foreign
   EXPECT_EQ(f.GetReferenceID(), 3);
   EXPECT_STREQ(f.GetReferenceTypeName().Cstr(), "cue");
}

TEST(SubcueReferencesQueryFilterTest, StampsACopyOfTheResult)
{
   // default/subcues/4 (header, already carrying a stale stamp) with its data node "scd".
   DataNodeRef root = StorageReflectSession::GetNewDataNode("", MessageRef());
   DataNodeRef def = StorageReflectSession::GetNewDataNode("default", MessageRef());
   DataNodeRef subcues = StorageReflectSession::GetNewDataNode("subcues", MessageRef());
   MessageRef header = GetMessageFromPool(VEXA_DBOBJECT_TYPE_SUBCUE_HEADER);
   ASSERT_TRUE(header->AddInt32(SUBCUE_REFERENCES_RESULT_KEY_INDEX, 42).IsOK());
   DataNodeRef s4 = StorageReflectSession::GetNewDataNode("4", header);
   DataNodeRef scd = StorageReflectSession::GetNewDataNode("scd", Commands({{true, {1}}, {true, {8}}, {true, {1}}}));
   ASSERT_TRUE(root->PutChild(def).IsOK());
   ASSERT_TRUE(def->PutChild(subcues).IsOK());
   ASSERT_TRUE(subcues->PutChild(s4).IsOK());
   ASSERT_TRUE(s4->PutChild(scd).IsOK());

   SubcueReferencesQueryFilter f("cue", 8);
   ConstRef<Message> result = header;
   ASSERT_TRUE(f.Matches(result, s4.GetObjectPointer()));
   EXPECT_NE(result.GetObjectPointer(), header.GetObjectPointer());
   EXPECT_EQ(result->GetNumValuesInName(SUBCUE_REFERENCES_RESULT_KEY_INDEX), 1u);
   int32 idx = -1;
   EXPECT_TRUE(result->FindInt32(SUBCUE_REFERENCES_RESULT_KEY_INDEX, 0, idx).IsOK());
   EXPECT_EQ(idx, 1);
   EXPECT_TRUE(header->FindInt32(SUBCUE_REFERENCES_RESULT_KEY_INDEX, 0, idx).IsOK());
   EXPECT_EQ(idx, 42);                                            // the stored node is untouched

   SubcueReferencesQueryFilter none("cue", 2);
   result = header;
   EXPECT_FALSE(none.Matches(result, s4.GetObjectPointer()));
   EXPECT_EQ(result.GetObjectPointer(), header.GetObjectPointer());
}
