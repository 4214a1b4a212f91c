#ifndef VEXA_SETTINGS_REGISTRY_H
#define VEXA_SETTINGS_REGISTRY_H

// A key/value store of messages shared by every process of the user on this
// computer: one uncompressed settings file "key_<key>" per key in the
// "Kalvex_Registry" sub-folder of the settings folder. A machine-wide
// reader/writer lock (the lock of the shared-memory area "Kalvex_Registry")
// is held across each file operation, so a reader never meets a half-written
// entry; the entry itself is replaced atomically as well, so a writer killed
// in the middle leaves the old value or the new one.
//
// A key names one file inside the registry folder and nothing else: keys
// holding "/", ".." or a NUL byte are refused with B_BAD_ARGUMENT.

#include "tessel/message/Message.h"
#include "tessel/util/String.h"

namespace vexa {

// Stores (msg) under (key). Failures are logged at warning level with the
// step that failed.
tessel::status_t SaveMessageToRegistry(const tessel::String & key, const tessel::Message & msg);

// Replaces (msg) with the value stored under (key). Fails silently, leaving
// (msg) as the caller prepared it, when the key was never saved or cannot be
// read; callers pre-set their defaults in (msg).
tessel::status_t LoadMessageFromRegistry(const tessel::String & key, tessel::Message & msg);

// Removes the entry of (key); an error when there was none.
tessel::status_t DeleteMessageFromRegistry(const tessel::String & key);

// The text-difference viewer's display mode, kept as the what-code of the
// message under "diffs_display_mode"; 1 when none is stored.
int GetDiffDisplayMode();
tessel::status_t SaveDiffsDisplayMode(int mode);

} // namespace vexa

#endif
