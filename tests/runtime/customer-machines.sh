#!/usr/bin/env bash
# customer-machines.sh BUILD ROOTS SUITE...
#
# The product file as a publisher builds it, on customers' machines without Qt: minimal
# Debian roots (made by make-root) entered with chroot as an ordinary user whose home has
# accents, Cyrillic and a blank in its name, with a real X server on the host reached over
# TCP. On each: the first start unpacks and shows the main window, a later start reuses the
# unpacked copy, Try installs the sample's demo and starts it, and a product whose demo
# reports what it was given shows that it got the customer's environment as it was and
# none of the program's descriptors.
set -euo pipefail
build=${1:?usage: customer-machines.sh BUILD ROOTS SUITE...}
roots=${2:?}
shift 2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "customer-machines: chroot needs root; skipped"; exit 77; }

pack="$build/tools/pack/quorvel-pack"
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-customers.XXXXXX")
xvfb=
sink=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  [ -n "$sink" ] && kill "$sink" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "customer-machines: $*" >&2; exit 1; }

# The sample, built as the README tells publishers.
"$pack" build "$source_dir/samples/sample.manifest" -o "$work/Tidewatch 2" > /dev/null
"$pack" verify "$work/Tidewatch 2" > /dev/null

# A product whose demo is one program that writes down its environment and descriptors.
mkdir -p "$work/envcheck/demo"
cat > "$work/envcheck/demo/envcheck" <<'EOF'
#!/bin/sh
env | LC_ALL=C sort > "$HOME/env.txt"
ls /proc/self/fd > "$HOME/fds.txt"
EOF
chmod +x "$work/envcheck/demo/envcheck"
cp "$source_dir/samples/description.rtf" "$work/envcheck/"
cat > "$work/envcheck/envcheck.manifest" <<'EOF'
ProductName = Envcheck
Price = 1.00
Key = an envcheck key
Description = description.rtf
FullFolder = demo
DemoFolder = demo
DemoAction = 1
EOF
"$pack" build "$work/envcheck/envcheck.manifest" -o "$work/Envcheck" > /dev/null

for display in $(seq 90 140); do
  [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] && continue
  Xvfb ":$display" -listen tcp -ac -screen 0 1280x1024x24 > "$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  [ -e "/tmp/.X11-unix/X$display" ] && break
  kill "$xvfb" 2>/dev/null || true
  xvfb=
done
[ -n "$xvfb" ] || fail "no X server could be started"

# A mail server on the host's loopback that takes mail only over STARTTLS, with a
# certificate from an authority made for the run.
mkdir "$work/sink"
# It runs until its input closes, which this script's end does.
mkfifo "$work/sink.in"
/usr/bin/python3 "$source_dir/tests/mail/smtp_sink.py" "$work/sink" --starttls IP:127.0.0.1 \
  --require-starttls < "$work/sink.in" > "$work/sink.port" 2> "$work/sink.log" &
sink=$!
exec 8> "$work/sink.in"
for _ in $(seq 200); do [ -s "$work/sink.port" ] && break; sleep 0.05; done
port=$(head -n1 "$work/sink.port")
[ -n "$port" ] || fail "the mail server did not start: $(cat "$work/sink.log")"
cat > "$work/record.json" <<'RECORD'
{
  "First": "Zoë", "Last": "Müller", "Company": "", "Address": "12 Rue de l'Église ",
  "City": "Lyon", "State": "", "ZIP": "69001", "Country": "France", "Email": "zoe@example.fr",
  "Phone": "+33 4 78 00 00 00", "Fax": "", "CardNumber": "4111 1111 1111 1111",
  "Month": "09", "Year": "2031", "Quantity": "1", "PaymentType": 1,
  "PhoneOrders": true, "FaxMailOrders": true, "EmailOrders": true,
  "VendorPhone": "1-800-555-0100", "VendorFax": "1-800-555-0101",
  "OrderEmail": "orders@example.com", "ContactEmail": "help@example.com",
  "MailAddress": "1 Long Road", "CompanyName": "Kestrune Software",
  "ProductName": "Tidewatch 2", "Price": "  19.95", "ControlNumber": "7QX-4K2-ZP9AB",
  "Question1": "", "Question2": "", "Question3": "", "Question4": "",
  "Answer1": "", "Answer2": "", "Answer3": "", "Answer4": ""
}
RECORD
sent=0

