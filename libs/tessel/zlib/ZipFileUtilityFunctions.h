#ifndef TESSEL_ZLIB_ZIPFILEUTILITYFUNCTIONS_H
#define TESSEL_ZLIB_ZIPFILEUTILITYFUNCTIONS_H

// Zip archives as Message trees. The root Message stands for the archive's top
// folder; a folder N becomes a Message field N holding one Message for it; a
// file N becomes a raw-data field N holding its bytes (or, when only listing,
// an int64 field N holding its size). Archive paths are split at '/'. The
// archive lives in any DataIO: writing needs one that can seek, as does
// reading.

#include "tessel/message/Message.h"
#include "tessel/system/TimeUtilityFunctions.h"
#include "tessel/zlib/ZLibCodec.h"   // B_ZLIB_ERROR

namespace tessel {

// Writes (msg) as a new archive to the file (fileName), created or truncated.
// As the DataIO form otherwise; a file that cannot be opened shows as the
// stream's failing writes.
status_t WriteZipFile(const char * fileName, const Message & msg, int compressionLevel = 9, uint64 fileCreationTime = TIME_FOREVER);

// Writes (msg) depth-first in field order: each item of a raw-data field
// becomes a file entry under the field's path, each nested Message a folder
// (no separate folder entries are written); fields of other types are left
// out. Entries are deflated at (compressionLevel) when it is above 0 and stored
// otherwise. Every entry is dated (fileCreationTime) (microseconds since 1970,
// shown in local time), or now when it is TIME_FOREVER; dates outside the
// range zip can hold (1980 to 2107) are clamped to it. B_ZLIB_ERROR when the
// archive cannot be started or an entry cannot be written; what was written
// before stays on the stream.
status_t WriteZipFile(DataIO & dio, const Message & msg, int compressionLevel = 9, uint64 fileCreationTime = TIME_FOREVER);

// The most data bytes one read may expand an archive to, counted over all its
// entries (a small archive can expand a thousandfold). Reads past it are
// refused with a log line. Listing sizes (loadData false) is not counted.
enum {DEFAULT_MAX_ZIP_FILE_EXPANDED_SIZE = 64 * 1024 * 1024};
void SetMaxZipFileExpandedSize(uint64 maxBytes);
uint64 GetMaxZipFileExpandedSize();

// Reads the archive in the file (fileName). As the DataIO form otherwise; a
// path that is not a regular file (a FIFO, a device, a folder) gives a null
// reference at once, with a log line, instead of blocking or reading on.
MessageRef ReadZipFile(const char * fileName, bool loadData = true);

// The Message form of the archive in (dio), or a null reference when it cannot
// be opened, any entry its directory lists cannot be reached or opened (a
// damaged archive is never read as a shorter one), an entry's name or data
// cannot be read (a checksum mismatch included), the data would expand past
// GetMaxZipFileExpandedSize(), memory runs out, or a name is a file in one
// entry and a folder in another. An archive without entries gives an empty
// Message. Entry sizes are not trusted: memory grows with the bytes actually
// expanded, and an entry that yields fewer bytes than it announced fails the read.
MessageRef ReadZipFile(DataIO & dio, bool loadData = true);

} // namespace tessel

#endif
