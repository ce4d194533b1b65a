#!/usr/bin/env bash
# Builds the .deb and .tar.gz packages, unpacks the .deb into a scratch
# directory (never into the system) and lists the sample with the vxlist it holds.
#   CheckPackage.sh BUILD_DIR SAMPLE_GDS EXPECTED_LISTING
set -euo pipefail
build=$1 sample=$2 expected=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null && cpack -G TGZ -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/*.deb)
tgz=$(ls "$scratch"/out/*.tar.gz)
dpkg-deb -x "$deb" "$scratch/root"
test -x "$scratch/root/usr/bin/vxlist"
test -f "$scratch/root/usr/share/man/man1/vxlist.1"
tar -tzf "$tgz" | grep -q 'bin/vxlist$'
tar -tzf "$tgz" | grep -q 'share/man/man1/vxlist.1$'

cp "$sample" "$scratch/sample.gds"
(cd "$scratch" && ./root/usr/bin/vxlist sample.gds >console.txt)
cmp "$scratch/sample.VXL" "$expected"
grep -q '^ ++ Output file created : sample.VXL$' "$scratch/console.txt"
echo "package ok: $(basename "$deb"), $(basename "$tgz")"
