#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tessel/message/Message.h"
#include "tessel/util/ArgumentParsing.h"

using namespace tessel;

namespace tessel {
inline void PrintTo(const String & s, std::ostream * os) {*os << '"' << s.Cstr() << '"';}
inline void PrintTo(const status_t & s, std::ostream * os) {*os << s.GetDescription();}
inline void PrintTo(const Message & m, std::ostream * os) {*os << m.ToString().Cstr();}
} // namespace tessel

namespace {

// A compact picture of a Message's fields, in field order: "name:[v1|v2]" for
// string fields, "name:{...}" for message fields, "name:?" for any other type.
String Describe(const Message & msg)
{
   String ret;
   for (MessageFieldNameIterator iter(msg); iter.HasData(); iter++)
   {
      const String & name = iter.GetFieldName();
      uint32 typeCode = 0, count = 0;
      (void) msg.GetInfo(name, &typeCode, &count);
      if (ret.HasChars()) ret += ' ';
      ret += name;
      if (typeCode == B_STRING_TYPE)
      {
         ret += ":[";
         for (uint32 i = 0; i < count; i++)
         {
            String v;
            (void) msg.FindString(name, i, v);
            if (i > 0) ret += '|';
            ret += v;
         }
         ret += ']';
      }
      else if (typeCode == B_MESSAGE_TYPE)
      {
         for (uint32 i = 0; i < count; i++)
         {
            MessageRef sub;
            (void) msg.FindMessage(name, i, sub);
            ret += ":{" + Describe(*sub) + "}";
         }
      }
      else ret += ":?";
   }
   return ret;
}

String Join(const Queue<String> & q)
{
   String ret;
   for (uint32 i = 0; i < q.GetNumItems(); i++) ret += ((i > 0) ? "|" : "") + q[i];
   return ret;
}

} // namespace

TEST(ArgumentParsing, CommandLineWordsBecomeFieldsWithProgramPathFirst)
{
   const char * argv[] = {"/usr/bin/prog", "Name=Bob", "Debug", nullptr, "  spaced = out  "};
   Message args;
   ASSERT_EQ(ParseArgs((int) TARRAYITEMS(argv), argv, args), B_NO_ERROR);
   EXPECT_EQ(Describe(args), "/usr/bin/prog:[] name:[Bob] Debug:[] spaced:[out]");

   Message caseKept;
   ASSERT_EQ(ParseArgs(3, argv, caseKept, true), B_NO_ERROR);
   EXPECT_EQ(Describe(caseKept), "/usr/bin/prog:[] Name:[Bob] Debug:[]");

   Queue<String> words;
   ASSERT_EQ(ParseArgs((int) TARRAYITEMS(argv), argv, words), B_NO_ERROR);
   EXPECT_EQ(Join(words), "/usr/bin/prog|Name=Bob|Debug||spaced = out");
}

TEST(ArgumentParsing, ArgumentLinesParseAsExpected)
{
   struct Case {const char * line; const char * expected;};
   const Case cases[] = {
      {"a=1 a=2 b",                      "a:[1|2] b:[]"},
      {"x = 5 # comment",                "x:[5]"},
      {"x=5",                            "x:[5]"},
      {"x =5",                           "x:[5]"},
      {"x= 5",                           "x:[5]"},
      {"x\t=\t5",                        "x:[5]"},
      {"x =",                            "x:[]"},
      {"x= ",                            "x:[]"},
      {"Key=Value",                      "key:[Value]"},
      {"title=\"hello # world\" n=1",    "title:[hello # world] n:[1]"},
      {"q=\\\"quoted\\\"",               "q:[\"quoted\"]"},
      {"q=\"say \\\"hi\\\" now\"",       "q:[say \"hi\" now]"},
      {"msg=\"unbalanced quote # kept",  "msg:[unbalanced quote # kept]"},
      {"=5 # nothing but a comment",     ""},
      {"",                               ""},
      {"   # only a comment",            ""},
      {"url=http://host/a=b",            "url:[http://host/a=b]"},
      {"v=\"a\tb\" w",                   "v:[a\tb] w:[]"},
   };
   for (const Case & c : cases)
   {
      Message args;
      EXPECT_EQ(ParseArgs(String(c.line), args), B_NO_ERROR) << c.line;
      EXPECT_EQ(Describe(args), c.expected) << "line: " << c.line;
   }
}

