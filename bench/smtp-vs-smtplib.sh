#!/usr/bin/env bash
# Encoding and sending a message with a 10 MiB attachment to aiosmtpd on
# loopback: `quorvel-mail send` against Python's smtplib sending the same message,
# in the clear and over STARTTLS (a certificate authority made for the run).
# Usage: bench/smtp-vs-smtplib.sh [build folder, default build/release]
set -euo pipefail
build=${1:-build/release}
tool="$build/tools/mail/quorvel-mail"
python=/usr/bin/python3
[ -x "$tool" ] || { echo "smtp-vs-smtplib: build $tool first" >&2; exit 1; }

work=$(mktemp -d)
servers=()
cleanup() {
  # The servers end by the signal; their status is no failure of the benchmark.
  for server in "${servers[@]}"; do kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((10 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
printf 'Dear vendor,\r\nplease find the file attached.\r\n' >"$work/body.txt"
key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${key[@]}" -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 -subj "/CN=Bench CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req "${key[@]}" -keyout "$work/server.key" -out "$work/server.csr" -subj "/CN=localhost" 2>/dev/null
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null

free_port() { $python -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
tls_port=$(free_port)
$python -m aiosmtpd -n -l "127.0.0.1:$port" -c aiosmtpd.handlers.Sink &
servers+=($!)
$python -m aiosmtpd -n -l "127.0.0.1:$tls_port" -c aiosmtpd.handlers.Sink \
  --tlscert "$work/server.pem" --tlskey "$work/server.key" &
servers+=($!)
for p in $port $tls_port; do
  for _ in $(seq 50); do
    $python -c "import socket; socket.create_connection(('127.0.0.1',$p)).close()" 2>/dev/null && break
    sleep 0.1
  done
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
import ssl, sys
if sys.argv[1:] == ["tls"]:
    with smtplib.SMTP("localhost", $tls_port) as s:
        s.starttls(context=ssl.create_default_context(cafile="$work/ca.pem"))
        s.send_message(msg)
else:
    with smtplib.SMTP("127.0.0.1", $port) as s:
        s.send_message(msg)
PY

message="--from 'Order Desk <orders@example.com>' --to 'Sales <sales@example.com>' --subject Benchmark --body '$work/body.txt' --attach '$work/big.bin' --quiet"
hyperfine --warmup 1 --runs 10 \
  -n quorvel-mail "$tool send --server 127.0.0.1:$port $message" \
  -n smtplib "$python '$work/smtplib_send.py'" \
  -n "quorvel-mail STARTTLS" "$tool send --server localhost:$tls_port --ca-file '$work/ca.pem' --require-tls $message" \
  -n "smtplib STARTTLS" "$python '$work/smtplib_send.py' tls"
