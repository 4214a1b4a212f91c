#ifndef VEXA_TESTS_PRIVATENETWORK_H
#define VEXA_TESTS_PRIVATENETWORK_H

// Runs a test body in a child process with its own network namespace, so
// multicast tests see only the interfaces they make (a veth pair with fixed
// link-local addresses) and never disturb the machine's real network.
// Where namespaces cannot be made (no privilege), the caller skips.

#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace vexa_test {

// Result of RunInPrivateNetwork(): the body's exit code, or one of these.
enum {
   PRIVATE_NETWORK_UNAVAILABLE = 200,   // no namespace could be made here
   PRIVATE_NETWORK_SETUP_FAILED = 201,  // an "ip" command failed
   PRIVATE_NETWORK_CRASHED = 202        // the child did not exit normally
};

// Runs the shell commands (typically "ip link add ...") inside a fresh
// network namespace, then (body), in a child process.
inline int RunInPrivateNetwork(const std::vector<std::string> & setup, const std::function<int()> & body)
{
   const pid_t pid = fork();
   if (pid == 0)
   {
      if (unshare(CLONE_NEWNET) != 0) _exit(PRIVATE_NETWORK_UNAVAILABLE);
      for (const std::string & cmd : setup) if (system((cmd + " >/dev/null 2>&1").c_str()) != 0) _exit(PRIVATE_NETWORK_SETUP_FAILED);
      _exit(body());
   }
   int status = 0;
   if ((pid < 0)||(waitpid(pid, &status, 0) != pid)||(!WIFEXITED(status))) return PRIVATE_NETWORK_CRASHED;
   return WEXITSTATUS(status);
}

// Runs each body in a child process of its own, all at once, and waits for
// them: 0 when every child exited with 0, else the last non-zero exit code,
// or 3 for a child that could not be started or did not exit normally.
inline int RunChildren(const std::vector<std::function<int()> > & bodies)
{
   std::vector<pid_t> kids;
   for (const std::function<int()> & body : bodies)
   {
      const pid_t k = fork();
      if (k == 0) _exit(body());
      kids.push_back(k);
   }
   int worst = 0;
   for (pid_t k : kids)
   {
      int status = 0;
      if ((k < 0)||(waitpid(k, &status, 0) != k)||(!WIFEXITED(status))) worst = 3;
      else if (WEXITSTATUS(status) != 0) worst = WEXITSTATUS(status);
   }
   return worst;
}

// A veth pair (a, b), both up, with the link-local addresses fe80::(aHost)
// and fe80::(bHost) usable at once (no duplicate detection).
inline std::vector<std::string> VethPair(const std::string & a, const std::string & b, int aHost = 1, int bHost = 2)
{
   return {
      "ip link add " + a + " type veth peer name " + b,
      "ip link set " + a + " up",
      "ip link set " + b + " up",
      "ip -6 addr add fe80::" + std::to_string(aHost) + "/64 dev " + a + " nodad",
      "ip -6 addr add fe80::" + std::to_string(bHost) + "/64 dev " + b + " nodad",
   };
}

} // namespace vexa_test

#endif
