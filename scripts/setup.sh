#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test oku (Debian packages only); a
# package that is already installed is left alone.
set -euo pipefail
# dpkg-dev: dpkg-shlibdeps, which cpack uses for the package's dependencies; groff-base: the
# manual page test renders the page.
packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev zlib1g-dev dpkg-dev groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
