// Notes in the verdict file that the program it is loaded into has reached its own end. A program
// that is killed never tells its DLLs. See run-in-wine.
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void* reserved) {
  (void)module;
  (void)reserved;
  FILE* verdict = reason == DLL_PROCESS_DETACH ? fopen(getenv("VERDICT_FILE"), "ab") : NULL;
  if (verdict) {
    fputs("ended ", verdict);
    fclose(verdict);
  }
  return TRUE;
}
