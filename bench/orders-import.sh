#!/usr/bin/env bash
# quorvel-orders import into SQLite of a generated Maildir of 50,000 messages
# holding 5,000 orders (one in ten, another one in ten a reply quoting an order),
# side by side with list over the same Maildir: the first import into a new
# database, a second import of the same Maildir (nothing new), wall time, CPU
# time and peak memory; memory from a Maildir of 10,000 messages to 50,000.
# Wanted: the second import at least 10 times as fast as the first, the first
# within 1.5 times list, memory flat.
# usage: bench/orders-import.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "$build/tools/orders/quorvel-orders")
gen=$(realpath "$build/bench/orders_mailbox_gen")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
source "$here/common.bash"

"$gen" maildir Small 10000 sparse
"$gen" maildir Maildir 50000 sparse

# exec, so that the peak memory measured is the tool's own.
printf '#!/bin/sh\nexec "%s" list "$@" 2>err.txt\n' "$tool" >list.sh
printf '#!/bin/sh\nexec "%s" import --db orders.db "$@" 2>err.txt\n' "$tool" >import.sh
chmod +x list.sh import.sh

echo "quorvel-orders import into SQLite against list (best of 3 runs, process start included)"
declare -A wall cpu kb
run() { # name box command...
    local name=$1 box=$2
    shift 2
    read -r w c k < <(measure "$@" "$box")
    wall[$name]=$w
    cpu[$name]=$c
    kb[$name]=$k
    printf "  %-22s %-7s %7.2f s wall  %7.2f s CPU  peak RSS %6.1f MiB  %s\n" "$name" "$box" "$w" "$c" \
        "$(awk "BEGIN{print $k/1024}")" "$(tail -1 err.txt | sed 's/^quorvel-orders: //')"
}
for box in Small Maildir; do
    run "list $box" "$box" ./list.sh
    measure_setup() { rm -f orders.db orders.db-wal orders.db-shm; }
    run "first import $box" "$box" ./import.sh
    # Every second import starts from the database the first one left.
    cp orders.db kept.db
    measure_setup() { rm -f orders.db-wal orders.db-shm; cp kept.db orders.db; }
    run "second import $box" "$box" ./import.sh
    measure_setup() { :; }
done
orders=$("$tool" list --db orders.db 2>&1 >/dev/null | tail -1)
echo "  kept: ${orders#quorvel-orders: }; database $(du -k orders.db | cut -f1) KiB"
# CPU time too: on a machine busy with other work, wall time says more about the others.
echo "  second import against the first:  $(ratio "${wall[first import Maildir]}" "${wall[second import Maildir]}")x as fast" \
    "(CPU $(ratio "${cpu[first import Maildir]}" "${cpu[second import Maildir]}")x; 10x wanted)"
echo "  first import against list:         $(ratio "${wall[first import Maildir]}" "${wall[list Maildir]}")x the time" \
    "(CPU $(ratio "${cpu[first import Maildir]}" "${cpu[list Maildir]}")x; 1.5x at most wanted)"
echo "  peak memory, 50,000 against 10,000 messages: first import $(ratio "${kb[first import Maildir]}" "${kb[first import Small]}")x," \
    "second $(ratio "${kb[second import Maildir]}" "${kb[second import Small]}")x, list $(ratio "${kb[list Maildir]}" "${kb[list Small]}")x"
