#!/usr/bin/env bash
# Checks a Debian package of TAVRO: the files it holds, that Depends names the package of every
# shared library the packed program loads, and that the packed program runs.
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

[ "$(dpkg-deb -f "$package" Package)" = tavro ] || fail "the package is not named tavro"
version=$(dpkg-deb -f "$package" Version)
depends=$(dpkg-deb -f "$package" Depends)
# Package names alone, one a line, without version constraints.
depended=$(tr ',' '\n' <<<"$depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g')
grep -qx libncursesw6 <<<"$depended" || fail "Depends lacks libncursesw6: $depends"

root="$scratch/root"
dpkg-deb -x "$package" "$root"
program="$root/usr/bin/tavro"
[ "$("$program" --version </dev/null)" = "tavro $version" ] ||
    fail "the packed program's --version does not say tavro $version"
"$program" --help </dev/null | grep -q '^Usage: tavro' || fail "the packed program's --help"
status=0
"$program" --no-such-option </dev/null 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "an unknown argument ended with $status, not 2"

# Every library the program itself needs must come with a package that Depends names; what
# those load in turn their own packages depend on.
needed_names=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
while read -r library; do
    owner=$(dpkg -S "$library" 2>/dev/null || dpkg -S "$(realpath "$library")" 2>/dev/null) ||
        fail "no installed package holds $library"
    owner=${owner%%:*}
    grep -qx "$owner" <<<"$depended" || fail "$library is in $owner, which Depends lacks: $depends"
done < <(ldd "$program" | awk -v names="$needed_names" '
    BEGIN { split(names, list, "\n"); for (i in list) wanted[list[i]] = 1 }
    $2 == "=>" && $3 ~ /^\// && ($1 in wanted) { print $3 }')

# libc6 must be at least as new as the newest GLIBC symbol version the program uses.
if command -v objdump >/dev/null; then
    needed=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
    stated=$(sed -nE 's/(^|.*, *)libc6 \(>= ([0-9.]+)\).*/\2/p' <<<"$depends")
    [ -n "$stated" ] || fail "Depends gives libc6 no lowest version: $depends"
    dpkg --compare-versions "$stated" ge "$needed" ||
        fail "the program needs GLIBC $needed but Depends allows libc6 $stated"
fi

# The manual page must format without warnings.
manual=$(ls "$root"/usr/share/man/man1/tavro.1*)
if command -v groff >/dev/null; then
    warnings=$(zcat -f "$manual" | groff -man -ww -z -Tutf8 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "the manual page formats with warnings:"$'\n'"$warnings"
fi

echo "package ok: $(basename "$package") (Depends: $depends)"
