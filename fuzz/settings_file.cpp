// Feeds arbitrary bytes to the settings-file reader (plain flattened
// messages or zlib codec blocks of them) and, as text, to the release-version
// parser.
//
// Checks: a file that reads back writes out and reads back to an equal
// message, plain and compressed; a parsed version prints and parses back to
// the same packed value.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/settings/SettingsFiles.h"
#include "vexa/util/ReleaseVersion.h"

using namespace tessel;
using namespace vexa;

namespace {

// Compared by their flattened bytes, not operator==, because a field may hold
// a NaN, which equals nothing, not even itself.
bool SameBytes(const Message & a, const ByteBuffer & flat)
{
   if (a.FlattenedSize() != flat.GetNumBytes()) return false;
   ByteBufferRef b = GetByteBufferFromPool(a.FlattenedSize());
   if (b.GetObjectPointer() == nullptr) return true;   // no memory to compare with: nothing learned
   a.Flatten(b->GetBuffer());
   return memcmp(b->GetBuffer(), flat.GetBuffer(), flat.GetNumBytes()) == 0;
}

[[noreturn]] void Fail(const char * what)
{
   fprintf(stderr, "settings_file: %s\n", what);
   abort();
}

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if (size > 1024 * 1024) return 0;

   Message msg;
   if (ReadSettingsBytes(data, (uint32) size, msg).IsOK())
   {
      ByteBufferRef flat = GetByteBufferFromPool(msg.FlattenedSize());
      if (flat.GetObjectPointer() == nullptr) return 0;
      msg.Flatten(flat->GetBuffer());

      Message again;
      if ((ReadSettingsBytes(flat->GetBuffer(), flat->GetNumBytes(), again).IsError())||(!SameBytes(again, *flat))) Fail("a plain copy does not read back");

      ByteBufferRef packed = DeflateByteBuffer(*flat, 9);
      Message unpacked;
      if ((packed.GetObjectPointer())&&((ReadSettingsBytes(packed->GetBuffer(), packed->GetNumBytes(), unpacked).IsError())||(!SameBytes(unpacked, *flat)))) Fail("a compressed copy does not read back");
   }

   const std::string text(reinterpret_cast<const char *>(data), size);
   const uint64 version = ParseKalvexReleaseVersionString(text.c_str());
   char buf[KALVEX_RELEASE_VERSION_STRING_BUFFER_SIZE];
   if (ParseKalvexReleaseVersionString(GetKalvexReleaseVersionString(version, true, buf)) != version) Fail("a version text does not parse back");
   return 0;
}
