#include <string.h>

#include "vexa/db/SubcueData.h"

namespace vexa {

using namespace tessel;

const char * const _commandReferenceNames[NUM_COMMAND_REFERENCE_NAMES] = {
   "subcue", "cue", "cuelist", "indexset", "keymapping", "supportfile", "controlpointset", "subcuetype", "voxfield", "trajectory"
};

const char * const _dataNodeNames[NUM_COMMAND_REFERENCE_NAMES] = {
   "subcues", "cues", "cuelists", "csets", "kmaps", "sfiles", "psets", "stypes", "maps", "traj"
};

status_t SubcueData :: SetFromArchive(const Message & archive, bool /*flag*/)
{
   return (archive.what == GetSubcueType()) ? B_NO_ERROR : B_ERROR;
}

status_t SubcueData :: SaveToArchive(Message & archive) const
{
   archive.what = GetSubcueType();
   return B_NO_ERROR;
}

static const char * LookUpPartner(const char * name, const char * const * from, const char * const * to)
{
   if (name == nullptr) return nullptr;
   for (uint32 i=0; i<NUM_COMMAND_REFERENCE_NAMES; i++) if (strcmp(name, from[i]) == 0) return to[i];
   return nullptr;
}

const char * CommandReferenceNameToNodeName(const char * refName) {return LookUpPartner(refName, _commandReferenceNames, _dataNodeNames);}
const char * NodeNameToCommandReferenceName(const char * nodeName) {return LookUpPartner(nodeName, _dataNodeNames, _commandReferenceNames);}
const char * GetCommandReferenceNameByIndex(uint32 idx) {return (idx < NUM_COMMAND_REFERENCE_NAMES) ? _commandReferenceNames[idx] : nullptr;}
const char * GetDataNodeNamesByIndex(uint32 idx) {return (idx < NUM_COMMAND_REFERENCE_NAMES) ? _dataNodeNames[idx] : nullptr;}

} // end namespace vexa
