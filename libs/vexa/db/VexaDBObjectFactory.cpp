#include "vexa/db/VexaDBObjectFactory.h"

#include <new>

#include "tessel/zlib/ZLibUtilityFunctions.h"
#include "vexa/db/VexaAccessPolicy.h"
#include "vexa/db/VexaChannelSet.h"
#include "vexa/db/VexaCue.h"
#include "vexa/db/VexaKeyMapping.h"
#include "vexa/db/VexaLogEntry.h"
#include "vexa/db/VexaMarkup.h"
#include "vexa/db/VexaParameterSet.h"
#include "vexa/db/VexaStub.h"
#include "vexa/db/VexaSubcue.h"
#include "vexa/db/VexaSubcueType.h"
#include "vexa/db/VexaSupportFileHeader.h"
#include "vexa/db/VexaTrajectory.h"
#include "vexa/db/VexaVoxfield.h"
#include "vexa/db/config/KalvexAVBChannel.h"
#include "vexa/db/config/KalvexAlias.h"
#include "vexa/db/config/KalvexConfig.h"
#include "vexa/db/config/KalvexEventTrigger.h"
#include "vexa/db/config/KalvexIOPoint.h"
#include "vexa/db/config/KalvexModule.h"
#include "vexa/db/config/KalvexVenue.h"

namespace vexa {

using namespace tessel;

// The field of a deflated archive's carrier (see DeflateMessage()).
static const char * const DEFLATED_ARCHIVE_FIELD = "_zlib";

VexaDBObjectRef InstantiateDBObject(uint32 typeCode)
{
   VexaDBObject * r;
   switch (typeCode)
   {
      case VEXA_DBOBJECT_TYPE_CUE_LIST:             r = new (std::nothrow) VexaCueList;            break;
      case VEXA_DBOBJECT_TYPE_CUE_ENTRY:            r = new (std::nothrow) VexaCueEntry;           break;
      case VEXA_DBOBJECT_TYPE_CUE:                  r = new (std::nothrow) VexaCue;                break;
      case VEXA_DBOBJECT_TYPE_SUBCUE_HEADER:        r = new (std::nothrow) VexaSubcueHeader;       break;
      case VEXA_DBOBJECT_TYPE_SUBCUE_ENTRY:         r = new (std::nothrow) VexaSubcueEntry;        break;
      case VEXA_DBOBJECT_TYPE_VOXFIELD:             r = new (std::nothrow) VexaVoxfield;           break;
      case VEXA_DBOBJECT_TYPE_SPACE_NODE:           r = new (std::nothrow) VexaSpaceNode;          break;
      case VEXA_DBOBJECT_TYPE_TRISET:               r = new (std::nothrow) VexaTriset;             break;
      case VEXA_DBOBJECT_TYPE_TRAJECTORY:           r = new (std::nothrow) VexaTrajectory;         break;
      case VEXA_DBOBJECT_TYPE_TRAJECTORY_NODE:      r = new (std::nothrow) VexaTrajectoryNode;     break;
      case VEXA_DBOBJECT_TYPE_PARAMETER_SET:        r = new (std::nothrow) VexaParameterSet;       break;
      case VEXA_DBOBJECT_TYPE_CHANNEL_SET:          r = new (std::nothrow) VexaChannelSet;         break;
      case VEXA_DBOBJECT_TYPE_SPACE_LINK:           r = new (std::nothrow) VexaSpaceLink;          break;
      case VEXA_DBOBJECT_TYPE_STUB:                 r = new (std::nothrow) VexaStub;               break;
      case VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_HEADER:   r = new (std::nothrow) VexaSubcueTypeHeader;   break;
      case VEXA_DBOBJECT_TYPE_SUBCUE_TYPE_DATA:     r = new (std::nothrow) VexaSubcueTypeData;     break;
      case VEXA_DBOBJECT_TYPE_LOG_ENTRY:            r = new (std::nothrow) VexaLogEntry;           break;
      case VEXA_DBOBJECT_TYPE_KEY_MAPPING:          r = new (std::nothrow) VexaKeyMapping;         break;
      case VEXA_DBOBJECT_TYPE_DRIVE_INFO:           r = new (std::nothrow) VexaDriveInfo;          break;
      case VEXA_DBOBJECT_TYPE_SPACE_PIC:            r = new (std::nothrow) VexaSpacePic;           break;
      case VEXA_DBOBJECT_TYPE_SUPPORT_FILE_HEADER:  r = new (std::nothrow) VexaSupportFileHeader;  break;
      case VEXA_DBOBJECT_TYPE_ACCESS_POLICY_HEADER: r = new (std::nothrow) VexaAccessPolicyHeader; break;
      case VEXA_DBOBJECT_TYPE_ACCESS_POLICY_DATA:   r = new (std::nothrow) VexaAccessPolicyData;   break;
      case VEXA_DBOBJECT_TYPE_CHAT_ENTRY:           r = new (std::nothrow) VexaChatEntry;          break;
      case VEXA_DBOBJECT_TYPE_KALVEX_CONFIG:        r = new (std::nothrow) KalvexConfig;           break;
      case VEXA_DBOBJECT_TYPE_KALVEX_VENUE:         r = new (std::nothrow) KalvexVenue;            break;
      case VEXA_DBOBJECT_TYPE_KALVEX_MODULE:        r = new (std::nothrow) KalvexModule;           break;
      case VEXA_DBOBJECT_TYPE_KALVEX_IO_POINT:      r = new (std::nothrow) KalvexIOPoint;          break;
      case VEXA_DBOBJECT_TYPE_MARKUP:               r = new (std::nothrow) VexaMarkup;             break;
      case VEXA_DBOBJECT_TYPE_KALVEX_ALIAS:         r = new (std::nothrow) KalvexAlias;            break;
      case VEXA_DBOBJECT_TYPE_KALVEX_AVB_CHANNEL:   r = new (std::nothrow) KalvexAVBChannel;       break;
      case VEXA_DBOBJECT_TYPE_KALVEX_EVENT_TRIGGER: r = new (std::nothrow) KalvexEventTrigger;     break;
      default:                                      return VexaDBObjectRef();
   }
   if (r == nullptr) TWARN_OUT_OF_MEMORY;
   return VexaDBObjectRef(r);
}

static VexaDBObjectRef RestoreDBObject(const Message & archive, const MessageRef & optArchiveRef)
{
   VexaDBObjectRef ret = InstantiateDBObject(archive.what);
   if (!ret) return ret;

   // An archive that was not deflated is used as it is; only a deflated
   // carrier is expanded (which needs it as a counted message).
   const Message * plain = &archive;
   MessageRef inflated;
   if (archive.GetNumValuesInName(DEFLATED_ARCHIVE_FIELD) > 0)
   {
      MessageRef carrier = optArchiveRef;
      if (!carrier)
      {
         carrier = GetMessageFromPool(0);
         if (!carrier) return VexaDBObjectRef();
         *carrier.GetObjectPointer() = archive;
      }
      inflated = InflateMessage(carrier);
      if (!inflated) return VexaDBObjectRef();
      plain = inflated.GetObjectPointer();
   }
   return ret->SetFromArchive(*plain).IsOK() ? ret : VexaDBObjectRef();
}

VexaDBObjectRef InstantiateDBObject(const Message & archive)
{
   return RestoreDBObject(archive, MessageRef());
}

VexaDBObjectRef InstantiateDBObject(const MessageRef & archive)
{
   return archive ? RestoreDBObject(*archive, archive) : VexaDBObjectRef();
}

} // namespace vexa
