#!/bin/sh
# Makes the Debian package from the build tree as a release would, checks what it declares
# and holds, unpacks it and starts the program from there. Run inside tests/support/isolated.sh.
#
#   package.sh CPACK BUILD_DIR VERSION
set -u
cpack=$1 build=$2 version=$3
app_id=${VELUMEN_APP_ID:?the test sets the application id}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack"; }
set -- "$work"/velumen_"$version"_*.deb
[ -f "$1" ] || { ls "$work"; fail "no velumen_${version}_<arch>.deb"; }
deb=$1

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velumen ] || fail "package name"
[ "$(field Version)" = "$version" ] || fail "version $(field Version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
depends=$(field Depends)
# Libraries found by dpkg-shlibdeps, and the QML modules the window loads.
for package in libqt6core6 libqt6quick6 libavcodec59 libsecret-1-0 \
  qml6-module-qtquick-controls qml6-module-qtquick-dialogs qml6-module-qtquick-shapes
do
  echo "$depends" | grep -Eq "(^|, )$package( |,|$)" || fail "Depends lacks $package: $depends"
done
for package in qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme; do
  field Recommends | grep -q "$package" || fail "Recommends lacks $package"
done

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
for file in \
  usr/bin/velumen \
  usr/bin/velumen-media \
  usr/share/velumen/help/NOVLUX-User-Manual.pdf \
  usr/share/velumen/help/NOVLUX-EULA.pdf \
  usr/share/velumen/help/NOVLUX-Privacy-Notice.pdf \
  usr/share/applications/$app_id.desktop \
  usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  usr/share/metainfo/$app_id.metainfo.xml \
  usr/share/doc/velumen/copyright \
  usr/share/doc/velumen/changelog.gz \
  usr/share/man/man1/velumen.1.gz \
  usr/share/man/man1/velumen-media.1.gz
do
  [ -s "$root/$file" ] || fail "$file is not in the package"
done
# The program finds its Help beside itself, by the path from its own folder.
for pdf in "$root"/usr/bin/../share/velumen/help/*.pdf; do
  [ "$(head -c 5 "$pdf")" = "%PDF-" ] || fail "$pdf is not a PDF document"
done
for program in velumen velumen-media; do
  if file -b "$root/usr/bin/$program" | grep -q "not stripped"; then
    fail "$program is not stripped"
  fi
done

"$here/launch.sh" "$root/usr/bin/velumen" "$version" offscreen || fail "the unpacked program did not start"
"$here/media-tool.sh" "$root/usr/bin/velumen-media" || fail "the unpacked velumen-media did not work"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian found errors"
else
  echo "lintian is not installed: the package was not linted"
fi
echo "PASS: $(basename "$deb") unpacks and starts"
