/* Runs a program on this console after setting the console's output code page,
   and records the code page before, during and after the run, and the exit
   code, for the tests to check that quip.exe shows UTF-8 and puts the code
   page back ("during" is the code page seen while it runs, polled, so a
   short run may end first). With "ctrl-c", it sends the console Ctrl-C once
   the code page has changed, as a user would to end the program; with
   "file", the program's standard output is the file RESULT.out instead.

     console_probe.exe RESULT CODEPAGE run|ctrl-c|file PROGRAM [ARGUMENT...]

   RESULT gets "before=N during=N after=N exit=N"; exit code 77 when there is
   no console here. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr,
            "usage: console_probe.exe RESULT CODEPAGE run|ctrl-c|file PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) {
    return 77;
  }
  const int sendCtrlC = strcmp(argv[3], "ctrl-c") == 0;
  const int toFile = strcmp(argv[3], "file") == 0;
  if (SetConsoleOutputCP((UINT)strtoul(argv[2], NULL, 10)) == 0) {
    return 3;
  }
  const UINT before = GetConsoleOutputCP();

  char commandLine[4096] = "";
  for (int i = 4; i < argc; ++i) {
    strncat(commandLine, i == 4 ? "\"" : " \"", sizeof commandLine - strlen(commandLine) - 1);
    strncat(commandLine, argv[i], sizeof commandLine - strlen(commandLine) - 1);
    strncat(commandLine, "\"", sizeof commandLine - strlen(commandLine) - 1);
  }
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (toFile) {
    char outName[MAX_PATH];
    snprintf(outName, sizeof outName, "%s.out", argv[1]);
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = CreateFileA(outName, GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, NULL);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    if (startup.hStdOutput == INVALID_HANDLE_VALUE) {
      return 5;
    }
  }
  PROCESS_INFORMATION process;
  if (!CreateProcessA(NULL, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    return 4;
  }
  /* The code page while the program runs: UTF-8 once it has switched. */
  UINT during = before;
  for (int i = 0; i < 6000 && during != CP_UTF8; ++i) {
    if (WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0) {
      break;
    }
    during = GetConsoleOutputCP();
  }
  if (sendCtrlC) {
    /* To every process on this console, this one excepted. */
    SetConsoleCtrlHandler(NULL, TRUE);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
  WaitForSingleObject(process.hProcess, 60000);
  if (toFile) {
    CloseHandle(startup.hStdOutput);
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  const UINT after = GetConsoleOutputCP();

  FILE* result = fopen(argv[1], "w");
  if (result == NULL) {
    return 6;
  }
  fprintf(result, "before=%u during=%u after=%u exit=%lu\n", before, during, after,
          (unsigned long)exitCode);
  fclose(result);
  return 0;
}
