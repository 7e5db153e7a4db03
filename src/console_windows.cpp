#include <windows.h>

#include <cstdio>
#include <cstdlib>

// The quotations are UTF-8, and a console shows the bytes written to it in its
// output code page, by default an OEM one (437, 850) that turns "é" into "├⌐".
// So while quip runs, a console on standard output is switched to UTF-8, and
// its own code page is put back on every way out: the end of main, the exit
// after an error line, and Ctrl-C, Ctrl-Break or a closed window. Output to a
// file or pipe is left alone; the bytes written are the same either way.
//
// This file is linked into quip.exe itself (cmake/windows.cmake), so that it
// takes effect before main without a line in the code shared with Linux.

namespace {

// The console's own code page, or 0 when there is none to put back; volatile,
// since the handler below reads and clears it on a thread of its own.
volatile UINT savedCodePage = 0;

void restoreCodePage() {
  if (savedCodePage == 0) {
    return;
  }
  // What is still buffered is shown in UTF-8, as the rest was.
  std::fflush(stdout);
  SetConsoleOutputCP(savedCodePage);
  savedCodePage = 0;
}

// Runs on a thread of its own while the main one may hold the output's lock,
// so it only puts the code page back, and clears it so that the exit that
// follows does not flush; the default handler then ends the run.
BOOL WINAPI onConsoleEvent(DWORD /*event*/) {
  const UINT codePage = savedCodePage;
  if (codePage != 0) {
    savedCodePage = 0;
    SetConsoleOutputCP(codePage);
  }
  return FALSE;
}

bool switchConsoleToUtf8() {
  DWORD mode = 0;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetConsoleMode(output, &mode) == 0) {
    return false;
  }
  const UINT codePage = GetConsoleOutputCP();
  if (codePage == 0 || codePage == CP_UTF8) {
    return false;
  }
  savedCodePage = codePage;
  std::atexit(restoreCodePage);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  if (SetConsoleOutputCP(CP_UTF8) == 0) {
    savedCodePage = 0;
    return false;
  }
  return true;
}

const bool consoleSwitched = switchConsoleToUtf8();

}  // namespace
