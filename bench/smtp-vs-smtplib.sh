#!/usr/bin/env bash
# Encoding and sending a message with a 10 MiB attachment to aiosmtpd on
# loopback: `quorvel-mail send` against Python's smtplib sending the same message.
# Usage: bench/smtp-vs-smtplib.sh [build folder, default build/release]
set -euo pipefail
build=${1:-build/release}
tool="$build/tools/mail/quorvel-mail"
python=/usr/bin/python3
[ -x "$tool" ] || { echo "smtp-vs-smtplib: build $tool first" >&2; exit 1; }

work=$(mktemp -d)
server=""
cleanup() {
  # The server ends by the signal; its status is no failure of the benchmark.
  if [ -n "$server" ]; then kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((10 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
printf 'Dear vendor,\r\nplease find the file attached.\r\n' >"$work/body.txt"
port=$($python -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
$python -m aiosmtpd -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Sink &
server=$!
for _ in $(seq 50); do
  $python -c "import socket; socket.create_connection(('127.0.0.1',$port)).close()" 2>/dev/null && break
  sleep 0.1
done

cat >"$work/smtplib_send.py" <<PY
import smtplib
from email.message import EmailMessage
msg = EmailMessage()
msg["From"] = "Order Desk <orders@example.com>"
msg["To"] = "Sales <sales@example.com>"
msg["Subject"] = "Benchmark"
msg.set_content(open("$work/body.txt", encoding="ascii").read())
msg.add_attachment(open("$work/big.bin", "rb").read(), maintype="application",
                   subtype="octet-stream", filename="big.bin")
with smtplib.SMTP("127.0.0.1", $port) as s:
    s.send_message(msg)
PY

hyperfine --warmup 1 --runs 10 \
  -n quorvel-mail "$tool send --server 127.0.0.1:$port --from 'Order Desk <orders@example.com>' --to 'Sales <sales@example.com>' --subject Benchmark --body $work/body.txt --attach $work/big.bin --quiet" \
  -n smtplib "$python $work/smtplib_send.py"
