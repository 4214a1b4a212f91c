#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/util/ByteBuffer.h"
#include "vexa/controlpoints/ControlPointValue.h"
#include "vexa/osc/OSCPacketWriter.h"

using namespace tessel;
using namespace vexa;

namespace {

typedef std::vector<uint8> Bytes;

// A writer over a 2048-byte area (or a smaller one), with the packet as bytes.
class Writer
{
public:
   explicit Writer(int32 size = 2048) : _area(static_cast<size_t>(size) + 16, 0xEE) {OSC_initBuffer(&_buf, size, _area.data());}

   Bytes Packet() const {return Bytes(reinterpret_cast<const uint8 *>(OSC_getPacket(&_buf)), reinterpret_cast<const uint8 *>(OSC_getPacket(&_buf)) + OSC_packetSize(&_buf));}

   OSCbuf _buf;

private:
   std::vector<char> _area;
};

Bytes Text(const char * s, size_t n) {return Bytes(reinterpret_cast<const uint8 *>(s), reinterpret_cast<const uint8 *>(s) + n);}

Bytes Cat(std::initializer_list<Bytes> parts)
{
   Bytes ret;
   for (const Bytes & p : parts) ret.insert(ret.end(), p.begin(), p.end());
   return ret;
}

TEST(OSCPacketWriter, WritesEveryArgumentTypeBigEndianAndPadded)
{
   Writer w;
   ASSERT_EQ(OSC_writeAddressAndTypes(&w._buf, "/abc", ",ifhsbPATs"), 0);
   EXPECT_TRUE(OSC_isBufferDone(&w._buf));   // a one-message packet is ready once it has its address
   EXPECT_EQ(OSC_writeIntArg(&w._buf, -2), 0);
   EXPECT_EQ(OSC_writeFloatArg(&w._buf, 1.0f), 0);
   EXPECT_EQ(OSC_writeInt64Arg(&w._buf, -1), 0);
   EXPECT_EQ(OSC_writeStringArg(&w._buf, "hi"), 0);
   const uint8 blob[5] = {1, 2, 3, 4, 5};
   EXPECT_EQ(OSC_writeBlobArg(&w._buf, 5, blob, 'b'), 0);
   EXPECT_EQ(OSC_writePointArg(&w._buf, Point(1.0f, 2.0f)), 0);
   EXPECT_EQ(OSC_writeAddressArg(&w._buf, ControlPointAddress(1, -1, 0x1234)), 0);
   EXPECT_EQ(OSC_writeStringArg(&w._buf, ""), 0);

   const Bytes expected = Cat({Text("/abc\0\0\0\0", 8), Text(",ifhsbPATs\0\0", 12),
      {0xFF, 0xFF, 0xFF, 0xFE}, {0x3F, 0x80, 0x00, 0x00}, Bytes(8, 0xFF), Text("hi\0\0", 4),
      {0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0},
      {0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00},
      {0x00, 0x01, 0xFF, 0xFF, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      Bytes(4, 0)});
   EXPECT_EQ(w.Packet(), expected);
}

TEST(OSCPacketWriter, PadsAddressesToMultiplesOfFour)
{
   const struct {const char * address; size_t size;} cases[] = {{"/a", 4}, {"/abc", 8}, {"/abcdefg", 12}, {"", 4}};
   for (const auto & c : cases)
   {
      Writer w;
      ASSERT_EQ(OSC_writeAddress(&w._buf, c.address), 0);
      Bytes expected = Text(c.address, strlen(c.address));
      expected.resize(c.size, 0);
      EXPECT_EQ(w.Packet(), expected) << c.address;
      EXPECT_EQ(OSC_effectiveStringLength(c.address), static_cast<int32>(c.size));
   }
}

TEST(OSCPacketWriter, FillsInElementCountsWhenBundlesClose)
{
   Writer w;
   ASSERT_EQ(OSC_openBundle(&w._buf, 1), 0);
   EXPECT_EQ(OSC_writeAddressAndTypes(&w._buf, "/a", ",i"), 0);
   EXPECT_EQ(OSC_writeIntArg(&w._buf, 7), 0);
   EXPECT_EQ(OSC_openBundle(&w._buf, 2), 0);
   EXPECT_EQ(OSC_writeAddress(&w._buf, "/bc"), 0);
   EXPECT_EQ(OSC_writeAddress(&w._buf, "/d"), 0);
   EXPECT_EQ(OSC_closeBundle(&w._buf), 0);
   EXPECT_FALSE(OSC_isBufferDone(&w._buf));
   EXPECT_EQ(OSC_writeAddress(&w._buf, "/e"), 0);
   EXPECT_EQ(OSC_closeBundle(&w._buf), 0);
   EXPECT_TRUE(OSC_isBufferDone(&w._buf));
   EXPECT_EQ(w._buf.state, OSC_STATE_DONE);

   const Bytes header1 = Cat({Text("#bundle\0", 8), {0, 0, 0, 0, 0, 0, 0, 1}});
   const Bytes header2 = Cat({Text("#bundle\0", 8), {0, 0, 0, 0, 0, 0, 0, 2}});
   const Bytes expected = Cat({header1,
      {0, 0, 0, 12}, Text("/a\0\0,i\0\0", 8), {0, 0, 0, 7},
      {0, 0, 0, 32}, header2, {0, 0, 0, 4}, Text("/bc\0", 4), {0, 0, 0, 4}, Text("/d\0\0", 4),
      {0, 0, 0, 4}, Text("/e\0\0", 4)});
   EXPECT_EQ(w.Packet(), expected);
}

TEST(OSCPacketWriter, EmptyBundleIsSixteenBytes)
{
   Writer w;
   ASSERT_EQ(OSC_openBundle(&w._buf, 1), 0);
   ASSERT_EQ(OSC_closeBundle(&w._buf), 0);
   EXPECT_EQ(w.Packet(), Cat({Text("#bundle\0", 8), {0, 0, 0, 0, 0, 0, 0, 1}}));

   ASSERT_EQ(ChangeOutermostTimestamp(&w._buf, 0x0102030405060708ULL), 0);
   EXPECT_EQ(w.Packet(), Cat({Text("#bundle\0", 8), {1, 2, 3, 4, 5, 6, 7, 8}}));

   Writer single;
   ASSERT_EQ(OSC_writeAddress(&single._buf, "/x"), 0);
   EXPECT_EQ(ChangeOutermostTimestamp(&single._buf, 5), OSC_ERR_BUFFER_OVERFLOW);
   EXPECT_STREQ(OSC_errorMessage, "No outermost timestamp to change.");
}

TEST(OSCPacketWriter, NestsThirtyOneBundlesAndRefusesTheThirtySecond)
{
   Writer w;
   for (int i = 0; i < 31; i++) ASSERT_EQ(OSC_openBundle(&w._buf, 1), 0) << i;
   const int32 sizeBefore = OSC_packetSize(&w._buf);
   EXPECT_EQ(OSC_openBundle(&w._buf, 1), OSC_ERR_NESTED_TOO_DEEPLY);
   EXPECT_EQ(OSC_packetSize(&w._buf), sizeBefore);
   EXPECT_EQ(w._buf.nestingDepth, 31);
   EXPECT_EQ(OSC_closeBundle(&w._buf), 0);
   EXPECT_EQ(w._buf.nestingDepth, 30);
   EXPECT_EQ(OSC_closeAllBundles(&w._buf), 0);
   EXPECT_EQ(w._buf.state, OSC_STATE_DONE);
}

// Calls made in the wrong state fail with their own code and text.
TEST(OSCPacketWriter, RefusesCallsOutOfOrder)
{
   Writer single;
   ASSERT_EQ(OSC_writeAddress(&single._buf, "/a"), 0);
   EXPECT_EQ(OSC_writeAddress(&single._buf, "/b"), OSC_ERR_SECOND_ADDRESS);
   EXPECT_EQ(OSC_openBundle(&single._buf, 1), OSC_ERR_BUNDLE_IN_MESSAGE);
   EXPECT_EQ(OSC_closeBundle(&single._buf), OSC_ERR_CLOSE_WITHOUT_BUNDLE);
   EXPECT_EQ(OSC_closeAllBundles(&single._buf), OSC_ERR_CLOSE_ALL_WITHOUT_BUNDLE);
   EXPECT_STREQ(OSC_errorMessage, "Can not close all bundles; no bundle is open!");

   Writer done;
   ASSERT_EQ(OSC_openBundle(&done._buf, 1), 0);
   ASSERT_EQ(OSC_closeBundle(&done._buf), 0);
   EXPECT_EQ(OSC_writeAddress(&done._buf, "/a"), OSC_ERR_ADDRESS_AFTER_DONE);
   EXPECT_EQ(OSC_openBundle(&done._buf, 1), OSC_ERR_BUNDLE_AFTER_DONE);
   EXPECT_EQ(OSC_packetSize(&done._buf), 16);
}

// Arguments used to be written wherever the cursor stood, so an argument
// before any address, or between bundles, corrupted the packet.
TEST(OSCPacketWriter, RefusesArgumentsOutsideAnOpenMessage)
{
   const uint8 byte = 1;
   for (int step = 0; step < 3; step++)
   {
      Writer w;
      if (step >= 1) {ASSERT_EQ(OSC_openBundle(&w._buf, 1), 0);}
      if (step >= 2) {ASSERT_EQ(OSC_closeBundle(&w._buf), 0);}
      const int32 size = OSC_packetSize(&w._buf);
      EXPECT_EQ(OSC_writeIntArg(&w._buf, 1), OSC_ERR_NO_OPEN_MESSAGE) << step;
      EXPECT_EQ(OSC_writeStringArg(&w._buf, "x"), OSC_ERR_NO_OPEN_MESSAGE) << step;
      EXPECT_EQ(OSC_writeBlobArg(&w._buf, 1, &byte, 'b'), OSC_ERR_NO_OPEN_MESSAGE) << step;
      EXPECT_EQ(OSC_writeAddressArg(&w._buf, ControlPointAddress(1)), OSC_ERR_NO_OPEN_MESSAGE) << step;
      EXPECT_EQ(OSC_packetSize(&w._buf), size);
   }
}

// A negative count used to be padded into a huge size and copied.
TEST(OSCPacketWriter, RefusesNegativeBlobCount)
{
   Writer w;
   ASSERT_EQ(OSC_writeAddress(&w._buf, "/a"), 0);
   const uint8 byte = 1;
   EXPECT_EQ(OSC_writeBlobArg(&w._buf, -1, &byte, 'b'), OSC_ERR_BAD_BLOB_SIZE);
   EXPECT_EQ(OSC_writeBlobArg(&w._buf, INT32_MIN, &byte, 'b'), OSC_ERR_BAD_BLOB_SIZE);
   EXPECT_EQ(OSC_packetSize(&w._buf), 4);
}

TEST(OSCPacketWriter, ChecksArgumentsAgainstTypeTags)
{
   Writer skipsZeroLength;
   ASSERT_EQ(OSC_openBundle(&skipsZeroLength._buf, 1), 0);
   ASSERT_EQ(OSC_writeAddressAndTypes(&skipsZeroLength._buf, "/a", ",iT"), 0);
   EXPECT_EQ(OSC_writeIntArg(&skipsZeroLength._buf, 1), 0);
   EXPECT_EQ(OSC_closeBundle(&skipsZeroLength._buf), 0);

   Writer missing;
   ASSERT_EQ(OSC_openBundle(&missing._buf, 1), 0);
   ASSERT_EQ(OSC_writeAddressAndTypes(&missing._buf, "/a", ",ii"), 0);
   EXPECT_EQ(OSC_writeIntArg(&missing._buf, 1), 0);
   const int32 size = OSC_packetSize(&missing._buf);
   EXPECT_EQ(OSC_writeAddress(&missing._buf, "/b"), OSC_ERR_TYPE_TAG_MISMATCH);
   EXPECT_STREQ(OSC_errorMessage, "According to the type tag I expected more arguments.");
   EXPECT_EQ(OSC_closeBundle(&missing._buf), OSC_ERR_TYPE_TAG_MISMATCH);
   EXPECT_EQ(OSC_packetSize(&missing._buf), size);

   Writer wrong;
   ASSERT_EQ(OSC_writeAddressAndTypes(&wrong._buf, "/a", ",Ns"), 0);
   EXPECT_EQ(OSC_writeFloatArg(&wrong._buf, 1.0f), OSC_ERR_TYPE_TAG_MISMATCH);
   EXPECT_STREQ(OSC_errorMessage, "According to the type tag I expected an argument of a different type.");
   EXPECT_EQ(OSC_writeStringArg(&wrong._buf, "ok"), 0);
   EXPECT_EQ(OSC_writeStringArg(&wrong._buf, "extra"), OSC_ERR_TYPE_TAG_MISMATCH);
   EXPECT_STREQ(OSC_errorMessage, "According to the type tag I did not expect any more arguments.");

   // Without type tags nothing is checked; the zero letter asks for the end of the tags.
   Writer blob;
   ASSERT_EQ(OSC_writeAddressAndTypes(&blob._buf, "/a", ",b"), 0);
   EXPECT_EQ(OSC_writeBlobArg(&blob._buf, 0, nullptr, '\0'), OSC_ERR_TYPE_TAG_MISMATCH);
   EXPECT_EQ(OSC_writeBlobArg(&blob._buf, 0, nullptr, 'b'), 0);
   EXPECT_EQ(OSC_writeBlobArg(&blob._buf, 0, nullptr, '\0'), 0);

   Writer floats;
   const float f[3] = {1, 2, 3};
   ASSERT_EQ(OSC_writeAddressAndTypes(&floats._buf, "/a", ",ffi"), 0);
   EXPECT_EQ(OSC_writeFloatArgs(&floats._buf, 3, f), OSC_ERR_TYPE_TAG_MISMATCH);
   EXPECT_EQ(OSC_packetSize(&floats._buf), 12 + 8);   // the first two floats stay written
}

TEST(OSCPacketWriter, EscapesLeadingCommaOfFirstUntypedString)
{
   Writer untyped;
   ASSERT_EQ(OSC_writeAddress(&untyped._buf, "/a"), 0);
   ASSERT_EQ(OSC_writeStringArg(&untyped._buf, ","), 0);
   ASSERT_EQ(OSC_writeStringArg(&untyped._buf, ","), 0);
   EXPECT_EQ(untyped.Packet(), Text("/a\0\0,,\0\0,\0\0\0", 12));

   Writer typed;
   ASSERT_EQ(OSC_writeAddressAndTypes(&typed._buf, "/a", ",s"), 0);
   ASSERT_EQ(OSC_writeStringArg(&typed._buf, ","), 0);
   EXPECT_EQ(typed.Packet(), Text("/a\0\0,s\0\0,\0\0\0", 12));
}

TEST(OSCPacketWriter, RefusesWhatDoesNotFitAndWritesNothing)
{
   Writer exact(8);
   ASSERT_EQ(OSC_writeAddress(&exact._buf, "/a"), 0);
   EXPECT_EQ(OSC_freeSpaceInBuffer(&exact._buf), 4);
   EXPECT_EQ(OSC_writeIntArg(&exact._buf, 1), 0);
   EXPECT_EQ(OSC_freeSpaceInBuffer(&exact._buf), 0);

   Writer tight(7);
   ASSERT_EQ(OSC_writeAddress(&tight._buf, "/a"), 0);
   const struct {const char * what; int32 (*write)(OSCbuf *);} cases[] = {
      {"int",     [](OSCbuf * b) {return OSC_writeIntArg(b, 1);}},
      {"float",   [](OSCbuf * b) {return OSC_writeFloatArg(b, 1.0f);}},
      {"int64",   [](OSCbuf * b) {return OSC_writeInt64Arg(b, 1);}},
      {"string",  [](OSCbuf * b) {return OSC_writeStringArg(b, "abc");}},
      {"blob",    [](OSCbuf * b) {return OSC_writeBlobArg(b, 0, nullptr, 'b');}},
      {"point",   [](OSCbuf * b) {return OSC_writePointArg(b, Point());}},
      {"address", [](OSCbuf * b) {return OSC_writeAddressArg(b, ControlPointAddress());}},
      {"bundle",  [](OSCbuf * b) {return OSC_openBundle(b, 1);}},
   };
   for (const auto & c : cases)
   {
      const int32 ret = c.write(&tight._buf);
      EXPECT_NE(ret, 0) << c.what;
      if (ret == OSC_ERR_BUFFER_OVERFLOW) {EXPECT_STREQ(OSC_errorMessage, "buffer overflow");}
      EXPECT_EQ(OSC_packetSize(&tight._buf), 4) << c.what;
   }

   // A blob count near the top of the int32 range must not wrap around the room check.
   Writer big;
   ASSERT_EQ(OSC_writeAddress(&big._buf, "/a"), 0);
   EXPECT_EQ(OSC_writeBlobArg(&big._buf, INT32_MAX, "", 'b'), OSC_ERR_BUFFER_OVERFLOW);

   Writer nested(35);
   ASSERT_EQ(OSC_openBundle(&nested._buf, 1), 0);
   EXPECT_EQ(OSC_openBundle(&nested._buf, 1), OSC_ERR_BUFFER_OVERFLOW);   // needs 20, has 19
   EXPECT_EQ(nested._buf.nestingDepth, 1);
}

ControlPointValue Val(ValueType t)
{
   ControlPointValue v;
   switch (t)
   {
      case VALUE_TYPE_BOOL:    v.SetValueBool(true);                         break;
      case VALUE_TYPE_FLOAT:   v.SetValueFloat(0.5f);                        break;
      case VALUE_TYPE_INT32:   v.SetValueInt32(3);                           break;
      case VALUE_TYPE_STRING:  v.SetValueString(",x");                       break;
      case VALUE_TYPE_POINT:   v.SetValuePoint(Point(1, 2));                 break;
      case VALUE_TYPE_ADDRESS: v.SetValueAddress(ControlPointAddress(1, 2)); break;
      case VALUE_TYPE_INT64:   v.SetValueInt64(-5);                          break;
      case VALUE_TYPE_BYTES:   v.SetValueBytes(GetByteBufferFromPool(3, reinterpret_cast<const uint8 *>("abc"))); break;
      default: break;
   }
   return v;
}

TEST(OSCPacketWriter, WritesValueListsWithDerivedTypeTags)
{
   Queue<ControlPointValue> values;
   for (ValueType t : {VALUE_TYPE_UNSET, VALUE_TYPE_BOOL, VALUE_TYPE_FLOAT, VALUE_TYPE_INT32, VALUE_TYPE_STRING, VALUE_TYPE_POINT, VALUE_TYPE_INT64, VALUE_TYPE_BYTES}) (void) values.AddTail(Val(t));
   Writer w;
   ASSERT_EQ(OSC_writeAllData(&w._buf, "/v", values), 0);
   const Bytes expected = Cat({Text("/v\0\0,NTfisPhb\0\0\0", 16), {0x3F, 0, 0, 0}, {0, 0, 0, 3}, Text(",x\0\0", 4),
      {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB}, {0, 0, 0, 3, 'a', 'b', 'c', 0}});
   EXPECT_EQ(w.Packet(), expected);

   Queue<ControlPointValue> address;
   (void) address.AddTail(Val(VALUE_TYPE_ADDRESS));
   Writer refused;
   OSC_errorMessage = "before";
   EXPECT_EQ(OSC_writeAllData(&refused._buf, "/v", address), OSC_ERR_TYPE_TAG_MISMATCH);
   EXPECT_STREQ(OSC_errorMessage, "before");
   EXPECT_TRUE(OSC_isBufferEmpty(&refused._buf));

   Writer list;
   ASSERT_EQ(OSC_writeAddress(&list._buf, "/v"), 0);
   ASSERT_EQ(OSC_writeArgsList(&list._buf, address), 0);
   EXPECT_EQ(OSC_packetSize(&list._buf), 4 + 16);
}

TEST(OSCPacketWriter, ZeroLengthTypesAreTFNI)
{
   std::string zeroLength;
   for (int c = 1; c < 128; c++) if (IsZeroLengthOSCArgType(static_cast<char>(c))) zeroLength += static_cast<char>(c);
   EXPECT_EQ(zeroLength, "FINT");
}

} // namespace
