#!/bin/sh
# Runs a test program under wine. Now and then wine's loader ends a program
# before it starts (no output at all, a failing status), when many start at
# once: such a run is tried again, up to twice, and says so. A program that
# started always prints before it ends (GoogleTest's first lines), so a real
# failure is never run twice.
#   RunUnderWine.sh WINE PROGRAM [ARG...]
wine=$1
shift
out=$(mktemp) || exit 2
trap 'rm -f "$out"' EXIT
for try in 1 2 3; do
  WINEDEBUG=-all "$wine" "$@" >"$out" 2>&1
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$try" -eq 3 ]; then
    cat "$out"
    exit "$status"
  fi
  echo "RunUnderWine.sh: wine ended $1 before it started (status $status); run again" >&2
done
