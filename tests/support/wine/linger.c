// Preloaded, it keeps the Linux process of ending.exe and of its parent alive after their Windows
// programs have ended, until Wine's server kills it.
#define _GNU_SOURCE
#include <errno.h>
#include <string.h>
#include <unistd.h>

__attribute__((destructor)) static void Linger(void) {
  if (strstr(program_invocation_name, "ending.exe") ||
      strstr(program_invocation_name, "wine_parent.exe")) {
    pause();
  }
}
