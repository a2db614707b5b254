#!/bin/sh
# Installs the build into a scratch prefix, as a packager would, and checks what lands where:
# the program, its Help documents, the desktop entry, the icon and the AppStream metadata.
# Run inside tests/support/isolated.sh.
#
#   install.sh CMAKE BUILD_DIR VERSION
set -eu
cmake=$1 build=$2 version=$3
app_id=${VELUMEN_APP_ID:?the test sets the application id}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in \
  bin/velumen \
  bin/velumen-media \
  share/man/man1/velumen.1.gz \
  share/man/man1/velumen-media.1.gz \
  share/velumen/help/NOVLUX-User-Manual.pdf \
  share/velumen/help/NOVLUX-EULA.pdf \
  share/velumen/help/NOVLUX-Privacy-Notice.pdf \
  share/applications/$app_id.desktop \
  share/icons/hicolor/scalable/apps/$app_id.svg \
  share/metainfo/$app_id.metainfo.xml
do
  [ -s "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/velumen" ] || fail "bin/velumen is not executable"
for pdf in "$prefix"/share/velumen/help/*.pdf; do
  [ "$(head -c 5 "$pdf")" = "%PDF-" ] || fail "$pdf is not a PDF document"
done
grep -q "version=\"$version\"" "$prefix/share/metainfo/$app_id.metainfo.xml" \
  || fail "the metadata does not name version $version"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop entry"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$prefix/share/metainfo/$app_id.metainfo.xml" \
    || fail "AppStream metadata"
fi

line=$(VELUMEN_LAUNCH_TEST=1 QT_QPA_PLATFORM=offscreen "$prefix/bin/velumen") || fail "installed program: status $?"
[ "$line" = "Velumen launch test OK $version" ] || fail "installed program printed: $line"
"$(dirname "$0")/media-tool.sh" "$prefix/bin/velumen-media" || fail "installed velumen-media"
echo "PASS: installed into a prefix and started"
