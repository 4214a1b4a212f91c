#ifndef VEXA_TESTS_CHILDOUTPUT_H
#define VEXA_TESTS_CHILDOUTPUT_H

// Tests that fork a child to run something once per process (start-up
// handling, first constructions, calls that end the process) collect what the
// child reports through a pipe.

#include <unistd.h>

#include <string>

namespace vexa_test {

// Everything readable from (fd) until its writers close it.
inline std::string ReadAllFrom(int fd)
{
   std::string s;
   char buf[1024];
   ssize_t n;
   while((n = read(fd, buf, sizeof(buf))) > 0) s.append(buf, (size_t) n);
   return s;
}

} // namespace vexa_test

#endif
