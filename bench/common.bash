# Shared by the peer-comparison scripts (sourced, not run): timing and the
# enciphered full archive of a payload.

# Best wall and CPU (user+sys) time of three runs and the largest peak memory:
# measure command... -> "wall cpu kilobytes". Define measure_setup to prepare each run.
measure_setup() { :; }
measure() {
    local wall="" cpu="" peak=0 e u s kb c
    for _ in 1 2 3; do
        measure_setup
        /usr/bin/time -f '%e %U %S %M' -o t.txt "$@" >/dev/null
        read -r e u s kb <t.txt
        c=$(awk "BEGIN{print $u + $s}")
        if [ -z "$wall" ] || awk "BEGIN{exit !($e < $wall)}"; then wall=$e; fi
        if [ -z "$cpu" ] || awk "BEGIN{exit !($c < $cpu)}"; then cpu=$c; fi
        [ "$kb" -gt "$peak" ] && peak=$kb
    done
    echo "$wall $cpu $peak"
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.01)}"; }

# openssl's -K and -iv for a product key of 16 bytes (openssl's Blowfish key
# length): the key's bytes, and the IV the full archive is enciphered with.
key_hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
iv_hex() { printf %s "${1:3:1}${1:1:1}${1:4:1}${1:7:1}" | od -An -tx1 | tr -d ' \n'; printf 00000000; }

# Copies the enciphered full archive of a payload: full_cipher PACK PAYLOAD OUT
full_cipher() {
    local off size
    read -r off size < <("$1" inspect --json "$2" |
        /usr/bin/python3 -c 'import json,sys; s=json.load(sys.stdin)["Sections"]["FullArchive"]; print(s["Offset"], s["Size"])')
    dd if="$2" of="$3" bs=64K iflag=skip_bytes,count_bytes skip="$off" count="$size" status=none
}
