// Feeds arbitrary bytes to the project-database records the way project
// files and peers reach them: a flattened archive restored into the record
// class its what-code names (or, for any other code, the class the first
// byte picks, so that foreign and zero what-codes are tried too). The same
// Message is also read as a drag-and-drop message of records.
//
// Checks: a restored record archives again; what that archive restores to
// archives and checksums the same once more (a record's own output is a
// fixed point after one pass); text forms never crash.

#include <cstdio>
#include <cstdlib>

#include "tessel/message/Message.h"
#include "vexa/tests/DBObjectTestSupport.h"

using namespace tessel;
using namespace vexa;
using namespace vexa_test;

namespace {

void Require(bool condition, const char * what, const VexaDBObject & r)
{
   if (condition) return;
   fprintf(stderr, "db_record_restore: %s: %s\n", r.GetClassName(), what);
   abort();
}

VexaDBObjectRef Restore(uint32 typeCode, const Message & archive)
{
   VexaDBObjectRef r = NewDBObjectForTypeCode(typeCode);
   if ((r) && (r->SetFromArchive(archive).IsError())) return VexaDBObjectRef();
   return r;
}

} // anonymous namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
   if ((size < 2) || (size > 65536)) return 0;

   Message archive;
   if (archive.Unflatten(data + 1, static_cast<uint32>(size - 1)).IsError()) return 0;

   Hashtable<int32, MessageRef> carried;
   (void) ParseDBObjectMessage(archive, carried);

   const std::vector<DBObjectSample> & samples = GetDBObjectSamples();
   const uint32 typeCode = NewDBObjectForTypeCode(archive.what) ? archive.what : samples[data[0] % samples.size()].typeCode;

   VexaDBObjectRef first = NewDBObjectForTypeCode(typeCode);
   const bool foreign = (archive.what != 0) && (archive.what != typeCode);
   const status_t ret = first->SetFromArchive(archive);
   Require(ret.IsOK() != foreign, "a foreign what-code must be refused and no other", *first);
   (void) first->ToString();
   (void) first->ToReportString();
   (void) first->CalculateChecksum();
   if (ret.IsError()) return 0;

   MessageRef a1 = GetDBObjectArchive(*first);
   Require(static_cast<bool>(a1), "a restored record does not archive", *first);
   VexaDBObjectRef second = Restore(typeCode, *a1);
   Require(static_cast<bool>(second), "a record's own archive does not restore", *first);
   MessageRef a2 = GetDBObjectArchive(*second);
   Require(static_cast<bool>(a2), "a restored record does not archive", *second);
   VexaDBObjectRef third = Restore(typeCode, *a2);
   Require(static_cast<bool>(third), "a record's own archive does not restore", *second);
   Require(third->CalculateChecksum() == second->CalculateChecksum(), "a record's own archive restores with another checksum", *second);
   Require(third->ToString() == second->ToString(), "a record's own archive restores with another text", *second);
   return 0;
}
