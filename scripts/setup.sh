#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test oku (Debian packages only); a
# package that is already installed is left alone.
set -euo pipefail
# dpkg-dev: dpkg-shlibdeps, which cpack uses for the package's dependencies; groff-base: the
# manual page test renders the page; libdeflate-dev and zlib1g-dev: references of the tests and
# benchmarks; clang and libclang-rt-14-dev: the fuzz targets (libFuzzer and the sanitizers) and
# the ThreadSanitizer build; zip, unzip and tar: the references of the extraction benchmark;
# pkgconf: the package tests build the library's example by its pkg-config file; python3-dev,
# pybind11-dev and python3-pytest: the Python module and its tests.
packages=(g++ cmake ninja-build libgtest-dev zlib1g-dev libdeflate-dev dpkg-dev groff-base clang libclang-rt-14-dev
          zip unzip tar pkgconf python3-dev pybind11-dev python3-pytest)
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