TEST(ArgumentParsing, StringArgumentReplacesFieldOfAnotherType)
{
   Message args;
   ASSERT_EQ(args.AddInt32("level", 3), B_NO_ERROR);
   ASSERT_EQ(ParseArg("level=7", args), B_NO_ERROR);
   EXPECT_EQ(Describe(args), "level:[7]");
}

TEST(ArgumentParsing, QueueFormsKeepWordsWhole)
{
   Queue<String> words;
   ASSERT_EQ(ParseArgs(String("a = 1  \"b c\" d=\"e f\" # gone"), words), B_NO_ERROR);
   EXPECT_EQ(Join(words), "a=1|b c|d=e f");

   Queue<String> items;
   const char * raw[] = {"a b", "x\"y", "c\td", "x#y"};
   for (const char * r : raw) ASSERT_NE(items.AddTail(String(r)), nullptr);
   EXPECT_EQ(UnparseArgs(items), "\"a b\" x\\\"y c\td \"x#y\"");  // a tab alone does not cause quoting here
   EXPECT_EQ(UnparseArgs(items, 1, 2), "x\\\"y");
   EXPECT_EQ(UnparseArgs(items, 4), "");
   EXPECT_EQ(UnparseArgs(items, 9, 2), "");
}

TEST(ArgumentParsing, ArgumentFileReadsNestedBlocksAndStopsAtOuterEnd)
{
   const char * text =
      "top=1\n"
      "BEGIN Sub  # the block\r\n"
      "   a=1\n"
      "   b = two words\n"
      "end\n"
      "after=yes\n"
      "end\n"
      "ignored=1\n";

   Message fromText;
   ASSERT_EQ(ParseFile(String(text), fromText), B_NO_ERROR);
   EXPECT_EQ(Describe(fromText), "top:[1] sub:{a:[1] b:[two] words:[]} after:[yes]");

   FILE * f = tmpfile();
   ASSERT_NE(f, nullptr);
   fputs(text, f);
   rewind(f);
   Message fromStream;
   EXPECT_EQ(ParseFile(f, fromStream), B_NO_ERROR);
   fclose(f);
   EXPECT_EQ(fromStream, fromText);

   // Read case-sensitively, upper-case "BEGIN" is no block keyword but an argument.
   Message caseKept;
   ASSERT_EQ(ParseFile(String(text), caseKept, true), B_NO_ERROR);
   EXPECT_EQ(Describe(caseKept), "top:[1] BEGIN:[] Sub:[] a:[1] b:[two] words:[]");

   Queue<String> lines;
   ASSERT_EQ(ParseFile(String("begin x\nend\nq = 1\n"), lines), B_NO_ERROR);
   EXPECT_EQ(Join(lines), "begin|x|end|q=1");
}

TEST(ArgumentParsing, ArgumentFileFailures)
{
   Message args;
   Queue<String> words;
   EXPECT_EQ(ParseFile(String(), args), B_BAD_ARGUMENT);
   EXPECT_EQ(ParseFile(String(), words), B_BAD_ARGUMENT);
   EXPECT_EQ(ParseFile((FILE *) nullptr, args), B_BAD_ARGUMENT);
   EXPECT_EQ(UnparseFile(args, (FILE *) nullptr), B_BAD_ARGUMENT);
}

// A stream is read to at most the size limit: a file at the limit is taken,
// one byte over is refused, and a path that never ends (a device; a stream of
// zero bytes once went uncounted) stops at the limit instead of running on.
TEST(ArgumentParsing, ArgumentFileStreamIsCappedAtTheLimit)
{
   EXPECT_EQ(GetMaxArgumentFileSize(), static_cast<uint32>(DEFAULT_MAX_ARGUMENT_FILE_SIZE));

   const std::string text = "a=1\nbegin blk\n   b=2\nend\nc=3\n";
   FILE * f = tmpfile();
   ASSERT_NE(f, nullptr);
   ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());

   struct Case {uint32 limit; status_t expected;};
   for (const Case & c : {Case{static_cast<uint32>(text.size()), B_NO_ERROR}, Case{static_cast<uint32>(text.size() - 1), B_BAD_DATA}})
   {
      SCOPED_TRACE(c.limit);
      SetMaxArgumentFileSize(c.limit);
      Message args;
      rewind(f);
      EXPECT_EQ(ParseFile(f, args), c.expected);
      EXPECT_EQ(args.GetMessageField("c", B_ANY_TYPE) != nullptr, c.expected.IsOK());
      Queue<String> words;
      rewind(f);
      EXPECT_EQ(ParseFile(f, words), c.expected);
   }
   fclose(f);

   SetMaxArgumentFileSize(64 * 1024);
   for (const char * device : {"/dev/zero", "/dev/urandom"})
   {
      SCOPED_TRACE(device);
      FILE * d = fopen(device, "r");
      ASSERT_NE(d, nullptr);
      Message args;
      EXPECT_EQ(ParseFile(d, args), B_BAD_DATA);
      fclose(d);
   }
   SetMaxArgumentFileSize(DEFAULT_MAX_ARGUMENT_FILE_SIZE);
}

