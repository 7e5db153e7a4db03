#!/bin/sh
# Two readers run quip in a loop while the database is rebuilt from a.txt and
# b.txt over and over. Each reader prints "error" for a clean error line,
# "bad: ..." for anything but a whole quotation, and "runs N" at the end;
# the writer "bad build" for a failed build and "builds N".
#   replace_while_reading.sh QUIP QUIP_DB SECONDS
quip=$1
quip_db=$2
end=$(($(date +%s) + $3))
reader() {
  n=0
  while [ "$(date +%s)" -lt $end ]; do
    out=$("$quip"; echo "rc=$?")
    case "$out" in
      'Alpha one.
rc=0'|'Alpha two.
rc=0'|'Alpha three.
rc=0'|'Beta one.
rc=0'|'Beta two.
rc=0') ;;
      'Error: '*'
rc=1') echo error ;;
      *) echo "bad: $out" ;;
    esac
    n=$((n + 1))
  done
  echo "runs $n"
}
writer() {
  n=0
  while [ "$(date +%s)" -lt $end ]; do
    for c in a b; do
      "$quip_db" build --force $c.txt >/dev/null 2>&1 || echo 'bad build'
      n=$((n + 1))
    done
  done
  echo "builds $n"
}
reader & reader & writer & wait
