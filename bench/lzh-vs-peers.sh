#!/usr/bin/env bash
# The member coder against its peers on 36 MiB of mixed text and binary data:
# "-lh5-" and "-lh1-" decoding against `lhasa x`, "-lh5-" encoding against jlha.
# Times are CPU seconds (user + system), the best of three runs, so that a busy
# machine does not blur them; wall times are shown beside them.
set -euo pipefail
build=${1:-build/release}
tool=$(realpath "$build/bench/lzh_tool")
command -v lhasa >/dev/null || { echo "lzh-vs-peers: lhasa is missing (scripts/install-deps)"; exit 1; }
command -v jlha >/dev/null || { echo "lzh-vs-peers: jlha is missing (scripts/install-deps)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$tool" gen 36 mixed.bin

# best CPU and wall time of three runs of a command: prints "cpu wall"
best() {
  local cpu= wall=
  for _ in 1 2 3; do
    rm -rf out && mkdir out
    /usr/bin/time -f "%U %S %e" -o t.txt "$@" >/dev/null 2>&1
    read -r u s e <t.txt
    local c
    c=$(echo "$u + $s" | bc)
    if [ -z "$cpu" ] || [ "$(echo "$c < $cpu" | bc)" = 1 ]; then cpu=$c; fi
    if [ -z "$wall" ] || [ "$(echo "$e < $wall" | bc)" = 1 ]; then wall=$e; fi
  done
  echo "$cpu $wall"
}
ratio() { echo "scale=2; $1 / $2" | bc; }

read -r ours_enc ours_enc_w < <(best "$tool" pack lh5 mixed.bin ours5.lzh)
read -r jlha_enc jlha_enc_w < <(best sh -c 'rm -f jlha5.lzh && jlha aq jlha5.lzh mixed.bin')
"$tool" pack lh1 mixed.bin ours1.lzh
ours_size=$(stat -c %s ours5.lzh)
jlha_size=$(stat -c %s jlha5.lzh)

read -r ours_d5 ours_d5_w < <(best "$tool" unpack ours5.lzh out/mixed.bin)
read -r lhasa_d5 lhasa_d5_w < <(best lhasa xfqw=out ours5.lzh)
cmp -s out/mixed.bin mixed.bin || { echo "lhasa extracted other bytes"; exit 1; }
read -r ours_d1 ours_d1_w < <(best "$tool" unpack ours1.lzh out/mixed.bin)
read -r lhasa_d1 lhasa_d1_w < <(best lhasa xfqw=out ours1.lzh)
cmp -s out/mixed.bin mixed.bin || { echo "lhasa extracted other bytes"; exit 1; }

verdict() { if [ "$(echo "$1" | bc)" = 1 ]; then echo "met"; else echo "NOT met"; fi; }
echo "LZH coder vs peers, 36 MiB mixed data (CPU s / wall s, best of 3)"
printf '  lh5 encode: ours %s / %s, %d bytes; jlha %s / %s, %d bytes -> size %s, time %s\n' \
  "$ours_enc" "$ours_enc_w" "$ours_size" "$jlha_enc" "$jlha_enc_w" "$jlha_size" \
  "$(verdict "$ours_size <= $jlha_size")" "$(verdict "$ours_enc < $jlha_enc")"
printf '  lh5 decode: ours %s / %s; lhasa x %s / %s -> %sx faster, goal 1.5x %s\n' \
  "$ours_d5" "$ours_d5_w" "$lhasa_d5" "$lhasa_d5_w" "$(ratio "$lhasa_d5" "$ours_d5")" \
  "$(verdict "$lhasa_d5 >= 1.5 * $ours_d5")"
printf '  lh1 decode: ours %s / %s; lhasa x %s / %s -> %sx faster, goal 1x %s\n' \
  "$ours_d1" "$ours_d1_w" "$lhasa_d1" "$lhasa_d1_w" "$(ratio "$lhasa_d1" "$ours_d1")" \
  "$(verdict "$lhasa_d1 >= $ours_d1")"
