#!/bin/sh
# The libraries the program maps before main(), with all that its own libraries pull: Qt
# Multimedia, Qt PDF, the web engine and OpenSSL's crypto library come with their modules on
# first use, never at start.
set -u
libs=$(ldd "$1") || { echo "ldd failed on $1" >&2; exit 1; }
echo "$libs" | grep -q 'libQt6Widgets\.so' || { echo "ldd listed no Qt Widgets for $1:" >&2; echo "$libs" >&2; exit 1; }
if echo "$libs" | grep -E 'libQt6(Multimedia|MultimediaWidgets|Pdf|PdfWidgets|WebEngineCore)\.so|libcrypto\.so|libkavrit_(media|webengine|cipher)\.so'; then
  echo "$1 loads the above at start" >&2
  exit 1
fi
