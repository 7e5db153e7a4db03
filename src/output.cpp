/*
 * Puts each text out as its own line, flushed before returning.
 */
#include "output.h"

void writeLine(std::FILE* stream, const char* text) {
  std::fputs(text, stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
