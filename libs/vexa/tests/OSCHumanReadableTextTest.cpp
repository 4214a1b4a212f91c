#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vexa/osc/OSCByteOrder.h"
#include "vexa/osc/OSCHumanReadableText.h"
#include "vexa/osc/OSCPacketWriter.h"

using namespace tessel;
using namespace vexa;

namespace {

const std::string ERR = "(Error Parsing OSC Data)";

std::vector<uint8> Write(const std::function<void (OSCbuf *)> & write)
{
   std::vector<char> area(2048);
   OSCbuf b;
   OSC_initBuffer(&b, static_cast<int32>(area.size()), area.data());
   write(&b);
   return std::vector<uint8>(area.data(), area.data() + OSC_packetSize(&b));
}

std::string List(const std::vector<uint8> & p, uint32 indent = 0) {return GetHumanReadableTextForOSCMessage(p.data(), static_cast<uint32>(p.size()), indent).Cstr();}

std::vector<uint8> Raw(const std::string & s) {return std::vector<uint8>(s.begin(), s.end());}

TEST(OSCHumanReadableText, ListsMessageHeadAndArguments)
{
   EXPECT_EQ(List({}), "");
   EXPECT_EQ(List(Write([](OSCbuf * b) {(void) OSC_writeAddressAndTypes(b, "/go", ",");}), 2), "  Method   = [/go]\n  Argtypes = [,]\n");

   const uint8 blob[3] = {1, 2, 171};
   EXPECT_EQ(List(Write([&](OSCbuf * b) {
      (void) OSC_writeAddressAndTypes(b, "/x", ",isibTFNIhPf");
      (void) OSC_writeIntArg(b, 255);
      (void) OSC_writeStringArg(b, "hi");
      (void) OSC_writeIntArg(b, -1);
      (void) OSC_writeBlobArg(b, 3, blob, 'b');
      (void) OSC_writeInt64Arg(b, -5);
      (void) OSC_writePointArg(b, Point(1.5f, -2.0f));
      (void) OSC_writeFloatArg(b, 0.25f);
   })),
      "Method   = [/x]\n"
      "Argtypes = [,isibTFNIhPf]\n"
      "  Arg #0: Int32 = 255 (0xff)\n"
      "  Arg #1: String = [hi]\n"
      "  Arg #2: Int32 = -1 (0xffffffff)\n"
      "  Arg #3: Blob = (01 02 ab)\n"
      "  Arg #4: Boolean = True\n"
      "  Arg #5: Boolean = False\n"
      "  Arg #6: Nil Argument\n"
      "  Arg #7: Infinitum Arguments\n"
      "  Arg #8: Int64 = -5\n"
      "  Arg #9: Point = (1.500000,-2.000000)\n"
      "  Arg #10: Float = 0.250000\n");

   // Types the writer does not produce: char, colour, MIDI, time tag.
   EXPECT_EQ(List(Raw(std::string("/x\0\0,crmt\0\0\0", 12) + std::string("\0\0\0\7" "\1\2\3\4" "\5\6\7\10" "\0\0\0\0\0\0\0\11", 20))),
      "Method   = [/x]\nArgtypes = [,crmt]\n"
      "  Arg #0: Char = 7 (?)\n"
      "  Arg #1: Color = R1 G2 B3 A4\n"
      "  Arg #2: MIDI = PortID:5 Status:6 Data1:7 Data2:8\n"
      "  Arg #3: OSCTimeTag = 9\n");
}

TEST(OSCHumanReadableText, MalformedPacketsListAsTheErrorText)
{
   const std::vector<uint8> threeBytesLeft = Raw(std::string("/x\0\0,i\0\0\0\0\1", 11));
   EXPECT_EQ(List(Raw(std::string("/x\0\0ii\0\0", 8))), ERR);                    // no leading comma
   EXPECT_EQ(List(Raw(std::string("/x\0\0", 4))), ERR);                          // no type tags
   EXPECT_EQ(List(Raw(std::string("/xyz", 4))), ERR);                            // no zero byte
   EXPECT_EQ(List(threeBytesLeft), ERR);
   EXPECT_EQ(List(Raw(std::string("/x\0\0,b\0\0\0\0\0\5abcde", 17))), ERR);     // padding missing
   EXPECT_EQ(List(Raw(std::string("/x\0\0,s\0\0abcd", 12))), ERR);

   // Nested in a bundle, only that element shows the error text.
   std::vector<uint8> bundle = Raw(std::string("#bundle\0\0\0\0\0\0\0\0\1", 16));
   const std::vector<uint8> good = Write([](OSCbuf * b) {(void) OSC_writeAddressAndTypes(b, "/a", ",");});
   for (const std::vector<uint8> * e : {&threeBytesLeft, &good})
   {
      uint8 count[4];
      WriteOSCUint32(count, static_cast<uint32>(e->size()));
      bundle.insert(bundle.end(), count, count + 4);
      bundle.insert(bundle.end(), e->begin(), e->end());
   }
   EXPECT_EQ(List(bundle), "Begin OSC Bundle\n" + ERR + "   Method   = [/a]\n   Argtypes = [,]\n");

   // An element count running past the end spoils the whole bundle.
   bundle[16 + 3] = 200;
   EXPECT_EQ(List(bundle), ERR);
}

TEST(OSCHumanReadableText, IndentsBundleElementsAndStopsAtUnknownTypes)
{
   EXPECT_EQ(List(Write([](OSCbuf * b) {
      (void) OSC_openBundle(b, 1);
      (void) OSC_writeAddressAndTypes(b, "/a", ",i");
      (void) OSC_writeIntArg(b, 1);
      (void) OSC_writeAddressAndTypes(b, "/b", ",");
      (void) OSC_closeBundle(b);
   }), 1),
      " Begin OSC Bundle\n"
      "    Method   = [/a]\n"
      "    Argtypes = [,i]\n"
      "      Arg #0: Int32 = 1 (0x1)\n"
      "    Method   = [/b]\n"
      "    Argtypes = [,]\n");

   EXPECT_EQ(List(Raw(std::string("/x\0\0,Si\0\0\0\0\0", 12))), "Method   = [/x]\nArgtypes = [,Si]\n  Arg #0: Error, unknown argument type [S]!\n");
}

TEST(OSCHumanReadableText, ListsNestedValueListsAndBoundsTheirDepth)
{
   std::vector<uint8> inner = Write([](OSCbuf * b) {(void) OSC_writeAddressAndTypes(b, "/v", ",f"); (void) OSC_writeFloatArg(b, 1.0f);});
   std::vector<uint8> outer = Raw(std::string("/x\0\0,V\0\0", 8));
   uint8 count[4];
   WriteOSCUint32(count, static_cast<uint32>(inner.size()));
   outer.insert(outer.end(), count, count + 4);
   outer.insert(outer.end(), inner.begin(), inner.end());
   EXPECT_EQ(List(outer), "Method   = [/x]\nArgtypes = [,V]\n  Arg #0: VList =\n   Method   = [/v]\n   Argtypes = [,f]\n     Arg #0: Float = 1.000000\n");

   // Bundles nested far deeper than the limit list as the error text instead of exhausting the stack.
   std::vector<uint8> deep = Write([](OSCbuf * b) {(void) OSC_writeAddressAndTypes(b, "/a", ",");});
   for (uint32 i = 0; i < OSC_MAX_LISTING_DEPTH + 1; i++)
   {
      std::vector<uint8> wrapper = Raw(std::string("#bundle\0\0\0\0\0\0\0\0\1", 16));
      WriteOSCUint32(count, static_cast<uint32>(deep.size()));
      wrapper.insert(wrapper.end(), count, count + 4);
      wrapper.insert(wrapper.end(), deep.begin(), deep.end());
      deep.swap(wrapper);
   }
   EXPECT_NE(List(deep).find(ERR), std::string::npos);
}

TEST(SystemStatusIndicatorText, OneLinePerReportedFieldWithSeverity)
{
   Message status;
   MessageRef frame(GetMessageFromPool());
   ASSERT_TRUE(frame->AddString("state", "running").IsOK());
   ASSERT_TRUE(frame->AddString("packet_status", "255").IsOK());
   ASSERT_TRUE(frame->AddInt32("sev", 3).IsOK());
   ASSERT_TRUE(status.AddMessage("Frame1", frame).IsOK());
   MessageRef plain(GetMessageFromPool());
   ASSERT_TRUE(plain->AddString("fan_speed", "fast").IsOK());
   ASSERT_TRUE(plain->AddInt32("count", 3).IsOK());       // not a string: not listed
   ASSERT_TRUE(status.AddMessage("Io2", plain).IsOK());
   MessageRef worse(GetMessageFromPool());
   ASSERT_TRUE(worse->AddString("state", "failed").IsOK());
   ASSERT_TRUE(worse->AddInt32("sev", 2).IsOK());
   ASSERT_TRUE(status.AddMessage("Io2", worse).IsOK());
   ASSERT_TRUE(status.AddString("note", "not a report").IsOK());

   int worst = 7;
   EXPECT_STREQ(GenerateSystemStatusIndicatorText(status, &worst).Cstr(),
      "(warnings) Frame1: State is running\n"
      "(warnings) Frame1: 0xff\n"
      "(info) Io2: Fan_Speed is fast\n"
      "(errors) Io2: State is failed");
   EXPECT_EQ(worst, 2);

   int unchanged = 1;
   (void) GenerateSystemStatusIndicatorText(status, &unchanged);
   EXPECT_EQ(unchanged, 1);
   EXPECT_STREQ(GenerateSystemStatusIndicatorText(Message()).Cstr(), "");
}

} // namespace
