// Feeds arbitrary bytes to TemplatedUnflatten() against a few fixed templates.
// The first input byte picks the template, the rest is the templated form.
// Besides crashes, sanitizer reports and leaks, it checks that whatever comes
// back the Message stays usable, and that a decoded Message has exactly the
// template's shape and survives a round trip: written against the template it
// takes exactly TemplatedFlattenedSize() bytes, which decode again and write
// back to the very same bytes. The decoded Message is also written against
// every other template (missing fields, other types, fewer and more items)
// and must round-trip there too.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tessel/message/Message.h"
#include "tessel/util/ByteBuffer.h"

using namespace tessel;

namespace {

void Check(bool cond, const char * what)
{
   if (!cond)
   {
      fprintf(stderr, "invariant failed: %s\n", what);
      abort();
   }
}

Ref<FlatCountable> Buffer(const char * bytes)
{
   return Ref<FlatCountable>(GetByteBufferFromPool(static_cast<uint32>(strlen(bytes)), reinterpret_cast<const uint8 *>(bytes)));
}

// The fixed templates; names overlap across them with other types and counts.
class Templates
{
public:
   Templates()
   {
      // Fixed-size types only.
      Message & t0 = Add(GetMessageFromPool(0x74300000));
      for (int32 i = 0; i < 3; i++) (void) t0.AddInt32("a", i);
      (void) t0.AddBool("b", true);
      (void) t0.AddPoint("p", Point(1, 2));
      (void) t0.AddPoint("p", Point(3, 4));
      (void) t0.AddRect("r", Rect(1, 2, 3, 4));
      (void) t0.AddDouble("d", 1.5);
      (void) t0.AddDouble("d", -2.5);
      (void) t0.AddInt16("h", 7);
      (void) t0.AddInt64("q", 8);
      for (int8 i = 0; i < 5; i++) (void) t0.AddInt8("c", i);
      (void) t0.AddFloat("f", 0.5f);

      // Strings, raw data and an unknown type.
      Message & t1 = Add(GetMessageFromPool(0x74310000));
      (void) t1.AddInt32("a", 1);
      for (const char * s : {"x", "", "yz"}) (void) t1.AddString("s", s);
      (void) t1.AddFlat("raw", Buffer("abc"));
      (void) t1.AddFlat("raw", Buffer(""));
      (void) t1.AddData("x", 0x41424344, "obj", 3);
      (void) t1.AddString("b", "not a bool");

      // Nested Messages, two levels deep.
      Message & t2 = Add(GetMessageFromPool(0x74320000));
      (void) t2.AddMessage("m", GetMessageFromPool(t1));
      MessageRef inner = GetMessageFromPool(5);
      (void) inner->AddInt32("a", 1);
      (void) inner->AddInt32("a", 2);
      MessageRef leaf = GetMessageFromPool(6);
      (void) leaf->AddString("s", "leaf");
      (void) inner->AddMessage("n", leaf);
      (void) t2.AddMessage("m", inner);
      for (int32 i = 0; i < 5; i++) (void) t2.AddInt32("a", i);
      (void) t2.AddString("s", "one");

      // The what-code alone.
      (void) Add(GetMessageFromPool(0x74330000));

      // Made by CreateMessageTemplate() from a source holding everything.
      Message source(0x74340000);
      (void) source.AddBool("bool", true);
      (void) source.AddInt8("int8", 1);
      (void) source.AddInt16("int16", 2);
      (void) source.AddInt64("int64", 3);
      (void) source.AddRect("rect", Rect());
      (void) source.AddPointer("pointer", &source);
      (void) source.AddMessage("m", GetMessageFromPool(t0));
      (void) source.AddMessage("m", GetMessageFromPool(t2));
      (void) source.AddFlat("raw", Buffer("some bytes"));
      (void) source.AddString("s", "text");
      (void) source.AddString("s", "more text");
      const MessageRef made = source.CreateMessageTemplate();
      Check(made.GetObjectPointer() != nullptr, "CreateMessageTemplate() failed");
      Check(made->TemplateHashCode64() == source.TemplateHashCode64(), "a template's hash differs from its source's");
      (void) Add(made);
   }

