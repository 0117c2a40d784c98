/* The program file an update test installs: run in the place of the
   development server after the restart, it says which version it is. */
#include <stdio.h>

int main(int argc, char** argv) {
  printf("tabulane-update-stub %s started with %d arguments\n", TABULANE_STUB_VERSION, argc - 1);
  fflush(stdout);
  return 0;
}
