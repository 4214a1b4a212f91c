#ifndef VEXA_CONTROLPOINTS_MIXERMESSAGECODES_H
#define VEXA_CONTROLPOINTS_MIXERMESSAGECODES_H

#include "tessel/util/TesselSupport.h"

namespace vexa {

// What-codes and field names of the mixer-parameter messages between a
// client's network gateway and the subscription server, inside the Tessel
// message streams. Commands go to the server, replies come back. Shared by
// every sender and receiver: never write one of these codes as a literal.

// Commands
constexpr tessel::uint32 VXT_ADD_SUBSCRIPTION        = 0x76787431;  // 'vxt1' "a", "uk"
constexpr tessel::uint32 VXT_REMOVE_SUBSCRIPTION     = 0x76787432;  // 'vxt2' "a", "uk"
constexpr tessel::uint32 VXT_REMOVE_ALL_SUBSCRIPTIONS = 0x76787433; // 'vxt3' "uk"
constexpr tessel::uint32 VXT_SET_VALUES              = 0x76787434;  // 'vxt4' "a", "v", "flags", "uk"
constexpr tessel::uint32 VXT_REQUEST_VALUES          = 0x76787437;  // 'vxt7' "a", "flags", "k"
constexpr tessel::uint32 VXT_CANCEL_REQUEST          = 0x7678743B;  // 'vxt;' "k"
constexpr tessel::uint32 VXT_COPY_VALUES             = 0x76787441;  // 'vxtA' "a" (source, destination), "uk"
constexpr tessel::uint32 VXT_ADD_VALUES              = 0x76787444;  // 'vxtD' "a", "v", "minv", "maxv", "uk"
constexpr tessel::uint32 VXT_TRIGGER_EVENT           = 0x76787448;  // 'vxtH' "evn"
constexpr tessel::uint32 VXT_ADD_EVENT_SUBSCRIPTION  = 0x7678744C;  // 'vxtL' "evn"
constexpr tessel::uint32 VXT_REMOVE_EVENT_SUBSCRIPTION = 0x7678744D; // 'vxtM' "evn"
constexpr tessel::uint32 VXT_REMOVE_ALL_EVENT_SUBSCRIPTIONS = 0x7678744E; // 'vxtN'

// Replies
constexpr tessel::uint32 VXR_VALUES_UPDATED          = 0x76787231;  // 'vxr1' "a", "v"
constexpr tessel::uint32 VXR_REQUEST_RESULTS         = 0x76787232;  // 'vxr2' "k", "a", "v"
constexpr tessel::uint32 VXR_EVENTS_OCCURRED         = 0x76787235;  // 'vxr5' "evn", one per event

// Field names
constexpr const char * VX_FIELD_ADDRESSES  = "a";      // archived address set(s)
constexpr const char * VX_FIELD_VALUES     = "v";      // archived value set, one value per address
constexpr const char * VX_FIELD_FLAGS      = "flags";  // int32 option bits, absent when 0
constexpr const char * VX_FIELD_UNDO_KEY   = "uk";     // String, absent when empty
constexpr const char * VX_FIELD_KEY        = "k";      // String, request key
constexpr const char * VX_FIELD_MIN_VALUES = "minv";   // archived value set of lower limits
constexpr const char * VX_FIELD_MAX_VALUES = "maxv";   // archived value set of upper limits
constexpr const char * VX_FIELD_EVENT_NAME = "evn";    // String, event name or pattern

// Option bits of a set that the gateways read.
constexpr tessel::uint32 VX_SET_FLAG_NO_LOCAL_UPDATE       = 0x0002;  // the caching gateway leaves its cache alone
constexpr tessel::uint32 VX_SET_FLAG_FLUSH_PENDING_FIRST   = 0x0800;  // send at once, after the coalesced values
constexpr tessel::uint32 VX_SET_FLAG_PASS_STRAIGHT_THROUGH = 0x4000;  // send at once, untouched by caches and coalescing

} // namespace vexa

#endif
