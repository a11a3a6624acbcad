#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the sample photographs that the tests and benchmarks use (astronaut, chelsea and coffee
# from Debian's python3-skimage) into FOLDER: the package is downloaded and unpacked there, never
# installed. Without a way to download it, says so and leaves the photo tests to skip.
#   fetch-samples.sh FOLDER
set -euo pipefail

folder=${1:?usage: fetch-samples.sh FOLDER}
photos=(astronaut.png chelsea.png coffee.png)
mkdir -p "$folder"
have_all() {
    for photo in "${photos[@]}"; do
        [ -s "$folder/$photo" ] || return 1
    done
}
have_all && exit 0

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! (cd "$scratch" && apt-get download python3-skimage >/dev/null 2>&1 </dev/null); then
    echo "fetch-samples: could not download python3-skimage; the photo tests will skip" >&2
    exit 0
fi
dpkg-deb -x "$scratch"/python3-skimage_*.deb "$scratch/unpacked"
data=$(find "$scratch/unpacked" -type d -path '*/skimage/data' | head -1)
for photo in "${photos[@]}"; do
    [ -f "$data/$photo" ] || { echo "fetch-samples: $photo is not in the package" >&2; exit 1; }
    # Copied under a temporary name first: a test that finds the file finds it whole.
    cp "$data/$photo" "$folder/.$photo.part"
    mv "$folder/.$photo.part" "$folder/$photo"
done
