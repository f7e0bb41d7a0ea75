#!/usr/bin/env bash
# The program against its yardsticks:
#  1. start-up to the main window shown (QUORVEL_SNAPSHOT) against a bare Qt
#     Widgets window doing the same, with a 64 MiB full archive in the payload;
#  2. installing a 64 MiB full product ("-lh5-", enciphered) with the program's own
#     installation against `openssl enc -d` followed by `lhasa x` on the same data,
#     with peak memory at 16 and 64 MiB to show that it stays flat.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
build=${1:-build/release}
tool() { [ -x "$build/$1" ] || { echo "shell-vs-peers: $build/$1 is missing" >&2; exit 1; }; realpath "$build/$1"; }
pack=$(tool tools/pack/quorvel-pack)
lha=$(tool tools/lha/quorvel-lha)
quorvel=$(tool src/shell/quorvel)
bare=$(tool bench/bare_window)
install=$(tool bench/install_tool)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" TMPDIR="$work"
mkdir -m 700 run

key=Bench-Key-0123ab # 16 bytes: openssl's Blowfish key length
keyhex=$(key_hex "$key")
ivhex=$(iv_hex "$key")
measure_setup() { rm -rf target && mkdir target; }

# A product of text-like files that "-lh5-" packs to about half.
product() { # MiB
    rm -rf product && mkdir product
    /usr/bin/python3 - "$1" <<'PY'
import random, sys
mib = int(sys.argv[1])
rnd = random.Random(4)
words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(5000)]
for i in range(4):
    with open(f"product/part{i}.dat", "w") as f:
        size = mib * 1024 * 1024 // 4
        out = []
        n = 0
        while n < size:
            line = " ".join(rnd.choice(words) for _ in range(12)) + " %08x\n" % rnd.getrandbits(32)
            out.append(line)
            n += len(line)
        f.write("".join(out)[:size])
PY
    "$lha" a full.lzh -m lh5 -h 1 --base product product/part0.dat product/part1.dat product/part2.dat \
        product/part3.dat >/dev/null
    printf 'part0.dat\r\npart1.dat\r\npart2.dat\r\npart3.dat\r\n' >full.items
    printf '{\\rtf1 bench}' >d.rtf
    cat >m <<MANIFEST
[Product]
ProductName = Bench
Price = 1.00
Key = $key
[Order]
OrderMethods = 1
[Files]
Description = d.rtf
FullArchive = full.lzh
FullItems = full.items
MANIFEST
    "$pack" build m -o payload --stub "$quorvel" >/dev/null
    full_cipher "$pack" payload cipher.bin
}

echo "== start-up to the main window shown (hyperfine, offscreen)"
# Both save their picture as BMP: compressing a PNG of a rich window would cost more than
# the start-up being measured.
# Six rounds of five runs each, the two taking turns, so that a machine that slows down or
# speeds up during the measurement weighs on both alike; medians over all thirty wall times
# and over the six rounds' CPU times.
startup() { # label payload goal
    local round
    for round in 1 2 3 4 5 6; do
        hyperfine -N --warmup 1 --runs 5 --export-json "startup$round.json" \
            "env QUORVEL_SNAPSHOT=$work/q.bmp $2" "env QUORVEL_SNAPSHOT=$work/b.bmp $bare" >/dev/null
    done
    # CPU beside wall: on a busy machine the wall time is mostly waiting for a processor.
    read -r qs bs qc bc < <(/usr/bin/python3 - <<'PY'
import json, statistics
runs = [json.load(open(f"startup{i}.json"))["results"] for i in range(1, 7)]
def median(i, key):
    return statistics.median(v for r in runs for v in r[i][key])
def cpu(i):  # hyperfine gives each round's mean
    return statistics.median(r[i]["user"] + r[i]["system"] for r in runs)
print(median(0, "times"), median(1, "times"), cpu(0), cpu(1))
PY
)
    printf '%-28s quorvel %.1f ms | bare Qt window %.1f ms | ratio %s (goal <= %s), CPU ratio %s\n' "$1" \
        "$(awk "BEGIN{print $qs*1000}")" "$(awk "BEGIN{print $bs*1000}")" "$(ratio "$qs" "$bs")" "$3" "$(ratio "$qc" "$bc")"
}
product 64
startup "64 MiB archive:" ./payload 2
(cd "$OLDPWD" && "$pack" build samples/sample.manifest -o "$work/sample" --stub "$quorvel" >/dev/null)
startup "sample product:" "$work/sample" 1.3

echo "== installing the full product (-lh5-, enciphered), best of three"
peer() {
    openssl enc -d -bf-cbc -provider legacy -provider default -nopad -K "$keyhex" -iv "$ivhex" \
        -in cipher.bin -out plain.lzh && cd target && lhasa x ../plain.lzh
}
for mib in 64 16; do
    [ "$mib" = 64 ] || product "$mib"
    read -r qw qc qkb < <(measure "$install" payload "$work/target/")
    for f in part0.dat part3.dat; do cmp -s "target/$f" "product/$f" || { echo "shell-vs-peers: $f differs" >&2; exit 1; }; done
    read -r pw pc pkb < <(measure bash -c "$(declare -f peer); keyhex=$keyhex ivhex=$ivhex; peer")
    for f in part0.dat part3.dat; do cmp -s "target/$f" "product/$f" || { echo "shell-vs-peers: lhasa's $f differs" >&2; exit 1; }; done
    printf '%3d MiB  quorvel %5.2f s wall %5.2f s cpu %7d KiB peak | openssl+lhasa %5.2f s wall %5.2f s cpu %7d KiB peak | ratio wall %s cpu %s (goal: wall <= 0.25)\n' \
        "$mib" "$qw" "$qc" "$qkb" "$pw" "$pc" "$pkb" "$(ratio "$qw" "$pw")" "$(ratio "$qc" "$pc")"
done
