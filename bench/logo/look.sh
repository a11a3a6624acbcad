#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How tavro-logo's pictures look, beside ImageMagick's Floyd-Steinberg remap of the same image
# onto the 16 colours: for the sample photographs and the images of make-look-fixtures.sh, the
# blurred PSNR (linear light, 1.5 pixels) and butteraugli's largest perceived difference against
# the 640 x 480 reference, with the seams, dark blocks, streaks and specks of tavro_look_measure.
# Prints a table;
# with --readme puts it into bench/README.md; with --sheet FILE also writes a contact sheet,
# reference | tavro-logo | the remap, both measures under each, and with --crop a smaller one
# of the middle of each image at its own size.
#   look.sh BUILD SAMPLES [--readme] [--sheet FILE [--crop]]
set -euo pipefail

build=${1:?usage: look.sh BUILD SAMPLES [--readme] [--sheet FILE [--crop]]}
samples=${2:?usage: look.sh BUILD SAMPLES [--readme] [--sheet FILE [--crop]]}
shift 2
update_readme=0 sheet="" crop=0
while [ $# -gt 0 ]; do
  case "$1" in
    --readme) update_readme=1 ;;
    --sheet) sheet=${2:?--sheet needs a file}; shift ;;
    --crop) crop=1 ;;
    *) echo "look.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-look-XXXXXX")
trap 'rm -rf "$work"' EXIT
here=$(dirname "$0")
"$here/make-look-fixtures.sh" "$samples" "$work/images"
for photo in astronaut chelsea coffee; do
  cp "$samples/$photo.png" "$work/images/"
done
images=(astronaut chelsea coffee text dark pixelart flat gradient paper)
# Text and drawings, where --dither none is the figure to beat.
drawings=" text pixelart flat "

# shellcheck disable=SC2054 # each colour is one word, its channels separated by commas
palette=(0,0,0 0,0,170 0,170,0 0,170,170 170,0,0 170,0,170 170,85,0 170,170,170 85,85,85
         85,85,255 85,255,85 85,255,255 255,85,85 255,85,255 255,255,85 255,255,255)
# shellcheck disable=SC2046 # one word per colour
convert $(printf 'xc:rgb(%s) ' "${palette[@]}") +append "$work/palette.png"

results=$work/results.txt
: >"$results"
for image in "${images[@]}"; do
  source=$work/images/$image.png
  out=$work/$image
  mkdir -p "$out"
  # The reference: resized in linear light and placed on black as tavro-logo places it.
  convert "$source" -colorspace RGB -resize 640x480 -colorspace sRGB "$out/resized.png"
  read -r width height <<<"$(identify -format '%w %h' "$out/resized.png")"
  convert -size 640x480 xc:black "$out/resized.png" \
    -geometry "+$(((640 - width) / 2))+$(((480 - height) / 2))" -composite \
    -type truecolor "PNG24:$out/reference.png"
  convert "$out/reference.png" -dither FloydSteinberg -remap "$work/palette.png" \
    -type truecolor "bmp3:$out/remap.bmp"
  pictures=(tavro remap)
  "$build/tavro-logo" --quiet "$source" "$out/tavro.bmp"
  if [[ $drawings == *" $image "* ]]; then
    "$build/tavro-logo" --quiet --dither none "$source" "$out/none.bmp"
    pictures+=(none)
  fi
  for picture in "${pictures[@]}"; do
    convert "bmp:$out/$picture.bmp" -type truecolor "PNG24:$out/$picture.png"
    score=$(butteraugli "$out/reference.png" "$out/$picture.png")
    bytes=$(stat -c %s "$out/$picture.bmp")
    # The remap's own file is a bitmap of 24 bits: its size as RLE4 is not what it would take.
    [ "$picture" = remap ] && bytes=0
    figures=$("$build/bench/tavro_look_measure" "$source" "$out/$picture.bmp" | cut -d' ' -f2-)
    echo "$image $picture bytes=$bytes butteraugli=$score $figures" >>"$results"
  done
