// Runs the rest of its command line, and appends the program's exit code to the verdict file.
// See run-in-wine.
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static void Require(BOOL succeeded, const char* what) {
  if (!succeeded) {
    fprintf(stderr, "run-in-wine: cannot %s (error %lu)\n", what, GetLastError());
    exit(EXIT_FAILURE);
  }
}

// The program is no child of ours to Linux, so whoever kills us would leave it running.
static BOOL TieToThisProcess(HANDLE process) {
  const HANDLE job = CreateJobObjectA(NULL, NULL);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {.BasicLimitInformation.LimitFlags =
                                                     JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE};
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
         AssignProcessToJobObject(job, process);
}

// Makes the suspended program load the witness before its own code runs.
static BOOL AddWitness(const PROCESS_INFORMATION* program) {
  static const char path[] = "C:\\wine_witness.dll";
  void* copy = VirtualAllocEx(program->hProcess, NULL, sizeof path, MEM_COMMIT, PAGE_READWRITE);
  return WriteProcessMemory(program->hProcess, copy, path, sizeof path, NULL) &&
         QueueUserAPC((PAPCFUNC)(void (*)(void))LoadLibraryA, program->hThread, (ULONG_PTR)copy);
}

int main(void) {
  wchar_t* command = wcschr(GetCommandLineW(), L' ') + 1;  // Our own path has no blank.
  STARTUPINFOW startup = {.cb = sizeof startup};
  PROCESS_INFORMATION program;
  Require(CreateProcessW(NULL, command, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup,
                         &program),
          "start the program");
  Require(TieToThisProcess(program.hProcess) && AddWitness(&program), "prepare the program");
  ResumeThread(program.hThread);

  DWORD code = 0;
  WaitForSingleObject(program.hProcess, INFINITE);
  Require(GetExitCodeProcess(program.hProcess, &code), "get the exit code");
  FILE* verdict = fopen(getenv("VERDICT_FILE"), "ab");
  Require(verdict && fprintf(verdict, "%lu", code) > 0 && fclose(verdict) == 0, "save the verdict");
  return EXIT_SUCCESS;
}