# This machine's CUPS server, with a printer that prints into PDF files, stands in for the
# customer's: the roots reach it through its socket.
printer="Quorvel_PDF_$$"
started_cups=
# lpstat -r succeeds either way; only its words tell.
cups_running() { [ "$(lpstat -r 2> /dev/null)" = "scheduler is running" ]; }
if ! cups_running; then
  mkdir -p /run/cups
  /usr/sbin/cupsd || fail "the CUPS server does not start"
  started_cups=yes
  for _ in $(seq 100); do cups_running && break; sleep 0.1; done
fi
# A server that has just started (or is still ending an earlier run's) may turn lpadmin away
# for a moment: try for ten seconds, then say why.
added=
for _ in $(seq 50); do
  if why=$(lpadmin -p "$printer" -v cups-pdf:/ -E -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>&1); then
    added=yes
    break
  fi
  cups_running || { /usr/sbin/cupsd 2> /dev/null && started_cups=yes; }
  sleep 0.2
done
[ -n "$added" ] || fail "the PDF printer cannot be added: $why"
stop_printing() {
  lpadmin -x "$printer" 2> /dev/null || true
  [ -n "$started_cups" ] && kill "$(cat /run/cups/cupsd.pid)" 2> /dev/null || true
}
trap 'stop_printing; cleanup' EXIT

home="/home/Zoë Жк"
# customer ROOT ENV... PROGRAM: runs as the customer with nothing of ours in the environment.
customer() {
  local root=$1
  shift
  unshare --mount --fork bash -c '
    root=$1; display=$2; home=$3; shift 3
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    mkdir -p "$root/run/cups" && mount --bind /run/cups "$root/run/cups"
    exec chroot --userspec=4242:4242 "$root" /usr/bin/env -i HOME="$home" DISPLAY="127.0.0.1:$display" \
      PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
  ' customer "$root" "$display" "$home" "$@"
}

png_size() { # prints "WIDTH HEIGHT" of a PNG file
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}

for suite in "$@"; do
  root="$roots/$suite"
  [ -f "$root/.quorvel-root-complete" ] || fail "$suite: no root at $root (make-root makes it)"
  echo "customer-machines: Debian $suite"
  downloads="$root$home/Down loads"
  rm -rf "$root$home/.cache" "$root$home"/*
  mkdir -p "$downloads"
  cp "$work/Tidewatch 2" "$work/Envcheck" "$downloads/"
  chown -R 4242:4242 "$root$home"
  chroot "$root" sh -c 'command -v qmake6 || ls /usr/lib/*/libQt6Core.so.6' > /dev/null 2>&1 && fail "$suite: the root has Qt"

  for start in first later; do
    rm -f "$root$home/main.png"
    customer "$root" QUORVEL_SNAPSHOT="$home/main.png" "$home/Down loads/Tidewatch 2" > "$work/out" 2>&1 ||
      fail "$suite: the $start start failed: $(cat "$work/out")"
    read -r width height < <(png_size "$root$home/main.png")
    [ "$width" -gt 500 ] && [ "$height" -gt 300 ] || fail "$suite: the main window's picture is ${width}x$height"
  done
  [ "$(ls "$root$home/.cache/quorvel" | grep -c '^runtime-[0-9a-f]*$')" -eq 1 ] ||
    fail "$suite: the runtime was not unpacked once into the cache: $(ls -a "$root$home/.cache/quorvel")"

  customer "$root" QUORVEL_BOXES=stderr QUORVEL_TRY="$home/Tidewatch démo" "$home/Down loads/Tidewatch 2" \
    > "$work/out" 2>&1 || fail "$suite: Try failed: $(cat "$work/out")"
  for _ in $(seq 50); do grep -q "^Tidewatch 2 - demo edition" "$work/out" && break; sleep 0.1; done
  grep -q "Tidewatch 2 (Demo) was successfully installed" "$work/out" || fail "$suite: not installed: $(cat "$work/out")"
  grep -q "^Tidewatch 2 - demo edition" "$work/out" || fail "$suite: the demo did not start: $(cat "$work/out")"

  # Preloads and Qt plugin paths of the machine's own, built for its C library and its Qt,
  # must neither stop the program nor be lost for what it starts.
  preload=$(chroot "$root" sh -c 'ls /usr/lib/x86_64-linux-gnu/libacl.so.1 /lib/x86_64-linux-gnu/libacl.so.1 2>/dev/null' | head -n1)
  [ -n "$preload" ] || fail "$suite: no library to preload"
  echo "$preload" > "$root/etc/ld.so.preload"
  customer "$root" QUORVEL_BOXES=stderr QUORVEL_TRY="$home/Envcheck" LD_PRELOAD="$preload" \
    QT_PLUGIN_PATH=/usr/lib/x86_64-linux-gnu/qt6/plugins "$home/Down loads/Envcheck" > "$work/out" 2>&1 ||
    fail "$suite: Envcheck failed: $(cat "$work/out")"
  rm -f "$root/etc/ld.so.preload"
  for _ in $(seq 50); do [ -s "$root$home/fds.txt" ] && break; sleep 0.1; done
  expected=$(printf '%s\n' "DISPLAY=127.0.0.1:$display" "HOME=$home" LANG=C.UTF-8 "LD_PRELOAD=$preload" \
    PATH=/usr/local/bin:/usr/bin:/bin QT_PLUGIN_PATH=/usr/lib/x86_64-linux-gnu/qt6/plugins \
    QUORVEL_BOXES=stderr "QUORVEL_TRY=$home/Envcheck" | LC_ALL=C sort)
  got=$(grep -vE '^(PWD|SHLVL|_|OLDPWD)=' "$root$home/env.txt")
  [ "$got" = "$expected" ] || fail "$suite: the demo's environment is not the customer's:
