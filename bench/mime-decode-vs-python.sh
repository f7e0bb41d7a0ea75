#!/usr/bin/env bash
# Decodes a 10 MiB multipart message written by Python's email package with
# quorvel-mail and with Python's email parser; prints the times, the peak memory
# and the speed ratio. usage: bench/mime-decode-vs-python.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build/release}
here=$(cd "$(dirname "$0")" && pwd)
tool="$build/tools/mail/quorvel-mail"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/big.eml" <<'PY'
import random, sys
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
import email.charset
random.seed(1)
msg = MIMEMultipart()
msg["From"] = "Sender <a@example.com>"
msg["To"] = "Receiver <b@example.com>"
msg["Subject"] = "Ten mebibytes"
msg.attach(MIMEText("".join("Body line number %d\n" % i for i in range(100))))
part = MIMEApplication(random.randbytes(13 << 19), Name="data.bin")
part.add_header("Content-Disposition", "attachment", filename="data.bin")
msg.attach(part)
cs = email.charset.Charset("utf-8"); cs.body_encoding = email.charset.QP
text = MIMEText("", "plain"); text.set_payload("A line of readable text with an = sign and caf\u00e9.\n" * 30000, charset=cs)
text.add_header("Content-Disposition", "attachment", filename="notes.txt")
msg.attach(text)
open(sys.argv[1], "wb").write(msg.as_bytes())
PY

size=$(stat -c %s "$work/big.eml")
ours="$tool decode $work/big.eml --json"
python="/usr/bin/python3 $here/mime_decode_python.py $work/big.eml"
"$tool" decode "$work/big.eml" --json > /dev/null

hyperfine -N --warmup 1 --runs 5 --export-json "$work/times.json" "$ours" "$python" > /dev/null
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ours_kib=$(peak $ours)
python_kib=$(peak $python)
/usr/bin/python3 - "$work/times.json" "$size" "$ours_kib" "$python_kib" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
size, ours_kib, py_kib = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
o, p = r[0]["mean"], r[1]["mean"]
print("mime decode of a %.1f MiB multipart message (mean of 5 runs, process start included)" % (size / 2**20))
print("  quorvel-mail decode --json : %7.1f ms, peak RSS %6.1f MiB" % (o * 1000, ours_kib / 1024))
print("  python3 email parser       : %7.1f ms, peak RSS %6.1f MiB" % (p * 1000, py_kib / 1024))
print("  speed-up %.1fx (target >= 2x); our peak memory is %.2fx the message" % (p / o, ours_kib * 1024 / size))
PY
