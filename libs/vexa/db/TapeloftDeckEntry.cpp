#include "vexa/db/TapeloftDeckEntry.h"

namespace vexa {

using namespace tessel;

void TapeloftDeckEntry::InitValues()
{
   _gainEnvelopes.Reset();
   _savedActionTexts.Clear();
   _playChannels.Clear();
   _fileName.Clear();
   _enabled               = true;
   _playAtTime            = 0;
   _fileOffset            = 0;
   _playLength            = -1;
   _loops                 = 1;
   _loopStart             = 0;
   _loopEnd               = -1;
   _crossFade             = TAPELOFT_DEFAULT_CROSS_FADE_NANOS;
   _lengthHint            = -1;
   _action                = TAPELOFT_ACTION_PLAYBACK;
   _fileFormat            = 2;  // RF64
   _bitWidth              = 0;  // float
   _channelAssignmentMode = 0;
   _fadeFlags             = 0;
   _color                 = 0;
   _rowHeightScale        = 1.0f;
}

} // namespace vexa