// Deeply nested input must exhaust the stack neither while it is read nor
// when the result is freed. 5000 nested blocks were once read without
// recursion, but freeing the resulting Message tree recursed once per level
// and overflowed the stack; blocks past the nesting limit are now refused.
TEST(ArgumentParsing, DeeplyNestedBlocksDoNotOverflowTheStack)
{
   String tooDeep;
   for (int i = 0; i < 5000; i++) tooDeep += "begin b\n";
   tooDeep += "x=1\n";
   Message refused;
   EXPECT_EQ(ParseFile(tooDeep, refused), B_BAD_DATA);

   String text;
   for (uint32 i = 0; i < MAX_MESSAGE_NESTING_DEPTH; i++) text += "begin b\n";
   text += "x=1\n";
   Message args;
   ASSERT_EQ(ParseFile(text, args), B_NO_ERROR);

   const Message * m = &args;
   uint32 depth = 0;
   MessageRef sub;
   while (m->FindMessage("b", 0, sub).IsOK()) {m = sub.GetObjectPointer(); depth++;}
   EXPECT_EQ(depth, MAX_MESSAGE_NESTING_DEPTH);
   EXPECT_EQ(Describe(*m), "x:[1]");
}

TEST(ArgumentParsing, ArgumentFileTextHasQuotedValuesAndIndentedBlocks)
{
   Message args;
   ASSERT_EQ(args.AddString("name", "Bob Smith"), B_NO_ERROR);
   ASSERT_EQ(args.AddString("flag", ""), B_NO_ERROR);
   ASSERT_EQ(args.AddInt32("skipped", 1), B_NO_ERROR);
   MessageRef sub = GetMessageFromPool();
   ASSERT_TRUE(sub);
   ASSERT_EQ(sub->AddString("x", "1"), B_NO_ERROR);
   ASSERT_EQ(args.AddMessage("sub", sub), B_NO_ERROR);

   EXPECT_EQ(UnparseFile(args), "name=\"Bob Smith\"\nflag\nbegin sub\n   x=1\nend\n");
   EXPECT_EQ(UnparseArgs(args), "name=\"Bob Smith\" flag");
}

// Round trips used to lose data three ways: values holding "#" were written
// unquoted, so reading them back cut them at the "#" as if a comment began; a
// quoted tab still split the value into two words; and a field named "end" or
// "begin" with an empty value was written as a bare keyword line, which ended
// the read (or opened a block) and lost every field after it.
TEST(ArgumentParsing, WrittenArgumentsReadBackToTheSameFields)
{
   Message args;
   const char * pairs[][2] = {
      {"plain", "value"}, {"spaced", "a b\tc"}, {"quotes", "say \"hi\""}, {"hash", "C#"},
      {"empty", ""}, {"eq", "=lead"}, {"end", ""}, {"begin", ""}, {"mixed", "Case Kept"},
      {"plain", "second item"}, {"last", "1"},
   };
   for (auto & p : pairs) ASSERT_EQ(args.AddString(p[0], p[1]), B_NO_ERROR);
   MessageRef inner = GetMessageFromPool();
   ASSERT_TRUE(inner);
   ASSERT_EQ(inner->AddString("deep", "x # y"), B_NO_ERROR);
   MessageRef sub = GetMessageFromPool();
   ASSERT_TRUE(sub);
   ASSERT_EQ(sub->AddMessage("inner", inner), B_NO_ERROR);
   ASSERT_EQ(sub->AddString("s", "t"), B_NO_ERROR);
   ASSERT_EQ(args.AddMessage("sub", sub), B_NO_ERROR);
   ASSERT_EQ(args.AddMessage("sub", sub), B_NO_ERROR);

   Message fromFile;
   ASSERT_EQ(ParseFile(UnparseFile(args), fromFile), B_NO_ERROR);
   EXPECT_EQ(Describe(fromFile), Describe(args));
   EXPECT_EQ(fromFile, args);

   FILE * f = tmpfile();
   ASSERT_NE(f, nullptr);
   ASSERT_EQ(UnparseFile(args, f), B_NO_ERROR);
   rewind(f);
   Message fromStream;
   EXPECT_EQ(ParseFile(f, fromStream), B_NO_ERROR);
   fclose(f);
   EXPECT_EQ(fromStream, args);

   Message fromLine;
   ASSERT_EQ(ParseArgs(UnparseArgs(args), fromLine), B_NO_ERROR);
   (void) args.RemoveName("sub");
   EXPECT_EQ(Describe(fromLine), Describe(args));
}

