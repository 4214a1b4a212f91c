#ifndef VEXA_AUTOMATION_CUEDCOMMANDCODES_H
#define VEXA_AUTOMATION_CUEDCOMMANDCODES_H

// The what-codes of the project-database daemon's (kcued's) own commands and
// replies that clients in this library send or read. One list, so that the
// automation gateway and the log uploader speak the same bytes.

#include "tessel/util/TesselSupport.h"

namespace vexa {

enum : tessel::uint32
{
   CUE_COMMAND_SET_NODE           = 0x43756542,   // 'CueB'
   CUE_COMMAND_INSERT_NODE        = 0x43756543,   // 'CueC': insert ordered items (e.g. append lines to "log")
   CUE_COMMAND_MOVE_INDEX_ENTRY   = 0x43756544,   // 'CueD'
   CUE_COMMAND_UPDATE_LAST_INSERT = 0x43756545,   // 'CueE'
   CUE_COMMAND_REMOVE_NODE        = 0x43756548,   // 'CueH'
   CUE_COMMAND_SET_NODES_BELOW    = 0x43756549,   // 'CueI'
   CUE_COMMAND_DATABASE_MARK      = 0x4375654E,   // 'CueN'
   CUE_COMMAND_STATUS_PATTERN     = 0x4375657D,   // 'Cue}'
   CUE_REPLY_DATABASE_MARK        = 0x43726583,
   CUE_REPLY_STATUS_UPDATE        = 0x43726587,
};

} // namespace vexa

#endif