   uint32 Count() const {return _numTemplates;}
   const Message & Get(uint32 i) const {return *_templates[i];}

private:
   Message & Add(const MessageRef & t)
   {
      Check(t.GetObjectPointer() != nullptr, "no pooled Message");
      _templates[_numTemplates] = t;
      return *_templates[_numTemplates++];
   }

   MessageRef _templates[5];
   uint32 _numTemplates = 0;
};

const Templates & GetTemplates()
{
   static const Templates _templates;
   return _templates;
}

// (msg)'s templated form, checking that exactly TemplatedFlattenedSize() bytes were written.
std::vector<uint8> FlattenChecked(const Message & msg, const Message & tmpl)
{
   static const uint8 GUARD = 0xA5;
   const uint32 size = msg.TemplatedFlattenedSize(tmpl);
   std::vector<uint8> buf(static_cast<size_t>(size) + 8, GUARD);
   msg.TemplatedFlatten(tmpl, buf.data());
   for (size_t i = size; i < buf.size(); i++) Check(buf[i] == GUARD, "TemplatedFlatten() wrote past TemplatedFlattenedSize()");
   buf.resize(size);
   return buf;
}

bool SameFieldNames(const Message & a, const Message & b)
{
   MessageFieldNameIterator ia(a), ib(b);
   for (; (ia.HasData()) && (ib.HasData()); ia++, ib++) if (ia.GetFieldName() != ib.GetFieldName()) return false;
   return (ia.HasData() == false) && (ib.HasData() == false);
}

// Writes (msg) against (tmpl), decodes that, and checks the result has the
// template's shape and writes back to the same bytes.
void CheckRoundTrip(const Message & msg, const Message & tmpl)
{
   const std::vector<uint8> flat = FlattenChecked(msg, tmpl);
   Message again;
   Check(again.TemplatedUnflatten(tmpl, flat.data(), static_cast<uint32>(flat.size())).IsOK(), "our own templated bytes did not decode");
   Check(again.what == msg.what, "the what-code changed over a round trip");
   Check(SameFieldNames(again, tmpl), "a decoded Message does not have the template's fields in its order");
   Check(again.TemplateHashCode64() == tmpl.TemplateHashCode64(), "a decoded Message does not have the template's shape");
   Check(FlattenChecked(again, tmpl) == flat, "templated flatten, unflatten, flatten changed the bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size == 0) || (size > (1024 * 1024))) return 0;

   const Templates & templates = GetTemplates();
   const Message & tmpl = templates.Get(data[0] % templates.Count());

   // An exact copy, so that the address sanitizer sees any read past the end.
   const uint32 numBytes = static_cast<uint32>(size - 1);
   std::vector<uint8> input(data + 1, data + size);

   Message msg(0x66757A7A);
   (void) msg.AddString("stale", "content from before");
   const status_t ret = msg.TemplatedUnflatten(tmpl, input.data(), numBytes);

   // Whatever happened, the Message flattens in the ordinary form and back.
   std::vector<uint8> flat(msg.FlattenedSize());
   msg.Flatten(flat.data());
   Message plain;
   Check(plain.Unflatten(flat.data(), static_cast<uint32>(flat.size())).IsOK(), "the ordinary flattened form did not decode");
   Check(msg.GetMessageField("stale", B_ANY_TYPE) == nullptr, "a field from before the decoding survived");

   if (ret.IsOK())
   {
      Check(SameFieldNames(msg, tmpl), "a decoded Message does not have the template's fields in its order");
      Check(msg.TemplateHashCode64() == tmpl.TemplateHashCode64(), "a decoded Message does not have the template's shape");
      for (uint32 i = 0; i < templates.Count(); i++) CheckRoundTrip(msg, templates.Get(i));
   }
   return 0;
}
