#pragma once

// Flushes standard output, then reads and discards one byte of standard
// input, leaving the rest unread; returns at its end or on a failed read. A
// terminal or console gives the byte of one key press, without Enter and
// without echo, and is left in the state it was in.
void waitForKey();
