#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tessel/syslog/LogCallback.h"
#include "vexa/osc/OSCAddressSpace.h"
#include "vexa/osc/OSCPacketBuffer.h"
#include "vexa/tests/LogCapture.h"

using namespace tessel;
using namespace vexa;

namespace {

std::vector<std::string> _called;

// The context of every test method is its own name.
void RecordName(OSCGenericFunction, void * context, int32, const void *, const OSCClientKey &, const String &)
{
   _called.push_back(static_cast<const OSCMethod *>(context)->GetName().Cstr());
}

class AddressSpace : public testing::Test
{
protected:
   void Add(OSCContainer & c, const char * name)
   {
      OSCMethodRef m(new OSCMethod(RecordName, nullptr, name, ""));
      m->SetContext(m.GetObjectPointer());
      ASSERT_TRUE(c.AddMethod(m).IsOK());
   }

   // The names the callbacks of (address) report, in calling order.
   std::vector<std::string> Dispatch(const char * address)
   {
      _called.clear();
      for (OSCCallbackListRef n = _root.DispatchMessage(address); n; n = n->_next) n->_callback(reinterpret_cast<OSCGenericFunction>(n->_callback), n->_context, 0, nullptr, OSCClientKey(), String());
      return _called;
   }

   OSCContainer _root;
};

TEST_F(AddressSpace, LiteralAddressFindsOneMethod)
{
   for (const char * n : {"go", "stop"}) Add(_root, n);
   EXPECT_EQ(Dispatch("/go"), std::vector<std::string>{"go"});
   EXPECT_TRUE(Dispatch("/gone").empty());

   vexa_test::LogCapture log;
   EXPECT_TRUE(Dispatch("go").empty());
   ASSERT_EQ(log._lines.size(), 1u);
   EXPECT_EQ(log._lines[0], "Invalid address: \"go\" does not begin with /");
}

TEST_F(AddressSpace, WildcardRunsMatchesInReverseOrderOfAddition)
{
   for (const char * n : {"a", "b", "c"}) Add(_root, n);
   EXPECT_EQ(Dispatch("/*"), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(AddressSpace, MatchesTheOSCPatternSyntax)
{
   const char * names[] = {"go", "g", "so", "!o", "stop", "step", "gostop", "xgo", "ygo", "m", "a", "-", "[", "*"};
   for (const char * n : names) Add(_root, n);

   const struct {const char * address; std::set<std::string> expected;} cases[] = {
      {"/g?",        {"go"}},
      {"/st*",       {"stop", "step"}},
      {"/*p",        {"stop", "step", "gostop"}},
      {"/*o*p",      {"stop", "gostop"}},
      {"/[gs]o",     {"go", "so"}},
      {"/[!g]o",     {"so", "!o"}},
      {"/[a-z]",     {"g", "m", "a"}},
      {"/[a-]",      {"a", "-"}},
      {"/{go,stop}", {"go", "stop"}},
      {"/{x,y}go",   {"xgo", "ygo"}},
      {"/{go,}stop", {"gostop", "stop"}},
      {"/\\*",       {"*"}},
      {"/?",         {"g", "m", "a", "-", "[", "*"}},
   };
   for (const auto & c : cases)
   {
      const std::vector<std::string> got = Dispatch(c.address);
      EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), c.expected) << c.address;
      EXPECT_EQ(got.size(), c.expected.size()) << c.address;
   }
}

TEST_F(AddressSpace, MalformedPatternsWarnAndMatchNothing)
{
   for (const char * n : {"ab", "go", "x"}) Add(_root, n);
   const struct {const char * address; const char * warning; size_t count;} cases[] = {
      {"/[ab", "Unterminated [ in pattern \".../[ab/...\"", 3},
      {"/{ab", "Unterminated { in pattern \".../{ab/...\"", 3},
      {"/]x",  "Spurious ] in pattern \".../]x/...\"", 3},
   };
   for (const auto & c : cases)
   {
      vexa_test::LogCapture log;
      EXPECT_TRUE(Dispatch(c.address).empty()) << c.address;
      EXPECT_EQ(log._lines, std::vector<std::string>(c.count, c.warning)) << c.address;
   }
   EXPECT_FALSE(OSCPatternMatch("ab\\", "ab"));
   EXPECT_TRUE(OSCPatternMatch(nullptr, ""));
   EXPECT_FALSE(OSCPatternMatch(nullptr, "a"));
}

// A pattern of many stars against a long name used to be tried at every
// combination of positions: with 12 stars and 60 letters that is more than
// 10^11 steps for one method of one packet. The step budget stops it.
TEST_F(AddressSpace, CostlyPatternsAreCutShort)
{
   const std::string longName(60, 'a');
   Add(_root, longName.c_str());
   Add(_root, "ab");
   EXPECT_FALSE(OSCPatternMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", longName.c_str()));
   EXPECT_TRUE(Dispatch("/*a*a*a*a*a*a*a*a*a*a*a*a*b").empty());
   EXPECT_TRUE(OSCPatternMatch("*a*b", "ab"));

   // Overlong patterns match nothing, even when they would.
   const std::string longPattern(OSC_MAX_PATTERN_LENGTH + 1, '?');
   const std::string sameLength(OSC_MAX_PATTERN_LENGTH + 1, 'x');
   EXPECT_FALSE(OSCPatternMatch(longPattern.c_str(), sameLength.c_str()));
   EXPECT_TRUE(OSCPatternMatch(longPattern.c_str() + 1, sameLength.c_str() + 1));
}

TEST(OSCContainer, WritesAddressStringsThatFit)
{
   OSCContainer root;
   OSCContainer child(&root, "a", "");
   char buf[8];
   EXPECT_TRUE(root.GetAddressString(buf, 2));
   EXPECT_STREQ(buf, "/");
   EXPECT_FALSE(root.GetAddressString(buf, 1));

   vexa_test::LogCapture log;
   memset(buf, 'x', sizeof(buf));
   EXPECT_FALSE(child.GetAddressString(buf, 3));
   EXPECT_STREQ(buf, "");
   EXPECT_EQ(log._lines, std::vector<std::string>{"Address string too long (room for 3 chars; need 4)"});
   EXPECT_TRUE(child.GetAddressString(buf, 4));
   EXPECT_STREQ(buf, "/a/");
}

TEST(OSCContainer, ChangesOnlyMatchingContextsThroughTheTree)
{
   int oldContext, newContext, other;
   OSCContainerRef root(new OSCContainer);
   OSCContainerRef child(new OSCContainer(root.GetObjectPointer(), "sub", ""));
   ASSERT_TRUE(root->GetChildren().Put("sub", child).IsOK());
   ASSERT_TRUE(root->AddMethod(OSCMethodRef(new OSCMethod(RecordName, &oldContext, "a", ""))).IsOK());
   ASSERT_TRUE(root->AddMethod(OSCMethodRef(new OSCMethod(RecordName, &other, "b", ""))).IsOK());
   ASSERT_TRUE(child->AddMethod(OSCMethodRef(new OSCMethod(RecordName, &oldContext, "c", ""))).IsOK());

   root->RecursiveChangeMethodContexts(&oldContext, &newContext);
   EXPECT_EQ((*root->GetMethods().Get("a"))->GetContext(), &newContext);
   EXPECT_EQ((*root->GetMethods().Get("b"))->GetContext(), &other);
   EXPECT_EQ((*child->GetMethods().Get("c"))->GetContext(), &newContext);
   EXPECT_TRUE(root->RemoveMethod("a").IsOK());
   EXPECT_TRUE(root->RemoveMethod("a").IsError());
}

} // namespace
