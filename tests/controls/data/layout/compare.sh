#!/bin/sh
# Puts each layout fixture as the description view shows it (build/screens/description-NAME.png,
# made by controls_ui_tests) beside the same document as LibreOffice renders it, for a review by
# eye: build/screens/compare-NAME.png. Needs soffice, pdftoppm and ImageMagick's montage; the build
# and the tests never run this.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
screens=$(cd "$here/../../../.." && pwd)/build/screens
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in layout-libreoffice layout-abiword layout-wordpad; do
    cp "$here/$name.rtf" "$work/"
    (cd "$work" && soffice --headless --convert-to pdf "$name.rtf" >/dev/null 2>&1)
    # The page at 96 dots per inch, from the top left corner of its text (the margins of the page
    # the writer set, 2 cm for LibreOffice and AbiWord, and an inch where the document sets none).
    case $name in
    layout-wordpad) x=96 y=96 ;;
    *) x=75 y=75 ;;
    esac
    pdftoppm -png -r 96 -f 1 -l 1 -x $((x - 8)) -y $((y - 8)) -W 660 -H 560 "$work/$name.pdf" "$work/$name"
    montage "$screens/description-$name.png" "$work/$name-1.png" -tile 2x1 -geometry +8+0 \
        -title "$name: the description view (left), LibreOffice (right)" "$screens/compare-$name.png"
done
echo "pictures in $screens/compare-*.png"
