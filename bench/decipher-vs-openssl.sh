#!/usr/bin/env bash
# Deciphers the same 64 MiB full archive with `quorvel-pack extract --full` and
# with `openssl enc -d -bf-cbc`, checks both give the same bytes, and prints the
# time ratios (CPU time is the steadier figure on a shared machine) and the
# peak memory of each (best of three runs). A 16 MiB run
# shows whether memory grows with the archive.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
build=${1:-build/release}
pack="$build/tools/pack/quorvel-pack"
[ -x "$pack" ] || { echo "decipher-vs-openssl: $pack is missing" >&2; exit 1; }
pack=$(realpath "$pack")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

key=Bench-Key-0123ab                       # 16 bytes: openssl's Blowfish key length
keyhex=$(key_hex "$key")
ivhex=$(iv_hex "$key")

for mib in 16 64; do
    head -c $((mib * 1024 * 1024)) /dev/urandom >full.lzh
    printf '{\\rtf1 bench}' >d.rtf
    printf 'x\r\n' >full.items
    printf 'ProductName = Bench\nKey = %s\nDescription = d.rtf\nFullArchive = full.lzh\nFullItems = full.items\n' "$key" >m
    "$pack" build m -o payload --stub /bin/true
    full_cipher "$pack" payload cipher.bin

    read -r qw qc qkb < <(measure "$pack" extract payload --full -o ours.out)
    read -r ow oc okb < <(measure openssl enc -d -bf-cbc -provider legacy -provider default -nopad \
        -K "$keyhex" -iv "$ivhex" -in cipher.bin -out theirs.out)
    cmp -s ours.out theirs.out || { echo "decipher-vs-openssl: outputs differ" >&2; exit 1; }
    cmp -s ours.out full.lzh || { echo "decipher-vs-openssl: not the original archive" >&2; exit 1; }
    printf '%3d MiB  quorvel-pack %5.2f s wall %5.2f s cpu %6d KiB peak | openssl %5.2f s wall %5.2f s cpu %6d KiB peak\n' \
        "$mib" "$qw" "$qc" "$qkb" "$ow" "$oc" "$okb"
    printf '         openssl/quorvel-pack: cpu time %s, wall time %s (above 1: quorvel-pack is faster)\n' \
        "$(ratio "$oc" "$qc")" "$(ratio "$ow" "$qw")"
done
