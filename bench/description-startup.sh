#!/usr/bin/env bash
# The program's start-up with descriptions of at most 64 KiB built to cost the most: run-length
# bitmaps that claim 150 MB each, pictures that decode to the per-picture bound, a 30 KB link
# over thousands of spans, a long table of merged cells, plain formatted text. Each is packed
# into a payload and the program is started until its main window is shown (QUORVEL_SNAPSHOT);
# best wall time of three and peak memory, against the same program with a one-line description.
# Goal: every case under 1 s and under 50 MB more than the one-line description.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
build=${1:-build/release}
tool() { [ -x "$build/$1" ] || { echo "description-startup: $build/$1 is missing" >&2; exit 1; }; realpath "$build/$1"; }
pack=$(tool tools/pack/quorvel-pack)
quorvel=$(tool src/shell/quorvel)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" TMPDIR="$work"
mkdir -m 700 run

/usr/bin/python3 - <<'PY'
import struct, zlib

LIMIT = 64 * 1024

def hexdata(b):
    return "\n".join(b.hex()[i:i + 128] for i in range(0, 2 * len(b), 128))

def rle_bomb(side):
    # An 8-bit run-length bitmap of side x side pixels: a few runs, then the end of the bitmap.
    runs = b"".join(bytes((255, 0)) for _ in range(900)) + b"\x00\x01"
    return struct.pack("<IiiHHIIiiII", 40, side, side, 1, 8, 1, len(runs), 0, 0, 1, 0) + b"\0\0\0\0" + runs

def png(w, h):
    row = b"\0" + b"\x80\x40\x20" * w
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * h, 9)) + chunk(b"IEND", b""))

def fill(head, piece, tail="}"):
    out = head
    while len(out) + len(piece) + len(tail) <= LIMIT:
        out += piece
    return out + tail

cases = {
    "one-line": "{\\rtf1 A one-line description.}",
    "run-length-bombs": fill("{\\rtf1 ", "{\\pict\\dibitmap0\\picwgoal7200\\pichgoal7200 " + hexdata(rle_bomb(5000)) + "}\\par "),
    "big-pictures": fill("{\\rtf1 ", "{\\pict\\pngblip\\picwgoal9000\\pichgoal9000 " + hexdata(png(2000, 2000)) + "}\\par "),
    "long-link": fill("{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"http://example.com/" + "x" * 30000 + "\"}{\\fldrslt ",
                      "{\\b a}{\\i b}", "}}}"),
    "merged-table": fill("{\\rtf1 ", "\\trowd\\clmgf\\clcbpat1\\clbrdrb\\brdrs\\cellx1000\\clmrg\\cellx2000"
                         "\\clvmgf\\cellx3000\\pard\\intbl a\\cell\\cell b\\cell\\row "
                         "\\trowd\\cellx2000\\clvmrg\\cellx3000\\pard\\intbl c\\cell\\cell\\row "),
    "formatted-text": fill("{\\rtf1{\\colortbl;\\red192\\green0\\blue0;}",
                           "\\pard\\sb120\\sa120\\tx2000\\tldot\\tqr\\tx5000 The {\\b fastest} {\\cf1 way}\\tab to "
                           "keep\\tab notes {\\scaps in order}.\\par "),
}
for name, rtf in cases.items():
    assert len(rtf) <= LIMIT, name
    open(name + ".rtf", "w").write(rtf)
PY

mkdir full && printf 'the product\n' >full/readme.txt
printf '%-18s %8s %10s\n' case "wall s" "peak MB"
base_kb=0
for rtf in one-line run-length-bombs big-pictures long-link merged-table formatted-text; do
    cat >m <<MANIFEST
[Product]
ProductName = Bench
Price = 1.00
Key = Bench-Key-0123ab
[Order]
OrderMethods = 1
[Files]
Description = $rtf.rtf
FullFolder = full
MANIFEST
    "$pack" build m -o payload --stub "$quorvel" >/dev/null
    read -r wall cpu kb < <(measure env QUORVEL_SNAPSHOT="$work/s.bmp" ./payload)
    [ "$rtf" = one-line ] && base_kb=$kb
    printf '%-18s %8.2f %10.1f   (+%.1f MB)\n' "$rtf" "$wall" "$(awk "BEGIN{print $kb/1024}")" \
        "$(awk "BEGIN{print ($kb-$base_kb)/1024}")"
done
echo "goal: every case under 1 s, and under 50 MB more than the one-line description"
