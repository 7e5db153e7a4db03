#!/bin/sh
# A build of a generated collection piped in, under a limit on the build's
# virtual memory (ulimit -v, in kB): prints what it says and its exit status.
# Each of the ENTRIES entries holds its number and BYTES bytes of letters.
#   build_generated.sh QUIP_DB LIMIT_KB ENTRIES BYTES
awk -v entries="$3" -v bytes="$4" 'BEGIN {
  pad = "q"
  while (length(pad) < bytes) pad = pad pad
  pad = substr(pad, 1, bytes)
  for (i = 1; i <= entries; i++) printf "Entry %d %s\n%%\n", i, pad
}' | (ulimit -v "$2" && exec "$1" build -o x.db - 2>&1)
echo $?
