#include "KalvexdMain.h"

int main(int argc, char ** argv)
{
   return kalvexdmain(argc, argv);
}
