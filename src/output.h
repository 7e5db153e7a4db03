#pragma once

#include <cstdio>

// Writes text and a line feed to stream, then flushes it; write errors are
// deliberately ignored (a closed or full output must not change the run).
void writeLine(std::FILE* stream, const char* text);
