#!/usr/bin/env bash
# The portable product file (starter + compressed runtime + payload), on the sample product:
#  1. its size and its parts, beside the --system-libraries file;
#  2. start to the main window shown (QUORVEL_SNAPSHOT, offscreen, hyperfine means) of the
#     plain program on this machine's libraries, of a later start of the portable file (its
#     cache filled) and of a first start (an empty cache every run);
#  3. compressors that could carry the staged runtime, on one tar of it: size and
#     single-thread decompression time, beside the runtime the stub carries;
#  4. the 15 largest carried files, alone and compressed alone with zstd -19.
# Goals: the file at most 20 MiB; a later start at most 1.2 x the plain program's; a first
# start at most 0.5 s more than a later one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build/release}
tool() { [ -e "$build/$1" ] || { echo "portable-file: $build/$1 is missing" >&2; exit 1; }; realpath "$build/$1"; }
pack=$(tool tools/pack/quorvel-pack)
lha=$(tool tools/lha/quorvel-lha)
quorvel=$(tool src/shell/quorvel)
stub=$(tool src/shell/quorvel-portable)
starter=$(tool src/runtime/quorvel-start)
stage=$(tool src/runtime/stage)
work=$(mktemp -d)
side="" # the compressors' second line of work (part 3), stopped if we stop first
cleanup() {
    if [ -n "$side" ]; then
        local running
        running=$(pgrep -P "$side" || :)
        kill "$side" $running 2>/dev/null || :
        wait 2>/dev/null || :
    fi
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" TMPDIR="$work" QUORVEL_SNAPSHOT="$work/shot.bmp"
mkdir -m 700 run

size() { stat -c %s "$1"; }
mib() { awk "BEGIN{printf \"%.2f\", $1 / 1048576}"; }
verdict() { awk "BEGIN{exit !($1)}" && echo pass || echo FAIL; }

echo "== 1. the sample product's file"
"$pack" build "$root/samples/sample.manifest" -o portable >/dev/null
"$pack" build "$root/samples/sample.manifest" -o plain --system-libraries >/dev/null
file_size=$(size portable)
starter_size=$(size "$starter")
runtime_size=$(( $(size "$stub") - starter_size ))
payload_size=$(( file_size - $(size "$stub") ))
# The runtime's header names its own size: a stub and starter of different builds differ here.
[ "$(dd if="$stub" bs=1 skip="$starter_size" count=8 status=none)" = QVRuntm1 ] &&
    [ "$(od -An -t u8 -j $((starter_size + 16)) -N 8 "$stub" | tr -d ' ')" = "$runtime_size" ] ||
    { echo "portable-file: $stub is not $starter followed by one runtime" >&2; exit 1; }
[ $(( $(size plain) - $(size "$quorvel") )) = "$payload_size" ] ||
    { echo "portable-file: the two files carry payloads of different sizes" >&2; exit 1; }
limit=$((20 * 1048576))
printf '%-34s %10s bytes %8s MiB\n' "portable file" "$file_size" "$(mib "$file_size")"
printf '%-34s %10s bytes %8s MiB\n' "  starter" "$starter_size" "$(mib "$starter_size")"
printf '%-34s %10s bytes %8s MiB\n' "  compressed runtime" "$runtime_size" "$(mib "$runtime_size")"
printf '%-34s %10s bytes %8s MiB\n' "  payload" "$payload_size" "$(mib "$payload_size")"
printf '%-34s %10s bytes %8s MiB\n' "--system-libraries file" "$(size plain)" "$(mib "$(size plain)")"
echo "goal: at most 20 MiB: $(verdict "$file_size <= $limit") ($(awk "BEGIN{printf \"%+.2f\", ($file_size - $limit) / 1048576}") MiB)"

echo
echo "== 2. start to the main window shown (hyperfine, offscreen; cache in $(stat -f -c %T "$work"))"
# One start of each first: a start that fails must stop the bench, not be timed.
for f in plain portable; do
    rm -f shot.bmp
    XDG_CACHE_HOME="$work/later" "./$f" && [ -s shot.bmp ] ||
        { echo "portable-file: $f did not show its main window" >&2; exit 1; }
done
compgen -G "later/quorvel/runtime-*" >/dev/null || { echo "portable-file: no runtime in the cache" >&2; exit 1; }
# Relative names only: hyperfine splits its commands at blanks.
XDG_CACHE_HOME="$work/later" hyperfine -N --style none --warmup 2 --runs 15 --export-json plain.json ./plain >/dev/null
XDG_CACHE_HOME="$work/later" hyperfine -N --style none --warmup 2 --runs 15 --export-json later.json ./portable >/dev/null
XDG_CACHE_HOME="$work/first" hyperfine -N --style none --runs 10 --prepare "rm -rf first" \
    --export-json first.json ./portable >/dev/null