done

if [ -n "$sheet" ]; then
  rows=()
  for image in "${images[@]}"; do
    out=$work/$image
    label() {
      grep "^$image $1 " "$results" |
        sed -E 's/.*butteraugli=([0-9.]+).* psnr=([0-9.inf]+).*/\2 \1/' |
        { read -r psnr score; printf '%s dB, butteraugli %.2f' "$psnr" "$score"; }
    }
    for picture in reference tavro remap; do
      file=$out/$picture.png
      if [ "$crop" = 1 ]; then
        convert "$file" -gravity center -crop 240x180+0+0 +repage "$out/$picture-crop.png"
        file=$out/$picture-crop.png
      fi
      case "$picture" in
        reference) text="$image\nreference" ;;
        tavro) text="tavro-logo\n$(label tavro)" ;;
        remap) text="Floyd-Steinberg remap\n$(label remap)" ;;
      esac
      rows+=(-label "$text" "$file")
    done
  done
  montage "${rows[@]}" -tile 3x -geometry +4+4 -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    -pointsize 12 -background white -depth 8 "$sheet"
  echo "look.sh: wrote $sheet" >&2
fi

python3 - "$results" "$update_readme" <<'PYTHON'
import datetime, os, re, subprocess, sys

results, update_readme = sys.argv[1], sys.argv[2] == "1"
figures = {}
for line in open(results):
    image, picture, *pairs = line.split()
    figures[(image, picture)] = {k: v for k, v in (p.split("=") for p in pairs)}

def f(image, picture, key):
    return figures.get((image, picture), {}).get(key)

images = []
for image, _ in figures:
    if image not in images:
        images.append(image)
photos = ("astronaut", "chelsea", "coffee")
rows = []
for image in images:
    ours, remap, none = (figures.get((image, p)) for p in ("tavro", "remap", "none"))
    rows.append((
        image,
        f"{int(ours['bytes']):,}",
        ours["psnr"], remap["psnr"],
        ours["butteraugli"][:5], remap["butteraugli"][:5],
        none["butteraugli"][:5] if none else "",
        f"{ours['seam_rows']} at {ours['seam_column']}, {ours['seam_breaks']} broken",
        f"{float(ours['dark_least']):.2f} ({ours['dark_short']} below half)",
        f"{ours['streaks']} / {remap['streaks']}",
        f"{ours['specks']} / {remap['specks']}" if int(ours["paper"]) else "",
    ))
mean = lambda picture: sum(float(f(p, picture, "butteraugli")) for p in photos) / len(photos)
header = ("Image", "Bytes", "PSNR ours", "PSNR remap", "butteraugli ours", "butteraugli remap",
          "butteraugli none", "seams (most rows at one column)", "light kept (least block)",
          "streaks ours / remap", "specks on paper, per 1,000, ours / remap")
rows.append(("mean of the photographs", "", "", "", f"{mean('tavro'):.2f}", f"{mean('remap'):.2f}",
             "", "", "", "", ""))
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
for r in [header] + rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())

if update_readme:
    readme = os.path.join("bench", "README.md")
    text = open(readme).read()
    table = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    table += ["| " + " | ".join(r) + " |" for r in rows]
    # Which tree made the pictures, and how busy the machine was.
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip() or "unknown"
    stamp = (f"Measured {datetime.date.today().isoformat()} at commit {commit} (load average "
             f"{os.getloadavg()[0]:.0f}), default options, 60,000-byte budget.")
    block = "<!-- look -->\n" + stamp + "\n\n" + "\n".join(table) + "\n<!-- /look -->"
    if "<!-- look -->" in text:
        text = re.sub(r"<!-- look -->.*<!-- /look -->", lambda _: block, text, flags=re.S)
    else:
        text += "\n" + block + "\n"
    open(readme, "w").write(text)
PYTHON
