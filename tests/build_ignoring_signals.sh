#!/bin/sh
# A build whose caller ignores hang-ups and interrupts, sent both until it
# ends: the build must finish as if nothing had come. Prints its exit status.
#   build_ignoring_signals.sh QUIP_DB SOURCE
trap '' HUP INT
"$1" build -o x.db "$2" >/dev/null &
pid=$!
while kill -HUP $pid 2>/dev/null && kill -INT $pid 2>/dev/null; do :; done
wait $pid
echo $?