TEST(ArgumentParsing, ConnectArgumentsGiveHostAndPort)
{
   struct Case {const char * text; bool portRequired; status_t status; const char * host; uint16 port;};
   const uint16 before = 1234;
   const Case cases[] = {
      {"[fe80::1%en0]:2960", false, B_NO_ERROR,     "fe80::1%en0", 2960},
      {"[fe80::1]",          false, B_NO_ERROR,     "fe80::1",     before},
      {"[fe80::1]",          true,  B_BAD_ARGUMENT, "fe80::1",     before},
      {"[fe80::1]x",         true,  B_BAD_ARGUMENT, "fe80::1",     before},
      {"myhost",             false, B_NO_ERROR,     "myhost",      before},
      {"myhost",             true,  B_BAD_ARGUMENT, "myhost",      before},
      {"fe80::1",            false, B_NO_ERROR,     "fe80::1",     before},
      {"myhost_port_2960",   true,  B_NO_ERROR,     "myhost",      2960},
      {"my_port_a_port_0",   true,  B_NO_ERROR,     "my_port_a",   0},
      {"myhost_port_x",      true,  B_BAD_ARGUMENT, "myhost",      before},
      {"myhost:0",           true,  B_NO_ERROR,     "myhost",      before},
      {"myhost:80",          true,  B_NO_ERROR,     "myhost",      80},
      {"myhost:70000",       true,  B_NO_ERROR,     "myhost",      70000 & 0xFFFF},
      {"myhost:abc",         false, B_NO_ERROR,     "myhost",      before},
      {"myhost:abc",         true,  B_BAD_ARGUMENT, "myhost",      before},
      {"10.0.0.1:",          true,  B_BAD_ARGUMENT, "10.0.0.1",    before},
      {"",                   false, B_NO_ERROR,     "",            before},
   };
   for (const Case & c : cases)
   {
      String host("stale");
      uint16 port = before;
      EXPECT_EQ(ParseConnectArg(String(c.text), host, port, c.portRequired), c.status) << c.text;
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
   }
}

TEST(ArgumentParsing, ConnectAndPortArgumentsFromMessage)
{
   Message args;
   ASSERT_EQ(ParseArgs(String("server=host:99 server=other port=8080 port=0 port=65536"), args), B_NO_ERROR);

   String host;
   uint16 port = 1;
   EXPECT_EQ(ParseConnectArg(args, "server", host, port, true, 0), B_NO_ERROR);
   EXPECT_EQ(host, "host");
   EXPECT_EQ(port, 99);
   EXPECT_EQ(ParseConnectArg(args, "server", host, port, true, 1), B_BAD_ARGUMENT);
   EXPECT_EQ(host, "other");
   EXPECT_EQ(ParseConnectArg(args, "missing", host, port), B_DATA_NOT_FOUND);

   EXPECT_EQ(ParsePortArg(args, "port", port, 0), B_NO_ERROR);
   EXPECT_EQ(port, 8080);
   EXPECT_EQ(ParsePortArg(args, "port", port, 1), B_BAD_ARGUMENT);
   EXPECT_EQ(ParsePortArg(args, "port", port, 2), B_BAD_ARGUMENT);  // low 16 bits are 0
   EXPECT_EQ(port, 8080);
   EXPECT_EQ(ParsePortArg(args, "port", port, 3), B_DATA_NOT_FOUND);
}
