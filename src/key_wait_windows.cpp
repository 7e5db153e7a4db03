#include <conio.h>
#include <windows.h>

#include <cstdio>

#include "key_wait.h"

// A console gives one key press without Enter and without echo through
// _getch; a pipe or file gives one byte, read from the handle itself so that
// the C runtime's text mode neither looks ahead nor keeps a byte back.
void waitForKey() {
  std::fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) != 0) {
    // A function or arrow key comes as two codes, a lead code first.
    const int key = _getch();
    if (key == 0 || key == 0xE0) {
      _getch();
    }
    return;
  }
  char key = 0;
  DWORD got = 0;
  ReadFile(input, &key, 1, &got, nullptr);
}
