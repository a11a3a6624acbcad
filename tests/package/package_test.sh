#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a Debian package of TAVRO: the files it holds, that Depends names the package of every
# shared library the packed programs load, and that the packed programs run.
#   package_test.sh PACKAGE.deb
#   package_test.sh --build-tree BUILD_FOLDER   packs that build tree first, into a scratch folder
set -euo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ "${1:-}" = "--build-tree" ]; then
    [ -f "${2:-}/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in '${2:-}'"
    cpack --config "$2/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 </dev/null ||
        { cat "$scratch/cpack.log" >&2; fail "cpack could not pack $2"; }
    package=$(ls "$scratch"/out/*.deb)
else
    package=${1:?usage: package_test.sh PACKAGE.deb | --build-tree BUILD_FOLDER}
fi
[ -f "$package" ] || fail "no package at $package"

contents=$(dpkg-deb -c "$package")
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/tavro$' <<<"$contents" ||
    fail "no executable ./usr/bin/tavro owned by root in $package:"$'\n'"$contents"
grep -Eq '^-rw-r--r-- root/root .* \./usr/share/man/man1/tavro\.1(\.gz)?$' <<<"$contents" ||
    fail "no manual page ./usr/share/man/man1/tavro.1 in $package:"$'\n'"$contents"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/tavro-logo$' <<<"$contents" ||
    fail "no executable ./usr/bin/tavro-logo owned by root in $package:"$'\n'"$contents"
grep -Eq '^-rw-r--r-- root/root .* \./usr/share/man/man1/tavro-logo\.1(\.gz)?$' <<<"$contents" ||
    fail "no manual page ./usr/share/man/man1/tavro-logo.1 in $package:"$'\n'"$contents"

[ "$(dpkg-deb -f "$package" Package)" = tavro ] || fail "the package is not named tavro"
version=$(dpkg-deb -f "$package" Version)
depends=$(dpkg-deb -f "$package" Depends)
# Package names alone, one a line, without version constraints.
depended=$(tr ',' '\n' <<<"$depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g')
grep -qx libncursesw6 <<<"$depended" || fail "Depends lacks libncursesw6: $depends"
grep -qx libvips42 <<<"$depended" || fail "Depends lacks libvips42: $depends"
# The preview loads libchafa itself, so no program names it and it is stated by hand.
grep -qx libchafa0 <<<"$depended" || fail "Depends lacks libchafa0: $depends"
twice=$(sort <<<"$depended" | uniq -d)
[ -z "$twice" ] || fail "Depends names $twice more than once: $depends"

# What Debian's archive checks: no error and no warning.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
findings=$(lintian --fail-on none "$package" 2>/dev/null | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || fail "lintian on $(basename "$package"):"$'\n'"$findings"

root="$scratch/root"
dpkg-deb -x "$package" "$root"
program="$root/usr/bin/tavro"
logo="$root/usr/bin/tavro-logo"
for packed in "$program" "$logo"; do
    name=$(basename "$packed")
    [ "$("$packed" --version </dev/null)" = "$name $version" ] ||
        fail "the packed $name's --version does not say $name $version"
    "$packed" --help </dev/null | grep -q "^Usage: $name" || fail "the packed $name's --help"
    status=0
    "$packed" --no-such-option </dev/null 2>/dev/null || status=$?
    [ "$status" -eq 2 ] || fail "an unknown argument to $name ended with $status, not 2"
done

# Every library the programs name themselves must come with a package that Depends names; what
# those load in turn their own packages depend on.
owner_of() {
    local owner
    owner=$(dpkg -S "$1" 2>/dev/null || dpkg -S "$(realpath "$1")" 2>/dev/null) ||
        fail "no installed package holds $1"
    echo "${owner%%:*}"
}
for packed in "$program" "$logo"; do
    name=$(basename "$packed")
    while read -r needed; do
        library=$(ldd "$packed" | awk -v name="$needed" '$1 == name && $3 ~ /^\// { print $3 }')
        [ -n "$library" ] || fail "$name needs $needed, which is not found"
        owner=$(owner_of "$library")
        grep -qx "$owner" <<<"$depended" ||
            fail "$name needs $library, in $owner, which Depends lacks: $depends"
    done < <(objdump -p "$packed" | awk '$1 == "NEEDED" { print $2 }')
done

# libc6 must be at least as new as the newest GLIBC symbol version the programs use.
if command -v objdump >/dev/null; then
    needed=$(objdump -T "$program" "$logo" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' |
        sort -uV | tail -1)
    stated=$(sed -nE 's/(^|.*, *)libc6 \(>= ([0-9.]+)\).*/\2/p' <<<"$depends")
    [ -n "$stated" ] || fail "Depends gives libc6 no lowest version: $depends"
    dpkg --compare-versions "$stated" ge "$needed" ||
        fail "the programs need GLIBC $needed but Depends allows libc6 $stated"
fi

# The packed tavro-logo makes a picture from a bitmap of one orange pixel, and refuses a file
# that only starts like one.
{
    printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0'
    head -c 24 /dev/zero
    printf '\x20\x80\xff\0'
} >"$scratch/orange.bmp"
"$logo" "$scratch/orange.bmp" "$scratch/ORANGE.RLE" </dev/null >/dev/null ||
    fail "the packed tavro-logo could not make a picture from a bitmap"
[ "$(head -c 2 "$scratch/ORANGE.RLE")" = BM ] || fail "tavro-logo wrote no bitmap"
printf 'BM' >"$scratch/not-an-image.bmp"
status=0
"$logo" "$scratch/not-an-image.bmp" "$scratch/OUT.RLE" </dev/null 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "tavro-logo on a broken bitmap ended with $status, not 1"
[ ! -e "$scratch/OUT.RLE" ] || fail "tavro-logo wrote a picture from a broken bitmap"

# The manual pages must format without warnings.
for manual in "$root"/usr/share/man/man1/tavro.1* "$root"/usr/share/man/man1/tavro-logo.1*; do
    if command -v groff >/dev/null; then
        warnings=$(zcat -f "$manual" | groff -man -ww -z -Tutf8 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$(basename "$manual") formats with warnings:"$'\n'"$warnings"
    fi
done

echo "package ok: $(basename "$package") (Depends: $depends)"
