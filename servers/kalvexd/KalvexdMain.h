#ifndef SERVERS_KALVEXD_KALVEXDMAIN_H
#define SERVERS_KALVEXD_KALVEXDMAIN_H

#include "tessel/message/Message.h"

// The daemon dispatcher of the kalvexd executable: runs the routine named by
// argv[1]. Returns the process exit code (10 with the usage text when no
// routine takes the name).
int kalvexdmain(int argc, char ** argv);

// Runs the special routine (name) (the part after its last "/") with the
// parsed arguments (args). An error when no routine takes the name.
tessel::status_t RunSpecialRoutine(const char * name, const tessel::Message & args, int argc, char ** argv);

#endif
