#ifndef TESSEL_REGEX_ARCHIVABLE_H
#define TESSEL_REGEX_ARCHIVABLE_H

#include "tessel/util/TesselSupport.h"

namespace tessel {

class Message;

// An object that saves itself into a Message (whose what-code is the
// object's type code) and restores itself from one. Query filters travel
// between client and server this way; application classes that live in
// settings files use it too.
class Archivable
{
public:
   virtual ~Archivable() {/* empty */}

   // Writes this object's state into (archive). Returns the first error of
   // the message operations.
   virtual status_t SaveToArchive(Message & archive) const = 0;

   // Restores this object from (archive), which may come from outside and is
   // not trusted: a malformed archive gives an error, never a crash.
   virtual status_t SetFromArchive(const Message & archive) = 0;
};

} // namespace tessel

#endif
