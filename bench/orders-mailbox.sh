#!/usr/bin/env bash
# quorvel-orders list over generated order mailboxes of 10,000 and 100,000
# messages (mbox and Maildir; six in ten orders, one in ten a reply quoting an
# order): wall time, CPU time and peak memory, and the memory's growth from the
# small mailbox to the large one. usage: bench/orders-mailbox.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/tools/orders/quorvel-orders"
gen=$(realpath "$build/bench/orders_mailbox_gen")
tool=$(realpath "$tool")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
source "$here/common.bash"

"$gen" mbox small.mbox 10000
"$gen" mbox large.mbox 100000
"$gen" maildir Maildir 100000

# exec, so that the peak memory measured is the tool's own.
printf '#!/bin/sh\nexec "%s" list --csv out.csv "$@" 2>err.txt\n' "$tool" > run.sh
chmod +x run.sh

echo "quorvel-orders list --csv over generated order mailboxes (best of 3 runs, process start included)"
for box in small.mbox large.mbox Maildir; do
    read -r wall cpu kb < <(measure ./run.sh "$box")
    rows=$(($(/usr/bin/python3 -c 'import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline=""))))' out.csv) - 1))
    size=$(du -sm "$box" | cut -f1)
    printf "  %-11s %4d MiB  %7.2f s wall  %7.2f s CPU  peak RSS %6.1f MiB  %6d rows  %s\n" \
        "$box" "$size" "$wall" "$cpu" "$(awk "BEGIN{print $kb/1024}")" "$rows" "$(tail -1 err.txt | sed 's/^quorvel-orders: //')"
    eval "kb_${box%%.*}=$kb"
done
echo "  peak memory, 100,000 against 10,000 messages: $(ratio "$kb_large" "$kb_small")x"
