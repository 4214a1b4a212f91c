#ifndef TESSEL_UTIL_FILEPATHWILDCARDS_H
#define TESSEL_UTIL_FILEPATHWILDCARDS_H

#include "tessel/util/Queue.h"
#include "tessel/util/String.h"

namespace tessel {

// Appends to (outputPaths) every existing path that (path) matches, where any
// "/"-separated component may be a wildcard pattern (simple syntax when
// (isSimpleFormat), else a regular expression). Walks the folder tree one
// component at a time, depth first, in the order the system lists each
// folder. A pattern matches no name beginning with "." unless it begins with
// "." itself. Relative paths come out with "./" in front. Folders that cannot
// be opened add nothing; "Out of Memory" when a path cannot be appended.
status_t ExpandFilePathWildCards(const String & path, Queue<String> & outputPaths, bool isSimpleFormat);

} // namespace tessel

#endif