mean_sd() { /usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][0]; print(r["mean"], r["stddev"] or 0)' "$1"; }
read -r plain_s plain_sd < <(mean_sd plain.json)
read -r later_s later_sd < <(mean_sd later.json)
read -r first_s first_sd < <(mean_sd first.json)
printf '%-34s %7.3f s  +- %.3f\n' "plain program (system libraries)" "$plain_s" "$plain_sd"
printf '%-34s %7.3f s  +- %.3f\n' "portable, later start" "$later_s" "$later_sd"
printf '%-34s %7.3f s  +- %.3f\n' "portable, first start" "$first_s" "$first_sd"
echo "goal: later start <= 1.2 x plain: $(verdict "$later_s <= 1.2 * $plain_s") ($(ratio "$later_s" "$plain_s") x)"
echo "goal: first start <= later + 0.5 s: $(verdict "$first_s <= $later_s + 0.5") (+$(awk "BEGIN{printf \"%.3f\", $first_s - $later_s}") s)"

echo
echo "== 3. compressors on the staged runtime (one tar, $(mib "$(du -sb "$stage" | cut -f1)") MiB of files)"
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$stage" -cf stage.tar .
tar_size=$(size stage.tar)
# The slow ones once each, in two equal lines of work for two cores: the zstd runs, and
# xz with the rest and the per-file sizes of part 4.
biggest=$(cd "$stage" && find . -type f -printf '%s %P\n' | sort -rn | head -n 15)
(
    xz -9e -T1 -c stage.tar >stage.tar.xz
    gzip -9 -c stage.tar >stage.tar.gz
    "$lha" a stage.lzh -m lh5 -j 1 stage.tar >/dev/null
    while read -r _ name; do zstd -q -19 -c -- "$stage/$name" | wc -c; done <<<"$biggest" >alone.txt
) &
side=$!
zstd -q -9 stage.tar -o 9.zst
zstd -q -19 stage.tar -o 19.zst
zstd -q --ultra -22 --long=27 stage.tar -o 22.zst
wait "$side"
side=""
row() { # label file decompress-command...
    local label=$1 file=$2 wall
    shift 2
    read -r wall _ _ < <(measure "$@")
    printf '%-34s %10s bytes %7s MiB %6s %%  %6.2f s\n' "$label" "$(size "$file")" "$(mib "$(size "$file")")" \
        "$(awk "BEGIN{printf \"%.1f\", 100 * $(size "$file") / $tar_size}")" "$wall"
}
printf '%-34s %16s %11s %8s  %s\n' "" size "" "of tar" "decompression (best of 3)"
printf '%-34s %10s bytes %7s MiB\n' "tar" "$tar_size" "$(mib "$tar_size")"
row "gzip -9" stage.tar.gz gzip -d -c stage.tar.gz
row "zstd -9" 9.zst zstd -q -d -c 9.zst
row "zstd -19" 19.zst zstd -q -d -c 19.zst
row "zstd -22 --long=27" 22.zst zstd -q -d -c --long=27 22.zst
row "xz -9e" stage.tar.xz xz -q -d -T1 -c stage.tar.xz
measure_setup() { rm -rf out && mkdir out; }
row "quorvel-lha -lh5- (x to a folder)" stage.lzh "$lha" x stage.lzh -C out
measure_setup() { :; }
printf '%-34s %10s bytes %7s MiB %6s %%  (the first start above)\n' "runtime in the stub" "$runtime_size" \
    "$(mib "$runtime_size")" "$(awk "BEGIN{printf \"%.1f\", 100 * $runtime_size / $tar_size}")"
echo "  (x86 filter on ELF files, then zstd at the build's level and frames, plus the index:" \
    "$(awk "BEGIN{printf \"%+.1f\", 100 * ($runtime_size - $(size 22.zst)) / $(size 22.zst)}") % against zstd -22 of the tar)"

echo
echo "== 4. the 15 largest carried files (share: of the runtime in the stub)"
printf '%-46s %10s %10s %7s\n' file bytes "zstd -19" share
sum=0 sum_packed=0
while read -r packed bytes name; do
    sum=$((sum + bytes)) sum_packed=$((sum_packed + packed))
    printf '%-46s %10s %10s %6.1f%%\n' "$name" "$bytes" "$packed" "$(awk "BEGIN{print 100 * $packed / $runtime_size}")"
done < <(paste -d ' ' alone.txt <(printf '%s\n' "$biggest"))
printf '%-46s %10s %10s %6.1f%%\n' "these 15" "$sum" "$sum_packed" "$(awk "BEGIN{print 100 * $sum_packed / $runtime_size}")"
