#include <new>

#include "tessel/syslog/SysLog.h"
#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/CommandSubcueData.h"
#include "vexa/db/SubcueDataFactory.h"
#include "vexa/db/TapeloftDeckData.h"

namespace vexa {

using namespace tessel;

SubcueDataRef InstantiateSubcueData(uint32 type)
{
   SubcueData * obj;
   switch(type)
   {
      case SUBCUE_TYPE_COMMANDS:      obj = new (std::nothrow) CommandSubcueData; break;
      case SUBCUE_TYPE_TAPELOFT_DECK: obj = new (std::nothrow) TapeloftDeckData;  break;
      default:                        return SubcueDataRef();
   }
   if (obj == nullptr) TWARN_OUT_OF_MEMORY;
   return SubcueDataRef(obj);
}

SubcueDataRef InstantiateSubcueData(const MessageRef & archive, bool flag, status_t * optRetStatus)
{
   status_t dummy;
   status_t & ret = optRetStatus ? *optRetStatus : dummy;
   if (archive.GetObjectPointer() == nullptr) {ret = B_BAD_ARGUMENT; return SubcueDataRef();}

   // A compressed carrier keeps the what-code of the message it was made from.
   SubcueDataRef obj = InstantiateSubcueData(archive.GetObjectPointer()->what);
   if (obj.GetObjectPointer() == nullptr) {ret = B_BAD_ARGUMENT; return obj;}

   const MessageRef plain = InflateMessage(archive);
   if (plain.GetObjectPointer() == nullptr)
   {
      // A default-filled object would look like real, empty content and could be saved over the stored data.
      LogTime(TESSEL_LOG_ERROR, "InstantiateSubcueData:  could not decompress the archive of a subcue of type %u\n", static_cast<unsigned>(archive.GetObjectPointer()->what));
      ret = B_ERROR;
      return SubcueDataRef();
   }

   ret = obj.GetObjectPointer()->SetFromArchive(*plain.GetObjectPointer(), flag);
   return ret.IsOK() ? obj : SubcueDataRef();
}

} // end namespace vexa
