#!/usr/bin/env bash
# Builds the .deb and .tar.gz packages, unpacks the .deb into a scratch
# directory (never into the system), checks that both hold the same files and
# lists the sample with the vxlist the .deb holds.
#   CheckPackage.sh BUILD_DIR SAMPLE_GDS EXPECTED_LISTING LICENSE
set -euo pipefail
build=$1 sample=$2 expected=$3 license=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null && cpack -G TGZ -B "$scratch/out" >/dev/null)
deb=$(ls "$scratch"/out/*.deb)
tgz=$(ls "$scratch"/out/*.tar.gz)
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root/usr
test -x "$root/bin/vxlist"
gzip -t "$root/share/man/man1/vxlist.1.gz"
gzip -t "$root/share/doc/vxlist/changelog.gz"
# The copyright file carries the licence's terms, line for line.
sed -n '/^Permission/,$p' "$license" | sed 's/^$/./; s/^/ /' >"$scratch/terms"
grep -qxF 'Copyright: 2026 The vxlist authors' "$root/share/doc/vxlist/copyright"
grep -qF -f "$scratch/terms" "$root/share/doc/vxlist/copyright"
test "$(grep -cxF -f "$scratch/terms" "$root/share/doc/vxlist/copyright")" = "$(wc -l <"$scratch/terms")"
# Stripped, and its dependencies found from the binary.
! readelf -S "$root/bin/vxlist" | grep -qF '.symtab'
dpkg-deb -f "$deb" Depends | grep -Eq 'libisal|zlib1g'

# The .tgz holds the same files below its top folder.
(cd "$scratch/root" && find usr -type f | sed 's|^usr/||' | sort) >"$scratch/deb-files"
tar -tzf "$tgz" | grep -v '/$' | cut -d/ -f2- | sort >"$scratch/tgz-files"
diff "$scratch/deb-files" "$scratch/tgz-files"

cp "$sample" "$scratch/sample.gds"
(cd "$scratch" && ./root/usr/bin/vxlist sample.gds >console.txt)
cmp "$scratch/sample.VXL" "$expected"
grep -q '^ ++ Output file created : sample.VXL$' "$scratch/console.txt"
echo "package ok: $(basename "$deb"), $(basename "$tgz")"
