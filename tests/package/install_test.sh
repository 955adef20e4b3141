#!/usr/bin/env bash
# Installing and packaging, checked from a finished build:
#   install   `cmake --install` into a fresh prefix writes exactly bin/oku and the manual page,
#             and the installed program runs (its version, its self-check, a listing)
#   package   `cpack` makes a Debian package with its control fields, the same two files, and a
#             program that runs from the unpacked package
# Usage: install_test.sh install|package BUILD-DIR SOURCE-DIR
set -euo pipefail
what=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

version=$("$build/oku" --version)
expect_eq "the built program's version line" "oku $(sed -n 's/.*PROGRAM_VERSION = "\(.*\)".*/\1/p' "$source/src/driver/version.hpp")" "$version"

# The program found under ROOT (bin/oku) runs: --version, its self-check (the check value
# appended after linking survived the copy), and a listing of the example archive.
check_program() {  # root
  local program=$1/bin/oku
  expect_eq "installed --version" "$version" "$("$program" --version)"
  "$program" i >"$work/check.out" 2>&1 || fail "oku i on the installed program: $(cat "$work/check.out")"
  grep -q "CRC OK" "$work/check.out" || fail "oku i did not report CRC OK: $(cat "$work/check.out")"
  (cd "$work" && "$program" l "$source/examples/example.oku" >list.out 2>&1) || fail "oku l: $(cat "$work/list.out")"
  grep -q "README.TXT" "$work/list.out" || fail "listing lacks README.TXT: $(cat "$work/list.out")"
}

# The manual page found under ROOT is the one in the sources.
check_manual() {  # root
  cmp -s <(gzip -dc "$1/share/man/man1/oku.1.gz") "$source/docs/oku.1" || fail "installed manual page differs from docs/oku.1"
}

case $what in
  install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    files=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
    expect_eq "installed files" "./bin/oku ./share/man/man1/oku.1.gz " "$files"
    [ -x "$work/prefix/bin/oku" ] || fail "bin/oku is not executable"
    check_manual "$work/prefix"
    check_program "$work/prefix"
    ;;
  package)
    cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || fail "cpack: $(cat "$work/cpack.log")"
    debs=("$work"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, got: ${debs[*]}"
    deb=${debs[0]}
    expect_eq "package file name" "oku_${version#oku }_$(dpkg --print-architecture).deb" "$(basename "$deb")"
    expect_eq "Package" "oku" "$(dpkg-deb -f "$deb" Package)"
    expect_eq "Version" "${version#oku }" "$(dpkg-deb -f "$deb" Version)"
    expect_eq "Section" "utils" "$(dpkg-deb -f "$deb" Section)"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no Maintainer"
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
    dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || fail "Depends lacks libc6: $(dpkg-deb -f "$deb" Depends)"
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ')
    expect_eq "packaged files" "./usr/bin/oku ./usr/share/man/man1/oku.1.gz " "$files"
    dpkg-deb -x "$deb" "$work/root"
    check_manual "$work/root/usr"
    check_program "$work/root/usr"
    ;;
  *) fail "unknown check $what" ;;
esac
echo "ok: $what"
