#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks TAVRO's two Debian packages, tavro (the browser) and tavro-logo (the picture maker): the
# files each holds, that its Depends names the packages of the shared libraries its program loads
# and no others, its other relations, that the packed programs run, and lintian.
#   package_test.sh --build-tree BUILD_FOLDER   packs that build tree first (any build type), into
#                                               a scratch folder
#   package_test.sh PACKAGE_FOLDER              the release packages that scripts/package left
#                                               there; besides: their hardening, lintian's
#                                               informational and pedantic tags, an install into a
#                                               new minimal system, and a second build of the tree
#                                               that must give the same bytes
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

release=false
case "${1:-}" in
    --build-tree)
        [ -f "${2:-}/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in '${2:-}'"
        # The umask that scripts/package packs with.
        (umask 022 && cpack --config "$2/CPackConfig.cmake" -B "$scratch/out") \
            >"$scratch/cpack.log" 2>&1 </dev/null ||
            { cat "$scratch/cpack.log" >&2; fail "cpack could not pack $2"; }
        folder=$scratch/out
        ;;
    "" | -*) fail "usage: package_test.sh PACKAGE_FOLDER | --build-tree BUILD_FOLDER" ;;
    *)
        folder=$1
        release=true
        ;;
esac
shopt -s nullglob
browser_packages=("$folder"/tavro_*.deb)
logo_packages=("$folder"/tavro-logo_*.deb)
shopt -u nullglob
[ ${#browser_packages[@]} -eq 1 ] || fail "not one tavro_*.deb in $folder: ${browser_packages[*]}"
[ ${#logo_packages[@]} -eq 1 ] || fail "not one tavro-logo_*.deb in $folder: ${logo_packages[*]}"
browser=${browser_packages[0]}
logo=${logo_packages[0]}
version=$(dpkg-deb -f "$browser" Version)
[ "$(dpkg-deb -f "$logo" Version)" = "$version" ] || fail "the two packages' versions differ"

# A relation field's package names, one a line, without versions.
related() {
    dpkg-deb -f "$1" "$2" | tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/[[:space:]]//g' | sed '/^$/d'
}
owner_of() {
    local owner
    owner=$(dpkg -S "$1" 2>/dev/null || dpkg -S "$(realpath "$1")" 2>/dev/null) ||
        fail "no installed package holds $1"
    echo "${owner%%:*}"
}

unpacked="$scratch/unpacked"
# One package: its name, files, Depends against what its program loads, and the program's runs.
check_package() {
    local package=$1 name=$2
    local root="$unpacked/$name"
    [ "$(dpkg-deb -f "$package" Package)" = "$name" ] || fail "$package is not named $name"
    # The program, its manual page, and the licence and changelog in a folder of its own: the
    # other program's files belong to the other package.
    local files expected
    files=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
    expected=$(sort <<EOF
-rwxr-xr-x root/root ./usr/bin/$name
-rw-r--r-- root/root ./usr/share/doc/$name/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/$name/copyright
-rw-r--r-- root/root ./usr/share/man/man1/$name.1.gz
EOF
)
    [ "$files" = "$expected" ] ||
        fail "$name holds other files than it should:"$'\n'"$files"$'\n'"expected:"$'\n'"$expected"
    mkdir -p "$root"
    dpkg-deb -x "$package" "$root"
    local program="$root/usr/bin/$name"

    # Depends is exactly the packages of the libraries the program names itself, each once: what
    # those load in turn, their own packages depend on.
    local depends depended needed
    depends=$(dpkg-deb -f "$package" Depends)
    depended=$(related "$package" Depends)
    [ -z "$(sort <<<"$depended" | uniq -d)" ] || fail "$name's Depends names a package twice: $depends"
    needed=$(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }' | while read -r library; do
        path=$(ldd "$program" | awk -v name="$library" '$1 == name && $3 ~ /^\// { print $3 }')
        [ -n "$path" ] || fail "$name needs $library, which is not found"
        owner_of "$path"
    done | sort -u)
    [ "$(sort <<<"$depended")" = "$needed" ] ||
        fail "$name's Depends ($depends) is not the packages of the libraries it loads:"$'\n'"$needed"

    # libc6 must be at least as new as the newest GLIBC symbol version the program uses.
    local newest stated
    newest=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -1)
    stated=$(sed -nE 's/(^|.*, *)libc6 \(>= ([0-9.]+)\).*/\2/p' <<<"$depends")
    [ -n "$stated" ] || fail "$name's Depends gives libc6 no lowest version: $depends"
    dpkg --compare-versions "$stated" ge "$newest" ||
        fail "$name needs GLIBC $newest but Depends allows libc6 $stated"

    [ "$("$program" --version </dev/null)" = "$name $version" ] ||
        fail "the packed $name's --version does not say $name $version"
    "$program" --help </dev/null | grep -q "^Usage: $name" || fail "the packed $name's --help"
    local status=0
    "$program" --no-such-option </dev/null 2>/dev/null || status=$?
    [ "$status" -eq 2 ] || fail "an unknown argument to $name ended with $status, not 2"

    if command -v groff >/dev/null; then
        local warnings
        warnings=$(zcat "$root/usr/share/man/man1/$name.1.gz" | groff -man -ww -z -Tutf8 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$name.1 formats with warnings:"$'\n'"$warnings"
    fi
}
check_package "$browser" tavro
check_package "$logo" tavro-logo

# The browser does without libvips, and loads libchafa only for the preview and libnbd only for
# a served disk: a system without them still runs it. ncurses-term holds the descriptions of
# most terminals.
for library in libvips42 libchafa0 libnbd0; do
    ! related "$browser" Depends | grep -qx "$library" || fail "tavro Depends on $library"
done
for recommended in libchafa0 ncurses-term libnbd0 qemu-utils; do
    related "$browser" Recommends | grep -qx "$recommended" || fail "tavro does not recommend $recommended"
done
related "$browser" Suggests | grep -qx tavro-logo || fail "tavro does not suggest tavro-logo"
# tavro-logo's --preview loads libchafa.
related "$logo" Recommends | grep -qx libchafa0 || fail "tavro-logo does not recommend libchafa0"

# A bitmap of one orange pixel, and a file that only starts like one.
{
    printf 'BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0'
    head -c 24 /dev/zero
    printf '\x20\x80\xff\0'
} >"$scratch/orange.bmp"
printf 'BM' >"$scratch/not-an-image.bmp"
packed_logo="$unpacked/tavro-logo/usr/bin/tavro-logo"
"$packed_logo" "$scratch/orange.bmp" "$scratch/ORANGE.RLE" </dev/null >/dev/null ||
    fail "the packed tavro-logo could not make a picture from a bitmap"
[ "$(head -c 2 "$scratch/ORANGE.RLE")" = BM ] || fail "tavro-logo wrote no bitmap"
status=0
"$packed_logo" "$scratch/not-an-image.bmp" "$scratch/OUT.RLE" </dev/null 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "tavro-logo on a broken bitmap ended with $status, not 1"
[ ! -e "$scratch/OUT.RLE" ] || fail "tavro-logo wrote a picture from a broken bitmap"

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
if ! $release; then
    # What Debian's archive checks: no error and no warning.
    findings=$(lintian --fail-on none "$browser" "$logo" 2>/dev/null | grep -E '^[EW]: ' || true)
    [ -z "$findings" ] || fail "lintian:"$'\n'"$findings"
    echo "packages ok: $(basename "$browser"), $(basename "$logo")"
    exit 0
fi

# ---------------------------------------------------------------------------------------------
# The release only

# Every tag, the informational and pedantic ones too: none may be an error or a warning, nor say
# that hardening or stripping was missed.
lintian -I --pedantic --fail-on none "$browser" "$logo" >"$scratch/lintian.txt" 2>/dev/null
echo "lintian -I --pedantic:"
sed 's/^/  /' "$scratch/lintian.txt"
findings=$(grep -E '^[EW]: |: hardening-|: binary-has-unneeded-section' "$scratch/lintian.txt" || true)
[ -z "$findings" ] || fail "lintian -I --pedantic:"$'\n'"$findings"

# Position independent, stack protector, fortified calls, read-only relocations, immediate
# binding. The compiler of Debian 12 marks no program for control flow protection, whatever it is
# told, so that one is not asked for.
command -v hardening-check >/dev/null || fail "hardening-check is not installed (devscripts)"
for name in tavro tavro-logo; do
    report=$(hardening-check --nocfprotection "$unpacked/$name/usr/bin/$name") ||
        fail "$name is not hardened:"$'\n'"$report"
done

# Into a new minimal system of the host's release, as a user would install them: what each
# brings, with and without Recommends, and the programs run there on its libraries.
if [ "$(id -u)" -eq 0 ] && command -v mmdebstrap >/dev/null; then
    root="$scratch/system"
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mmdebstrap --quiet --variant=minbase --skip=cleanup/apt/lists "$codename" "$root" \
        </dev/null >"$scratch/mmdebstrap.log" 2>&1 ||
        { cat "$scratch/mmdebstrap.log" >&2; fail "mmdebstrap could not make a minimal $codename"; }
    cp "$browser" "$logo" "$scratch/orange.bmp" "$root/tmp/"
    in_system() { chroot "$root" "$@" </dev/null; }
    # Both counted on the new system, before either is installed.
    for package in "$browser" "$logo"; do
        name=$(dpkg-deb -f "$package" Package)
        file=/tmp/$(basename "$package")
        with=$(in_system apt-get install -s --install-recommends "$file" | grep -c '^Inst' || true)
        without=$(in_system apt-get install -s --no-install-recommends "$file" | grep -c '^Inst' || true)
        echo "$name installs $without packages into a minimal $codename, itself included" \
             "($with with Recommends)"
        if [ "$name" = tavro ] && [ "$without" -gt 5 ]; then
            fail "tavro brings $without packages into a minimal system, more than 5"
        fi
    done
    for package in "$browser" "$logo"; do
        name=$(dpkg-deb -f "$package" Package)
        in_system apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$package")" \
            >"$scratch/apt.log" 2>&1 ||
            { cat "$scratch/apt.log" >&2; fail "$name does not install into a minimal system"; }
        [ "$(in_system "$name" --version)" = "$name $version" ] ||
            fail "the installed $name's --version does not say $name $version"
        in_system "$name" --help | grep -q "^Usage: $name" || fail "the installed $name's --help"
    done
    in_system tavro-logo /tmp/orange.bmp /tmp/ORANGE.RLE >/dev/null ||
        fail "the installed tavro-logo could not make a picture on the minimal system's libvips"
else
    # Without root or mmdebstrap: both into an empty root with dpkg, the Depends held against
    # the host's libraries above, and the installed programs run on those.
    echo "no install into a minimal system: it needs root and mmdebstrap"
    root="$scratch/dpkg-root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    dpkg --root="$root" --log=/dev/null --force-depends --force-not-root \
        -i "$browser" "$logo" >"$scratch/dpkg.log" 2>&1 ||
        { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the packages"; }
    for name in tavro tavro-logo; do
        [ "$("$root/usr/bin/$name" --version </dev/null)" = "$name $version" ] ||
            fail "the installed $name's --version does not say $name $version"
        "$root/usr/bin/$name" --help </dev/null | grep -q "^Usage: $name" ||
            fail "the installed $name's --help"
    done
fi

# A second build of the same tree in another folder, under another umask, gives the same bytes.
(umask 077 && "$top/scripts/package" "$scratch/again") >"$scratch/again.log" 2>&1 </dev/null ||
    { cat "$scratch/again.log" >&2; fail "the second build failed"; }
for package in "$browser" "$logo"; do
    again="$scratch/again/$(basename "$package")"
    cmp "$package" "$again" >&2 ||
        fail "two builds of one tree give different $(basename "$package"):"$'\n'"$(diff \
            <(dpkg-deb -c "$package"; ar tv "$package") <(dpkg-deb -c "$again"; ar tv "$again"))"
    echo "built twice, the same bytes: $(sha256sum "$package" | cut -d' ' -f1) $(basename "$package")"
done

echo "packages ok: $(basename "$browser"), $(basename "$logo")"
