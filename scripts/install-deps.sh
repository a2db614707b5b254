#!/usr/bin/env bash
# Installs the Debian 12 packages Velumen needs to build, run and test.
# Idempotent and quiet when everything is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-svg-dev qcoro-qt6-dev libgl-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtqml-workerscript qml6-module-qttest
  qml6-module-qt-labs-platform qml6-module-qtcore qml6-module-qtquick-shapes
  qml6-module-qt-labs-folderlistmodel libqt6svg6
  qt6-qpa-plugins
  # The desktop's own file panels, for GTK desktops and through the desktop portal.
  qt6-gtk-platformtheme qt6-xdgdesktopportal-platformtheme
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  openssl ca-certificates
  libpng-dev libjpeg-dev zlib1g-dev
  # Colour management, and the standard CMYK profile assumed for CMYK pictures without one.
  liblcms2-dev libgs-common
  fonts-dejavu-core
  imagemagick libvips-tools time
  xvfb xauth desktop-file-utils appstream
  # A window manager for the window tests, and the accessibility tree read as a screen reader does.
  openbox at-spi2-core python3-gi gir1.2-atspi-2.0
  # A session manager of the tests' own, for a logout of the real program.
  libsm-dev libice-dev libxtst6
  dpkg-dev file lintian
  clang-14 libclang-rt-14-dev clang-format-14 python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
