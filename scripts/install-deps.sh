#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Run as root on Debian 12; safe to run again (apt-get only installs what is missing).
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # libraries the program links
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libboost-system-dev libboost-thread-dev libboost-date-time-dev libboost-regex-dev
  libjsoncpp-dev libcurl4-openssl-dev libsdl2-dev libqrencode-dev libfaad-dev
  libpodofo-dev libtinyxml-dev libzip-dev zlib1g-dev libpng-dev libjpeg-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libavdevice-dev libx264-dev libyuv-dev
  libx11-dev libxcb1-dev libxtst-dev libxext-dev libxfixes-dev libxrandr-dev libxcursor-dev libpulse-dev
  # run time: fonts for CJK and Latin text (the tests' fonts too), sibling servers, converters
  fonts-wqy-zenhei fonts-dejavu-core nginx-light python3-pyftpdlib poppler-utils xdg-utils
  # the office suite: slide shows (driven through python3-uno) and document import
  libreoffice-impress libreoffice-writer libreoffice-calc python3-uno
  # the whiteboard's XPS import: XPS to PDF
  libgxps-utils
  # tests: display, network namespace, peers and probes
  libgtest-dev libgmock-dev xvfb xauth x11-utils xdotool xclip zbar-tools desktop-file-utils
  iproute2 util-linux curl ffmpeg pulseaudio
  # tests of a mode change: an Xorg whose mode xrandr switches (Xvfb cannot)
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # benchmarks' references
  img2pdf zip unzip
  # a locale that writes numbers with a comma, for the tests of locale-free files
  locales
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (or with sudo)" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
