#!/usr/bin/env bash
# Installs the Debian packages Pinewick needs to build, run and test, skipping
# what is already there so a second run costs next to nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-multimedia-dev
  libqt6webenginewidgets6 libqt6opengl6-dev libgl-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth trayer xdotool x11-utils imagemagick dbus libglib2.0-bin openbox wmctrl openssl
  fonts-wqy-microhei libfontconfig-dev desktop-file-utils libsm-dev libice-dev libxcb1-dev clang
  # Wayland sessions (the client's platform plugin) and the window managers
  # the window-manager tests run: xfwm4, tint2 as a late panel, sway with its
  # X server and screenshots, and i3 (a tiling window manager on X11).
  qt6-wayland xfwm4 tint2 sway xwayland grim i3-wm weston
  # Panels that show the menu a StatusNotifierItem publishes, and
  # notification daemons that show what the client sends.
  xfce4-panel lxqt-panel xfce4-notifyd dunst
  # The Debian package: cpack's dpkg-shlibdeps and its checks.
  dpkg-dev lintian appstream man-db groff-base
  # GLib reading desktop entries as menus and GNOME's top bar do.
  python3-gi gir1.2-glib-2.0
  # A proxy that asks for a password.
  tinyproxy
  # What a screen reader sees: the accessibility bus and its registry, and
  # the Python client that reads them.
  at-spi2-core python3-pyatspi
  # GNOME Shell, headless, with its X server, and gjs for its notification
  # service and the GNOME test's input and screenshots through the shell.
  gnome-shell gjs
  # Its AppIndicator extension: the top bar as a StatusNotifierItem host.
  gnome-shell-extension-appindicator
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Some images keep a package's status but not all of its headers.
reinstall=()
[ -f /usr/include/X11/SM/SMlib.h ] || reinstall+=(libsm-dev)
[ -f /usr/include/X11/ICE/ICElib.h ] || reinstall+=(libice-dev)
[ ${#missing[@]} -eq 0 ] && [ ${#reinstall[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
[ ${#missing[@]} -eq 0 ] || $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
[ ${#reinstall[@]} -eq 0 ] || $SUDO apt-get install -y -qq --no-install-recommends --reinstall "${reinstall[@]}"
