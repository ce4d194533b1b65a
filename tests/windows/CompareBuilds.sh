#!/usr/bin/env bash
# Lists the same inputs with a Linux build and a Windows build (under wine)
# and compares every listing, every console line and every exit status: the
# fuzzer's seeds (the fixture library first, then every record type in every
# context, cut lengths, compressed members) and 200 generated layouts, whole,
# cut short, with bytes overwritten and compressed. Each build lists the
# default form and the exact one.
#   CompareBuilds.sh LINUX_BUILD WINDOWS_BUILD [WINE]
# LINUX_BUILD needs the tests and benchmarks built (make_corpus, make_layout).
set -euo pipefail
linux=$(realpath "$1") win=$(realpath "$2") wine=${3:-wine}
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/in"
"$linux/tests/fuzz/make_corpus" "$work/in" >/dev/null
for seed in $(seq 1 200); do
  f="$work/in/layout-$seed.gds"
  "$linux/bench/make_layout" "$f" 64k "$seed"
  size=$(stat -c %s "$f")
  case $((seed % 4)) in
    1) truncate -s $(((seed * 7919) % size)) "$f" ;;  # cut short, anywhere
    2) for k in 1 2 3; do  # three bytes overwritten
         printf "\\x$(printf %02x $(((seed * k * 31) % 256)))" |
           dd of="$f" bs=1 seek=$(((seed * k * 104729) % size)) conv=notrunc status=none
       done ;;
    3) gzip -n -1 "$f" ;;
  esac
done
inputs=$(cd "$work/in" && ls | sort)
count=$(wc -l <<<"$inputs")

# Runs of up to 300 inputs each: a Windows command line holds 32767 characters.
list() {  # NAME COMMAND...: lists every input in $work/NAME with COMMAND
  local dir="$work/$1" status
  shift
  cp -r "$work/in" "$dir"
  : >"$dir/console"
  while read -r batch; do
    # shellcheck disable=SC2086
    status=0
    (cd "$dir" && "$@" $batch >>console 2>&1) || status=$?
    echo "status $status" >>"$dir/console"
  done < <(xargs -n 300 <<<"$inputs")
}
list linux "$linux/vxlist" -j 4
list windows "$wine" "$win/vxlist.exe" -j 4
list linux-exact "$linux/vxlist" -e -j 1
list windows-exact "$wine" "$win/vxlist.exe" -e -j 1

# A disk that fills: the same report, status and whole lines (where a tmpfs can be mounted).
full="not tried (no tmpfs could be mounted)"
mkdir -p "$work/full"
if mount -t tmpfs -o size=1m tmpfs "$work/full" 2>/dev/null; then
  "$linux/bench/make_layout" "$work/full/chip.gds" 400k 7
  for build in linux windows; do
    rm -f "$work/full/chip.VXL"
    status=0
    if [ $build = linux ]; then
      (cd "$work/full" && "$linux/vxlist" chip.gds >console) || status=$?
    else
      (cd "$work/full" && "$wine" "$win/vxlist.exe" chip.gds >console) || status=$?
    fi
    echo "status $status" >>"$work/full/console"
    cat "$work/full/console" "$work/full/chip.VXL" >"$work/full-$build"
  done
  umount "$work/full"
  cmp "$work/full-linux" "$work/full-windows"
  grep -q '^    Code : 101 (\[101\] Disk write error (full))$' "$work/full-linux"
  full="the same report, status and listing"
fi

listings=$(find "$work/linux" -name '*.VXL' | wc -l)
diff -r "$work/linux" "$work/windows"
diff -r "$work/linux-exact" "$work/windows-exact"
echo "$count inputs, $listings listings each form: the Linux and Windows builds agree byte for byte" \
  "($(grep -c '^status 0' "$work/linux/console") of $(grep -c '^status' "$work/linux/console") runs with status 0);" \
  "a full disk: $full"
