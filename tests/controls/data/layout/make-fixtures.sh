#!/bin/sh
# Writes the layout fixtures again: the same small description as LibreOffice writes it (from
# layout.fodt.in), as AbiWord writes it (from LibreOffice's .odt), and in the form WordPad writes
# (wordpad.py). Needs soffice and abiword; the build and the tests never run this.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 -c "import sys; sys.path.insert(0, '$here'); import picture, base64; \
open('layout.fodt', 'w').write(open('$here/layout.fodt.in').read().replace('@PICTURE@', base64.b64encode(picture.png()).decode()))"
soffice --headless --convert-to rtf layout.fodt >/dev/null
soffice --headless --convert-to odt layout.fodt >/dev/null
abiword --to=rtf -o layout-abiword.rtf layout.odt
cp layout.rtf "$here/layout-libreoffice.rtf"
cp layout-abiword.rtf "$here/layout-abiword.rtf"
python3 "$here/wordpad.py" "$here/layout-wordpad.rtf"