$got"
  # The descriptors a program started the same way without us has (the test's own, and the
  # one ls opens to list them): none of the program's may be added.
  baseline=$(customer "$root" ls /proc/self/fd | tr '\n' ' ')
  [ "$(tr '\n' ' ' < "$root$home/fds.txt")" = "$baseline" ] ||
    fail "$suite: the demo inherited descriptors: $(tr '\n' ' ' < "$root$home/fds.txt") against $baseline"

  # The online order, sent as the program sends it by the order tool run on the carried
  # runtime: its OpenSSL, the customer's authorities; first with none at all.
  runtime=$(cd "$root$home/.cache/quorvel" && ls -d runtime-* | grep -v '\.')
  rt="$home/.cache/quorvel/$runtime"
  mkdir -p "$root/opt/quorvel-test"
  cp "$build/tools/order/quorvel-order" "$build/tests/runtime/probe" "$work/record.json" "$root/opt/quorvel-test/"
  debian_store="$root/etc/ssl/certs/ca-certificates.crt"
  other_store="$root/etc/pki/tls/certs/ca-bundle.crt"
  rm -f "$debian_store" "$other_store"
  for layout in none debian other; do
    case $layout in
      debian) mkdir -p "$(dirname "$debian_store")" && cp "$work/sink/ca.pem" "$debian_store" ;;
      other) rm -f "$debian_store" && mkdir -p "$(dirname "$other_store")" && cp "$work/sink/ca.pem" "$other_store" ;;
    esac
    status=0
    customer "$root" "$rt/ld-linux-x86-64.so.2" --library-path "$rt/lib" /opt/quorvel-test/quorvel-order send \
      --record /opt/quorvel-test/record.json --server "127.0.0.1:$port" --timeout 20 > "$work/out" 2>&1 || status=$?
    if [ "$layout" = none ]; then
      [ "$status" -ne 0 ] && grep -qi "certificate" "$work/out" ||
        fail "$suite: an order went out with no authority to verify the server: $(cat "$work/out")"
    else
      [ "$status" -eq 0 ] || fail "$suite ($layout): the online order failed: $(cat "$work/out")"
      [ "$(cat "$work/sink/$sent.tls" 2>/dev/null)" = yes ] || fail "$suite ($layout): the order did not arrive over TLS"
      sent=$((sent + 1))
    fi
  done

  # The customer's printers, as the print dialog lists them, and a page printed on one.
  title="Quorvel page on $suite $$"
  customer "$root" QT_QPA_PLATFORM=offscreen "$rt/ld-linux-x86-64.so.2" --library-path "$rt/lib" \
    /opt/quorvel-test/probe printers "$printer" "$title" > "$work/out" 2>&1 || fail "$suite: printing failed: $(cat "$work/out")"
  grep -qx "$printer" "$work/out" || fail "$suite: the CUPS printer is not listed: $(cat "$work/out")"
  printed=
  for _ in $(seq 200); do
    printed=$(find /var/spool/cups-pdf -name "${title// /_}*.pdf" 2> /dev/null | head -n1)
    [ -n "$printed" ] && break
    sleep 0.1
  done
  [ -n "$printed" ] || fail "$suite: the page did not come out of the printer"
  rm -f "$printed"
  rm -rf "$root/opt/quorvel-test" "$other_store"
done
[ ! -e "$work/sink/$sent.eml" ] || fail "an order arrived that should not have"
echo "customer-machines: passed on $*"
