#!/usr/bin/env bash
# Times `quorvel-lha x` against `lhasa x` on the same archives: a mixed text and binary
# archive of at least 32 MiB in -lh5- and in -lh1-, and shows peak memory for growing
# members (it must stay flat: nothing holds a whole member in memory). Adding the same files
# is timed against `jlha a` and against the coder alone on each file, and the archive must
# not depend on the number of threads.
# Usage: bench/lha-vs-lhasa.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ -f "$build/build.ninja" ]; then
  cmake --build "$build" --target quorvel-lha lzh_tool >/dev/null
else
  build=build/lha-bench
  [ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORVEL_UI=OFF -DQUORVEL_TESTS=OFF -DQUORVEL_BENCH=ON >/dev/null
  cmake --build "$build" --target quorvel-lha lzh_tool >/dev/null
fi
qv=$PWD/$build/tools/lha/quorvel-lha
tool=$PWD/$build/bench/lzh_tool
command -v lhasa >/dev/null || { echo "lhasa is not installed (scripts/install-deps)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lha-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Mixed data: generated text and the machine's own program files, in members of many sizes.
/usr/bin/python3 - "$work/data" <<'PY'
import os, random, sys
root = sys.argv[1]
os.makedirs(root + "/text", exist_ok=True); os.makedirs(root + "/bin", exist_ok=True)
rng = random.Random(1)
words = ("the of and to in archive member window code table data block length position header "
         "compress expand install order customer price vendor product file folder program "
         "Huffman adaptive static tree frequency 1996 2026 version release").split()
def text(n):
    out, size = [], 0
    while size < n:
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + "\r\n"
        out.append(line); size += len(line)
    return "".join(out)[:n].encode()
sizes = [1 << 10, 40 << 10, 300 << 10, 2 << 20, 6 << 20, 10 << 20, 4 << 20]
for i, n in enumerate(sizes):
    open(f"{root}/text/t{i}.txt", "wb").write(text(n))
blob = bytearray()
for d in ("/usr/bin", "/usr/lib/x86_64-linux-gnu"):
    for name in sorted(os.listdir(d)):
        p = os.path.join(d, name)
        if os.path.isfile(p) and not os.path.islink(p):
            try: blob += open(p, "rb").read()
            except OSError: pass
        if len(blob) >= 14 << 20: break
    if len(blob) >= 14 << 20: break
off = 0
for i, n in enumerate([4 << 10, 500 << 10, 3 << 20, 10 << 20]):
    open(f"{root}/bin/b{i}.bin", "wb").write(bytes(blob[off:off + n])); off += n
PY
total=$(du -sb "$work/data" | cut -f1)
echo "data: $((total / 1048576)) MiB in $(find "$work/data" -type f | wc -l) files"

peak() { # peak resident set size in KiB of a command
  /usr/bin/time -o "$work/peak" -v "$@" >/dev/null 2>&1
  awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}' "$work/peak"
}
best() { # best wall time of 3 runs, in seconds
  local b=999999 t
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir -p "$work/out"
    /usr/bin/time -o "$work/time" -f %e "$@" >/dev/null 2>&1
    t=$(tail -1 "$work/time")
    b=$(echo "$t $b" | awk '{print ($1 < $2) ? $1 : $2}')
  done
  echo "$b"
}

for method in lh5 lh1; do
  archive=$work/mixed-$method.lzh
  (cd "$work/data" && "$qv" a "$archive" -m $method --store-path "text/*.*" "bin/*.*" >/dev/null)
  methods=$("$qv" l "$archive" | awk '{print $4}' | sort | uniq -c | tr -s ' ' | tr '\n' ',')
  echo
  echo "-$method- archive: $(($(stat -c %s "$archive") / 1048576)) MiB (members by method:$methods)"
  ours=$(best "$qv" x "$archive" -C "$work/out")
  theirs=$(best sh -c "cd '$work/out' && lhasa xq '$archive'")
  # Same bytes as lhasa.
  rm -rf "$work/a" "$work/b"; mkdir -p "$work/a" "$work/b"
  "$qv" x "$archive" -C "$work/a" >/dev/null
  (cd "$work/b" && lhasa xq "$archive")
  if diff -r -q "$work/a" "$work/b" >/dev/null; then same=identical; else same=DIFFERENT; fi
  echo "  quorvel-lha x: ${ours}s   lhasa x: ${theirs}s   lhasa/quorvel = $(awk -v a="$theirs" -v b="$ours" 'BEGIN {printf "%.2f", a / b}')x   output $same"
  rm -rf "$work/out"; mkdir -p "$work/out"
  echo "  peak memory: quorvel-lha $(peak "$qv" x "$archive" -C "$work/out") KiB, lhasa $(rm -rf "$work/out"; mkdir -p "$work/out"; cd "$work/out"; peak lhasa xq "$archive") KiB"
done

if command -v jlha >/dev/null; then
  # Adding, against jlha (Debian's jlha-utils) on the same files, and against the coder's own
  # cost: lzh_tool codes each file alone, with nothing around it.
  best3() { # best wall and CPU of three runs in the data folder: "wall cpu"
    local w=999999 c=999999 e u s
    for _ in 1 2 3; do
      rm -f "$work/enc.lzh"
      (cd "$work/data" && /usr/bin/time -o "$work/time" -f "%e %U %S" "$@" >/dev/null 2>&1)
      read -r e u s <"$work/time"
      w=$(awk -v a="$e" -v b="$w" 'BEGIN {print (a < b) ? a : b}')
      c=$(awk -v a="$u" -v s="$s" -v b="$c" 'BEGIN {print (a + s < b) ? a + s : b}')
    done
    echo "$w $c"
  }
  read -r ours_w ours_c < <(best3 "$qv" a "$work/enc.lzh" -m lh5 text bin); cp "$work/enc.lzh" "$work/enc-all.lzh"
  read -r one_w one_c < <(best3 "$qv" a "$work/enc.lzh" -m lh5 -j 1 text bin); cp "$work/enc.lzh" "$work/enc-1.lzh"
  read -r two_w two_c < <(best3 "$qv" a "$work/enc.lzh" -m lh5 -j 2 text bin); cp "$work/enc.lzh" "$work/enc-2.lzh"
  oursize=$(stat -c %s "$work/enc-1.lzh")
  if cmp -s "$work/enc-1.lzh" "$work/enc-2.lzh" && cmp -s "$work/enc-1.lzh" "$work/enc-all.lzh"; then
    same=identical; else same=DIFFERENT; fi
  read -r jlha_w jlha_c < <(best3 jlha aq "$work/enc.lzh" text bin); theirsize=$(stat -c %s "$work/enc.lzh")
  coder() { find text bin -type f | sort | while read -r f; do "$tool" pack lh5 "$f" "$work/one.lzh"; done; }
  read -r coder_w coder_c < <(best3 bash -c "$(declare -f coder); tool='$tool' work='$work'; coder")
  echo
  echo "-lh5- adding (best of 3, wall / CPU s):"
  echo "  quorvel-lha a: ${ours_w} / ${ours_c} (-j 1: ${one_w} / ${one_c}, -j 2: ${two_w} / ${two_c}), $oursize bytes, same bytes for 1, 2 and all threads: $same"
  echo "  jlha a: ${jlha_w} / ${jlha_c}, $theirsize bytes"
  echo "  the coder alone on each file: ${coder_w} / ${coder_c}"
  echo "  quorvel/jlha wall = $(awk -v a="$ours_w" -v b="$jlha_w" 'BEGIN {printf "%.2f", a / b}') (goal < 1)" \
    "  add path/coder CPU (-j 1) = $(awk -v a="$one_c" -v b="$coder_c" 'BEGIN {printf "%.2f", a / b}') (goal <= 1.2)"
fi

echo
echo "peak memory of quorvel-lha x by member size (-lh5-):"
for mib in 1 16 64; do
  /usr/bin/python3 -c "
import random, sys
r = random.Random(5); words = [bytes(r.choice(b'abcdefghij klmnop') for _ in range(r.randint(2, 9))) for _ in range(500)]
out = bytearray()
while len(out) < $mib << 20: out += r.choice(words) + b' '
open(sys.argv[1], 'wb').write(out[:$mib << 20])" "$work/grow.bin"
  rm -f "$work/grow.lzh"; "$qv" a "$work/grow.lzh" "$work/grow.bin" >/dev/null
  rm -rf "$work/out"; mkdir -p "$work/out"
  echo "  ${mib} MiB member: $(peak "$qv" x "$work/grow.lzh" -C "$work/out") KiB"
done

# Many small files: here the work around each member (creating, naming, rights, dates)
# counts, not the decoder.
/usr/bin/python3 - "$work/small" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(3)
for d in range(30):
    os.makedirs(f"{root}/d{d}", exist_ok=True)
    for i in range(100):
        with open(f"{root}/d{d}/f{i}.txt", "w") as f:
            f.write(f"line {i} of folder {d}\n" * rng.randint(1, 60))
PY
(cd "$work/small" && "$qv" a "$work/small.lzh" --store-path d* >/dev/null)
ours=$(best "$qv" x "$work/small.lzh" -C "$work/out")
theirs=$(best sh -c "cd '$work/out' && lhasa xq '$work/small.lzh'")
echo
echo "3,000 small files: quorvel-lha x: ${ours}s   lhasa x: ${theirs}s   lhasa/quorvel = $(awk -v a="$theirs" -v b="$ours" 'BEGIN {printf "%.2f", a / b}')x"
