#include <gtest/gtest.h>

#include "ReflectTestSupport.h"

namespace tessel {

// Named types for the type-name cases; the leading namespace is what is cut.
namespace component_test {
class PlainSession : public RecordingSession {};
} // namespace component_test

class Outer
{
public:
   class NestedSession : public RecordingSession {};
};

// Records the type name its constructor sees.
class NameInConstructorBase : public RecordingSession
{
public:
   NameInConstructorBase() : _nameInConstructor(GetTypeName()) {/* empty */}
   std::string _nameInConstructor;
};
class NameInConstructorDerived : public NameInConstructorBase {};

} // namespace tessel

class SessionOutsideAnyNamespace : public tessel::RecordingSession {};

namespace {
class SessionInATopLevelUnnamedNamespace : public tessel::RecordingSession {};
} // namespace

namespace tessel {
namespace {

class SessionInAnUnnamedNamespace : public RecordingSession {};

TEST(ServerComponent, TypeNameDropsOnlyTheLeadingNamespace)
{
   struct Case {AbstractReflectSessionRef session; const char * expected;};
   const Case cases[] = {
      {AbstractReflectSessionRef(new DumbReflectSession), "DumbReflectSession"},
      {AbstractReflectSessionRef(new component_test::PlainSession), "component_test::PlainSession"},
      {AbstractReflectSessionRef(new Outer::NestedSession), "Outer::NestedSession"},
      {AbstractReflectSessionRef(new SessionOutsideAnyNamespace), "SessionOutsideAnyNamespace"},
      {AbstractReflectSessionRef(new SessionInAnUnnamedNamespace), "SessionInAnUnnamedNamespace"},
      {AbstractReflectSessionRef(new SessionInATopLevelUnnamedNamespace), "SessionInATopLevelUnnamedNamespace"},
   };
   for (const Case & c : cases) EXPECT_STREQ(c.session->GetTypeName(), c.expected);

   // A constructor sees the class whose constructor is running.
   Ref<NameInConstructorDerived> d(new NameInConstructorDerived);
   EXPECT_EQ(d->_nameInConstructor, "NameInConstructorBase");
   EXPECT_STREQ(d->GetTypeName(), "NameInConstructorDerived");
}

TEST(ServerComponent, TypeNameIsCachedOnceFullyAttached)
{
   ReflectServer server;
   Ref<DumbReflectSession> s(new DumbReflectSession);
   ASSERT_TRUE(server.AddNewSession(s).IsOK());
   const char * first = s->GetTypeName();
   EXPECT_STREQ(first, "DumbReflectSession");
   EXPECT_EQ(s->GetTypeName(), first);   // the cached text, not a new one
   server.Cleanup();
}

TEST(ServerComponent, AccessorsReadTheOwnersTables)
{
   ReflectServer server;
   Ref<RecordingSession> a(new RecordingSession), b(new RecordingSession);
   EXPECT_EQ(a->GetOwner(), nullptr);
   ASSERT_TRUE(server.AddNewSession(a).IsOK());
   EXPECT_EQ(a->GetOwner(), &server);
   EXPECT_TRUE(a->IsFullyAttachedToServer());

   // Forwarded operations act on the owner.
   ASSERT_TRUE(a->AddNewSession(b).IsOK());
   EXPECT_EQ(a->GetSessions().GetNumItems(), 2u);
   EXPECT_EQ(a->GetSessionsByIDNumber().GetNumItems(), 2u);
   EXPECT_EQ(a->GetSession(b->GetSessionIDNumber()), b);
   EXPECT_EQ(a->GetSession(b->GetSessionIDString()), b);
   EXPECT_FALSE(a->GetSession(b->GetSessionIDNumber() + 1000));
   EXPECT_FALSE(a->GetSession(String("no such session")));

   uint16 port = 0;
   ASSERT_TRUE(a->PutAcceptFactory(0, ReflectSessionFactoryRef(new DumbReflectSessionFactory), TestLoopback(), &port).IsOK());
   EXPECT_EQ(a->GetFactories().GetNumItems(), 1u);
   EXPECT_FALSE(a->GetFactory(port));   // that factory listens on one interface only
   EXPECT_TRUE(a->RemoveAcceptFactory(port, TestLoopback()).IsOK());

   ASSERT_TRUE(a->GetCentralState().AddInt32("shared", 5).IsOK());
   int32 v = 0;
   EXPECT_TRUE(b->GetCentralState().FindInt32("shared", 0, v).IsOK());
   EXPECT_EQ(v, 5);
   EXPECT_EQ(a->GetServerSessionID(), server.GetServerSessionID());
   EXPECT_NE(a->GetServerSessionID(), 0u);
   EXPECT_EQ(a->GetNumAvailableBytes(), 0xFFFFFFFFFFFFFFFFULL);
   EXPECT_EQ(a->GetMaxNumBytes(), 0xFFFFFFFFFFFFFFFFULL);
   EXPECT_EQ(a->GetNumUsedBytes(), 0u);
   server.Cleanup();
}

} // namespace
} // namespace tessel
