#ifndef VEXA_AUTOMATION_KORBELDCOMMANDCODES_H
#define VEXA_AUTOMATION_KORBELDCOMMANDCODES_H

// The what-codes of the messages the automation daemon (korbeld) takes from
// its clients and peers, and of the messages it sends back. Every program
// that talks to korbeld uses these names, so that all of them speak the same
// bytes; older texts also spell some of these commands 'krb?' or 'dcs?'.

#include "tessel/util/TesselSupport.h"

namespace vexa {

// Commands.
enum : tessel::uint32
{
   KORBELD_COMMAND_SETCONFIG                      = 0x6B6F626D,  // 'kobm': replace the system and index configurations
   KORBELD_COMMAND_RECALLITEMS                    = 0x6B6F626E,  // 'kobn': recall cues, subcues or items
   KORBELD_COMMAND_SETCOMMANDRECALLTARGET         = 0x6B6F626F,  // 'kobo': client: subscribe to command recalls matching "ctarget"
   KORBELD_COMMAND_TRACKFROMTOP                   = 0x6B6F6270,  // 'kobp': rebuild a player's state as if its cue list ran from the top
   KORBELD_COMMAND_SUBSCRIBERECALLNOTIFICATIONS   = 0x6B6F6271,  // 'kobq': client: start recall notifications
   KORBELD_COMMAND_UNSUBSCRIBERECALLNOTIFICATIONS = 0x6B6F6272,  // 'kobr': client: stop recall notifications
   KORBELD_COMMAND_GETENTIRESTATE                 = 0x6B6F6273,  // 'kobs': client: request the entire control-point state (answered with 'rpde')
   KORBELD_COMMAND_SETENTIRESTATE                 = 0x6B6F6274,  // 'kobt': client: replace the entire control-point state
   KORBELD_COMMAND_UPDATESCHEDULE                 = 0x6B6F6275,  // 'kobu': junior: mirror the senior's scheduler
   KORBELD_COMMAND_EXECUTESCHEDULEDEVENTS         = 0x6B6F6276,  // 'kobv': senior: run every scheduled event that is due
   KORBELD_COMMAND_CHECKFORSTATEDIFFS             = 0x6B6F6277,  // 'kobw': state check between the peers
   KORBELD_COMMAND_PINGJUNIORPEERS                = 0x6B6F6278,  // 'kobx': client: pong once every junior peer applied a no-op
   KORBELD_COMMAND_PING                           = 0x6B6F6279,  // 'koby': no-op update
   KORBELD_COMMAND_SETTAPELOFTMIXING              = 0x6B6F627A,  // 'kobz': client: "en" enables or disables playback mixing
   KORBELD_COMMAND_SUBSCRIBEMIDI                  = 0x6B6F627B,  // 'kob{': client: start receiving MIDI ('rpdf')
   KORBELD_COMMAND_UNSUBSCRIBEMIDI                = 0x6B6F627C,  // 'kob|': client: stop receiving MIDI
   KORBELD_COMMAND_SUBSCRIBEROLECHANGES           = 0x6B6F627D,  // 'kob}': client: start role-change notices ('rpdh')
   KORBELD_COMMAND_UNSUBSCRIBEROLECHANGES         = 0x6B6F627E,  // 'kob~': client: stop role-change notices
   KORBELD_COMMAND_UPDATENEXTCUENAMES             = 0x6B6F627F,  // 'kob' + 0x7F: senior: refresh the next-cue points of every active player
   KORBELD_COMMAND_UPDATENEXTCUELISTENTRIES       = 0x6B6F6280,  // 'kob' + 0x80: senior: clamp the players' next-entry index
   KORBELD_COMMAND_GETSENIORITYSTATUS             = 0x6B6F6281,  // 'kob' + 0x81: client: send seniority status now and on change ('rpdi')
};

// What korbeld sends to its clients.
enum : tessel::uint32
{
   KORBELD_REPLY_COMMANDRECALLDATA                = 0x72706463,  // 'rpdc': command entries executed by a recall
   KORBELD_REPLY_ENTIRESTATE                      = 0x72706465,  // 'rpde': the entire control-point state
   KORBELD_REPLY_MIDIRECEIVED                     = 0x72706466,  // 'rpdf': received MIDI
   KORBELD_REPLY_INTERNALCONFIG                   = 0x72706467,  // 'rpdg': internal configuration
   KORBELD_REPLY_ROLECHANGE                       = 0x72706468,  // 'rpdh': role change
   KORBELD_REPLY_SENIORITYSTATUS                  = 0x72706469,  // 'rpdi': seniority status
};

} // namespace vexa

#endif
