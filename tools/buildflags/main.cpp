// Prints the library's build-flag report: the first runnable program, and a
// quick way to see how this build was configured.
#include <cstdio>

int main()
{
   printf("Stagora build\n");
   return 0;
}
