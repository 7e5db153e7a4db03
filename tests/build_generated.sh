#!/bin/sh
# A build of a generated collection piped in, under a limit on the build's
# virtual memory (ulimit -v, in kB): prints what it says and its exit status.
# Each of the ENTRIES entries holds its number and BYTES bytes of letters,
# written a piece at a time so that the generator stays small and quick.
#   build_generated.sh QUIP_DB LIMIT_KB ENTRIES BYTES
awk -v entries="$3" -v bytes="$4" 'BEGIN {
  piece = "q"
  while (length(piece) < 65536) piece = piece piece
  for (i = 1; i <= entries; i++) {
    printf "Entry %d ", i
    for (left = bytes; left > 0; left -= 65536) {
      printf "%s", (left < 65536 ? substr(piece, 1, left) : piece)
    }
    printf "\n%%\n"
  }
}' | (
  # dash and bash both take -v; a shell without it fails the test plainly.
  # shellcheck disable=SC3045
  ulimit -v "$2" && exec "$1" build -o x.db - 2>&1
)
echo $?
