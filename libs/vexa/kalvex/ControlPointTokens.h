#ifndef VEXA_KALVEX_CONTROLPOINTTOKENS_H
#define VEXA_KALVEX_CONTROLPOINTTOKENS_H

#include "tessel/util/TesselSupport.h"

namespace vexa {

// The parameter vocabulary: 170 words, each with a fixed negative token
// (-32768 for the word at position 0, one more for each later position).
// The tokens are written into every stored address, archive and network
// message, so a word's position never changes. Constant names are the words
// in upper case; the words themselves (with their letter case) come from
// GetControlPointVocabularyWord().

constexpr tessel::uint32 NUM_CONTROL_POINT_VOCABULARY_WORDS = 170;

// The length of the longest word.
constexpr tessel::uint32 MAX_VOCABULARY_WORD_LENGTH = 15;

constexpr tessel::int16 CPT_MINIMUM         = -32768;
constexpr tessel::int16 CPT_MAXIMUM         = -32767;
constexpr tessel::int16 CPT_AVERAGE         = -32766;
constexpr tessel::int16 CPT_UNKNOWN         = -32765;
constexpr tessel::int16 CPT_INFO            = -32764;
constexpr tessel::int16 CPT_SET             = -32763;
constexpr tessel::int16 CPT_MASTER          = -32762;
constexpr tessel::int16 CPT_WAITTIME        = -32761;
constexpr tessel::int16 CPT_FADETIME        = -32760;
constexpr tessel::int16 CPT_SYSTEM          = -32759;
constexpr tessel::int16 CPT_INPUT           = -32758;
constexpr tessel::int16 CPT_OUTPUT          = -32757;
constexpr tessel::int16 CPT_AUX             = -32756;
constexpr tessel::int16 CPT_VGROUP          = -32755;
constexpr tessel::int16 CPT_BUS             = -32754;
constexpr tessel::int16 CPT_VOXFIELD        = -32753;
constexpr tessel::int16 CPT_TIMECODE        = -32752;
constexpr tessel::int16 CPT_AUTOMATION      = -32751;
constexpr tessel::int16 CPT_PROCESSOR       = -32750;
constexpr tessel::int16 CPT_AUREX           = -32749;
constexpr tessel::int16 CPT_TAPELOFT        = -32748;
constexpr tessel::int16 CPT_PAGEGROUP       = -32747;
constexpr tessel::int16 CPT_ANALOG          = -32746;
constexpr tessel::int16 CPT_CONFIG          = -32745;
constexpr tessel::int16 CPT_LEVEL           = -32744;
constexpr tessel::int16 CPT_TRIM            = -32743;
constexpr tessel::int16 CPT_SOLO            = -32742;
constexpr tessel::int16 CPT_MUTE            = -32741;
constexpr tessel::int16 CPT_INVERT          = -32740;
constexpr tessel::int16 CPT_PAN             = -32739;
constexpr tessel::int16 CPT_METER           = -32738;
constexpr tessel::int16 CPT_CLIP            = -32737;
constexpr tessel::int16 CPT_EFFECTPRE       = -32736;
constexpr tessel::int16 CPT_ISOLATE         = -32735;
constexpr tessel::int16 CPT_EQ              = -32734;
constexpr tessel::int16 CPT_DYNAMICS        = -32733;
constexpr tessel::int16 CPT_ASSIGN          = -32732;
constexpr tessel::int16 CPT_TRAJECTORY      = -32731;
constexpr tessel::int16 CPT_NAME            = -32730;
constexpr tessel::int16 CPT_SELECT          = -32729;
constexpr tessel::int16 CPT_REVERB          = -32728;
constexpr tessel::int16 CPT_EARLYREFLECTION = -32727;
constexpr tessel::int16 CPT_LISTEN          = -32726;
constexpr tessel::int16 CPT_DECK            = -32725;
constexpr tessel::int16 CPT_DRIVE           = -32724;
constexpr tessel::int16 CPT_LOOP            = -32723;
constexpr tessel::int16 CPT_COUNT           = -32722;
constexpr tessel::int16 CPT_PHANTOM         = -32721;
constexpr tessel::int16 CPT_LOWLEVEL        = -32720;
constexpr tessel::int16 CPT_SCRIPT          = -32719;
constexpr tessel::int16 CPT_COMMAND         = -32718;
constexpr tessel::int16 CPT_BYPASS          = -32717;
constexpr tessel::int16 CPT_TIMEBASE        = -32716;
constexpr tessel::int16 CPT_POSITION        = -32715;
constexpr tessel::int16 CPT_POSITIONPERCENT = -32714;
constexpr tessel::int16 CPT_REPETITIONS     = -32713;
constexpr tessel::int16 CPT_DURATION        = -32712;
constexpr tessel::int16 CPT_OFFSET          = -32711;
constexpr tessel::int16 CPT_SCALE           = -32710;
constexpr tessel::int16 CPT_DIVERGENCE      = -32709;
constexpr tessel::int16 CPT_ROTATION        = -32708;
constexpr tessel::int16 CPT_RATE            = -32707;
constexpr tessel::int16 CPT_X               = -32706;
constexpr tessel::int16 CPT_Y               = -32705;
constexpr tessel::int16 CPT_Z               = -32704;
constexpr tessel::int16 CPT_DELAY           = -32703;
constexpr tessel::int16 CPT_SETTINGS        = -32702;
constexpr tessel::int16 CPT_ACTIVE          = -32701;
constexpr tessel::int16 CPT_NEXT            = -32700;
constexpr tessel::int16 CPT_A               = -32699;
constexpr tessel::int16 CPT_B               = -32698;
constexpr tessel::int16 CPT_ID              = -32697;
constexpr tessel::int16 CPT_INDEX           = -32696;
constexpr tessel::int16 CPT_SIZE            = -32695;
constexpr tessel::int16 CPT_HOLD            = -32694;
constexpr tessel::int16 CPT_GPIO            = -32693;
constexpr tessel::int16 CPT_MIDI            = -32692;
constexpr tessel::int16 CPT_ENABLE          = -32691;
constexpr tessel::int16 CPT_CHANNEL         = -32690;
constexpr tessel::int16 CPT_BANDBYPASS      = -32689;
constexpr tessel::int16 CPT_TYPE            = -32688;
constexpr tessel::int16 CPT_FREQUENCY       = -32687;
constexpr tessel::int16 CPT_Q               = -32686;
constexpr tessel::int16 CPT_THRESHOLD       = -32685;
constexpr tessel::int16 CPT_ATTACK          = -32684;
constexpr tessel::int16 CPT_RELEASE         = -32683;
constexpr tessel::int16 CPT_RATIO           = -32682;
constexpr tessel::int16 CPT_MAKEUPGAIN      = -32681;
constexpr tessel::int16 CPT_CPU             = -32680;
constexpr tessel::int16 CPT_MEMORY          = -32679;
constexpr tessel::int16 CPT_LINK            = -32678;
constexpr tessel::int16 CPT_NOISEGATE       = -32677;
constexpr tessel::int16 CPT_COMPRESSOR      = -32676;
constexpr tessel::int16 CPT_TEMPERATURE     = -32675;
constexpr tessel::int16 CPT_VOLTAGE         = -32674;
constexpr tessel::int16 CPT_CHECKSUM        = -32673;
constexpr tessel::int16 CPT_DAMPING         = -32672;
constexpr tessel::int16 CPT_DELTAMAX        = -32671;
constexpr tessel::int16 CPT_SHAPEFACTOR     = -32670;
constexpr tessel::int16 CPT_ATTENUATION     = -32669;
constexpr tessel::int16 CPT_CUELIST         = -32668;
constexpr tessel::int16 CPT_CUEENTRY        = -32667;
constexpr tessel::int16 CPT_CUE             = -32666;
constexpr tessel::int16 CPT_SUBCUEENTRY     = -32665;
constexpr tessel::int16 CPT_SUBCUE          = -32664;
constexpr tessel::int16 CPT_SERVER          = -32663;
constexpr tessel::int16 CPT_SUBSCRIPTION    = -32662;
constexpr tessel::int16 CPT_PATH            = -32661;
constexpr tessel::int16 CPT_MEDIA           = -32660;
constexpr tessel::int16 CPT_TRACK           = -32659;
constexpr tessel::int16 CPT_STATUS          = -32658;
constexpr tessel::int16 CPT_RECORDING       = -32657;
constexpr tessel::int16 CPT_PATCH           = -32656;
constexpr tessel::int16 CPT_RANGE           = -32655;
constexpr tessel::int16 CPT_LIMITER         = -32654;
constexpr tessel::int16 CPT_EXPANDER        = -32653;
constexpr tessel::int16 CPT_COLOR           = -32652;
constexpr tessel::int16 CPT_TOUCHED         = -32651;
constexpr tessel::int16 CPT_SCRATCH         = -32650;
constexpr tessel::int16 CPT_DROPOUT         = -32649;
constexpr tessel::int16 CPT_HINT            = -32648;
constexpr tessel::int16 CPT_LEFT            = -32647;
constexpr tessel::int16 CPT_RIGHT           = -32646;
constexpr tessel::int16 CPT_FREEWHEEL       = -32645;
constexpr tessel::int16 CPT_DIFFUSION       = -32644;
constexpr tessel::int16 CPT_PAD             = -32643;
constexpr tessel::int16 CPT_PREAMP          = -32642;
constexpr tessel::int16 CPT_GAIN            = -32641;
constexpr tessel::int16 CPT_DIGITAL         = -32640;
constexpr tessel::int16 CPT_HYSTERESIS      = -32639;
constexpr tessel::int16 CPT_RS232           = -32638;
constexpr tessel::int16 CPT_RS422           = -32637;
constexpr tessel::int16 CPT_LATTIX          = -32636;
constexpr tessel::int16 CPT_FAILOVER        = -32635;
constexpr tessel::int16 CPT_TAPER           = -32634;
constexpr tessel::int16 CPT_TEST            = -32633;
constexpr tessel::int16 CPT_MERGE           = -32632;
constexpr tessel::int16 CPT_NETWORK         = -32631;
constexpr tessel::int16 CPT_TRISET          = -32630;
constexpr tessel::int16 CPT_SAFE            = -32629;
constexpr tessel::int16 CPT_MODULE          = -32628;
constexpr tessel::int16 CPT_FILTER          = -32627;
constexpr tessel::int16 CPT_LOCATION        = -32626;
constexpr tessel::int16 CPT_OSC             = -32625;
constexpr tessel::int16 CPT_ASCII           = -32624;
constexpr tessel::int16 CPT_REPLY           = -32623;
constexpr tessel::int16 CPT_LOG             = -32622;
constexpr tessel::int16 CPT_UDP             = -32621;
constexpr tessel::int16 CPT_ADDRESS         = -32620;
constexpr tessel::int16 CPT_SOURCE          = -32619;
constexpr tessel::int16 CPT_SINK            = -32618;
constexpr tessel::int16 CPT_CONTROL         = -32617;
constexpr tessel::int16 CPT_CLOCK           = -32616;
constexpr tessel::int16 CPT_PROCESSED       = -32615;
constexpr tessel::int16 CPT_AES             = -32614;
constexpr tessel::int16 CPT_TRANSMIT        = -32613;
constexpr tessel::int16 CPT_RECEIVE         = -32612;
constexpr tessel::int16 CPT_EXTERNAL        = -32611;
constexpr tessel::int16 CPT_PAIR            = -32610;
constexpr tessel::int16 CPT_CARD            = -32609;
constexpr tessel::int16 CPT_CONVERTER       = -32608;
constexpr tessel::int16 CPT_BUTTON          = -32607;
constexpr tessel::int16 CPT_ROW             = -32606;
constexpr tessel::int16 CPT_COLUMN          = -32605;
constexpr tessel::int16 CPT_RESERVED0       = -32604;
constexpr tessel::int16 CPT_RESERVED1       = -32603;
constexpr tessel::int16 CPT_EFFECTIVE       = -32602;
constexpr tessel::int16 CPT_RESERVED2       = -32601;
constexpr tessel::int16 CPT_RESERVED3       = -32600;
constexpr tessel::int16 CPT_COMMENT         = -32599;

constexpr tessel::int16 CPT_FIRST_VOCABULARY_TOKEN = CPT_MINIMUM;
constexpr tessel::int16 CPT_LAST_VOCABULARY_TOKEN  = CPT_COMMENT;

static_assert(CPT_LAST_VOCABULARY_TOKEN - CPT_FIRST_VOCABULARY_TOKEN + 1 == NUM_CONTROL_POINT_VOCABULARY_WORDS, "one token per word");

// True when (token) is the token of a vocabulary word.
constexpr bool IsVocabularyToken(tessel::int16 token) {return (token >= CPT_FIRST_VOCABULARY_TOKEN) && (token <= CPT_LAST_VOCABULARY_TOKEN);}

// The word at vocabulary position (index), as written ("EarlyReflection"),
// or null when (index) is 170 or more.
const char * GetControlPointVocabularyWord(tessel::uint32 index);

} // namespace vexa

#endif
