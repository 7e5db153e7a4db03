#!/bin/sh
# A build under a resource limit of the shell (ulimit OPTION VALUE): prints
# what it says and its exit status.
#   build_under_limit.sh QUIP_DB OPTION VALUE SOURCE
ulimit "$2" "$3"
"$1" build -o x.db "$4" 2>&1
echo $?
