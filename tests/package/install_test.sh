#!/usr/bin/env bash
# Installing and packaging, checked from a finished build:
#   install   `cmake --install` into a fresh prefix writes exactly the program, its manual page
#             and the library's files (liboku.so with its versioned names, <oku/reader.hpp>, the
#             CMake package, oku.pc); the installed program runs (its version, its self-check, a
#             listing) on the library installed beside it, and the example examples/library builds against the installed library by
#             find_package(oku) and by pkg-config, lists the example archive as oku does and
#             writes its members with the bytes oku writes
#   package   `cpack` makes a Debian package with its control fields and the same files; it is
#             installed on this machine with dpkg -i when we are root and dpkg knows no package
#             oku yet (and purged again at the end), otherwise unpacked into a temporary root;
#             then the same checks run on the installed files
# Both check the Python module too when the installed files hold one (check_python).
# In a build with the sanitizers the library is instrumented, and a program that links it must be
# built with the same sanitizers: the example is, there.
# Usage: install_test.sh install|package BUILD-DIR SOURCE-DIR
set -euo pipefail
what=$1 build=$2 source=$3
work=$(mktemp -d)
installed_package=  # set once the package is installed on this machine: removed at the end
finish() {
  if [ -n "$installed_package" ]; then
    dpkg --purge "$installed_package" >/dev/null 2>&1 || echo "could not remove the package $installed_package" >&2
  fi
  rm -rf "$work"
}
trap finish EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_eq() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
cache_value() {  # name: its value in the build's CMakeCache.txt
  sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}

version=$("$build/oku" --version)
expect_eq "the built program's version line" "oku $(sed -n 's/.*PROGRAM_VERSION = "\(.*\)".*/\1/p' "$source/src/driver/version.hpp")" "$version"
library_version=$(sed -n 's/^project(oku VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
libdir=$(cache_value CMAKE_INSTALL_LIBDIR)
build_type=$(cache_value CMAKE_BUILD_TYPE)
build_type=${build_type:-noconfig}
example_flags=()  # the compiler flags of the example: those a program linking this library needs
[ "$(cache_value OKU_SANITIZE)" != ON ] || example_flags=("-fsanitize=address,undefined")
example=$source/examples/example.oku
# The Python module's file and the python3 it was built for, when the build made one.
python= python_module= python_version=
if [ "$(cache_value OKU_PYTHON)" = ON ]; then
  python=$(cache_value Python3_EXECUTABLE)
  python_module=$(basename "$(find "$build/python" -maxdepth 1 -name 'oku*.so' -print -quit)")
  python_version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
fi

# Every file and link under ROOT, one a line: "f PATH" or "l PATH -> TARGET".
tree_of() {  # root
  (cd "$1" && find . ! -type d -printf '%y %p\n' | sort | while read -r kind path; do
     if [ "$kind" = l ]; then echo "l $path -> $(readlink "$path")"; else echo "$kind $path"; fi
   done)
}

# What cmake --install puts below its prefix, and the package below /usr; the Python module goes
# to PYTHON-DIR.
expected_tree() {  # python-dir
  local major=${library_version%%.*}
  printf '%s\n' "f ./bin/oku" "f ./include/oku/reader.hpp" \
    "f ./$libdir/cmake/oku/okuConfig.cmake" "f ./$libdir/cmake/oku/okuConfigVersion.cmake" \
    "f ./$libdir/cmake/oku/okuTargets-${build_type,,}.cmake" "f ./$libdir/cmake/oku/okuTargets.cmake" \
    "l ./$libdir/liboku.so -> liboku.so.$major" "l ./$libdir/liboku.so.$major -> liboku.so.$library_version" \
    "f ./$libdir/liboku.so.$library_version" "f ./$libdir/pkgconfig/oku.pc" "f ./share/man/man1/oku.1.gz" \
    ${python:+"f ./$1/$python_module"} | sort
}

# The program found under PREFIX (bin/oku) runs: --version, its self-check (the check value made
# again when installing fits the installed file), and a listing of the example archive; it uses
# the library found under PREFIX.
check_program() {  # prefix
  local program=$1/bin/oku
  expect_eq "installed --version" "$version" "$("$program" --version)"
  "$program" i >"$work/check.out" 2>&1 || fail "oku i on the installed program: $(cat "$work/check.out")"
  grep -q "CRC OK" "$work/check.out" || fail "oku i did not report CRC OK: $(cat "$work/check.out")"
  (cd "$work" && "$program" l "$example" >list.out 2>&1) || fail "oku l: $(cat "$work/list.out")"
  grep -q "README.TXT" "$work/list.out" || fail "listing lacks README.TXT: $(cat "$work/list.out")"
  local soname=liboku.so.${library_version%%.*}
  expect_eq "the library the installed program uses" "$(realpath "$1/$libdir/$soname")" \
    "$(realpath "$(ldd "$program" | awk -v l="$soname" '$1 == l { print $3 }')")"
}

# The manual page found under PREFIX is the one in the sources.
check_manual() {  # prefix
  cmp -s <(gzip -dc "$1/share/man/man1/oku.1.gz") "$source/docs/oku.1" || fail "installed manual page differs from docs/oku.1"
}

# The header found under PREFIX is the one in the sources.
check_header() {  # prefix
  cmp -s "$1/include/oku/reader.hpp" "$source/src/reader/reader.hpp" || fail "installed header differs from src/reader/reader.hpp"
}

# The example archive's members as the built program's verbose listing gives them, one a line:
# NAME<TAB>SIZE<TAB>CRC<TAB>KIND (B, T or D). The listing shows "NNN) NAME", then perhaps comment
# lines, then the line of the numbers: version, host, size, packed size, ratio, date, time, CRC,
# attributes, kind.
example_members() {
  (cd "$work" && "$build/oku" v "$example") | awk '
    /^[0-9][0-9][0-9]\) / { name = substr($0, 6); next }
    name != "" && $8 ~ /^[0-9A-F]+$/ && length($8) == 8 { printf "%s\t%s\t%s\t%s\n", name, $3, tolower($8), substr($10, 1, 1); name = "" }'
}

# The last parts of the names of the example's file members that decode without a password.
example_files() {
  example_members | awk -F'\t' '$4 != "D" && $1 != "REGISTER.TXT" { n = split($1, p, "\\"); print p[n] }'
}

# list_members (built one way or another), run with the environment given, lists the example as
# the program does, and with a directory writes every file member with the bytes oku p prints
# (text members: oku p ends their lines with CR LF, the library gives them as stored); the
# garbled member cannot be written without its password: a message and exit code 1.
check_example_run() {  # how, program, env assignments...
  local how=$1 program=$2; shift 2
  env "$@" "$program" "$example" >"$work/members.out" 2>"$work/members.err" ||
    fail "$how: list_members failed: $(cat "$work/members.err")"
  expect_eq "$how: list_members output" "$(example_members | cut -f1-3)" "$(cat "$work/members.out")"
  local out=$work/out-$how
  mkdir "$out"
  if env "$@" "$program" "$example" "$out" >/dev/null 2>"$work/members.err"; then
    fail "$how: list_members into a directory succeeded without the garbled member"
  fi
  grep -q "REGISTER.TXT" "$work/members.err" || fail "$how: no message for REGISTER.TXT: $(cat "$work/members.err")"
  local code=0
  env "$@" "$program" "$work/none.oku" >/dev/null 2>"$work/members.err" || code=$?
  expect_eq "$how: exit code for a missing archive" 2 "$code"
  grep -q "none.oku" "$work/members.err" || fail "$how: no message for a missing archive"
  expect_eq "$how: files written" "$(example_files | sort)" "$(cd "$out" && find . -type f -printf '%P\n' | sort)"
  local name kind part
  while IFS=$'\t' read -r name _ _ kind; do
    part=${name##*\\}
    [ -f "$out/$part" ] || continue
    (cd "$work" && "$build/oku" p -y "$example" "$name" 2>/dev/null) >"$work/printed"
    if [ "$kind" = T ]; then sed -z 's/\n/\r\n/g' "$out/$part" >"$work/written"; else cp "$out/$part" "$work/written"; fi
    cmp -s "$work/printed" "$work/written" || fail "$how: $part differs from what oku p prints"
  done < <(example_members)
}

# list_members refuses what would write outside its directory or over a file: a last part with
# a separator or "..", an empty one, a name already there (also as a symbolic link); it writes
# the rest. One archive holds a member of each case (its name and where its last part starts).
check_example_refusals() {  # program, env assignments...
  local program=$1; shift
  printf '%s\n' 'archive name=REFUSE.OKU' \
    'member name=GOOD.TXT data="good\n"' \
    'member name=../ESCAPE.TXT name-pos=0 data="out\n"' \
    'member name=SUB\.. name-pos=4 data="up\n"' \
    'member name=SUB\ name-pos=4 data="empty\n"' \
    'member name=TAKEN.TXT data="again\n"' \
    'member name=LINK.TXT data="through\n"' >"$work/refuse.recipe"
  "$build/tests/oku_writer" "$work/refuse.recipe" "$work/refuse.oku" >/dev/null
  mkdir -p "$work/refuse/in"
  echo kept >"$work/refuse/in/TAKEN.TXT"
  ln -s ../linked "$work/refuse/in/LINK.TXT"
  if env "$@" "$program" "$work/refuse.oku" "$work/refuse/in" >/dev/null 2>"$work/refuse.err"; then
    fail "list_members wrote unsafe names without an error"
  fi
  expect_eq "files after the refusals" "./in/GOOD.TXT ./in/LINK.TXT ./in/TAKEN.TXT " \
    "$(cd "$work/refuse" && find . ! -type d | sort | tr '\n' ' ')"
  expect_eq "GOOD.TXT" "good" "$(cat "$work/refuse/in/GOOD.TXT")"
  expect_eq "TAKEN.TXT" "kept" "$(cat "$work/refuse/in/TAKEN.TXT")"
  expect_eq "refusals" "../ESCAPE.TXT SUB\.. SUB\ TAKEN.TXT LINK.TXT " "$(cut -d: -f1 "$work/refuse.err" | tr '\n' ' ')"
}

# The example builds against the library installed under PREFIX with find_package(oku), and with
# pkg-config from oku.pc alone, and both builds work. SYSROOT: a package unpacked into a
# temporary root, whose oku.pc names paths under /usr that lie below that root.
check_example() {  # prefix [sysroot]
  local prefix=$1 sysroot=${2:-}
  { cmake -S "$source/examples/library" -B "$work/example-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="${example_flags[*]}" &&
      cmake --build "$work/example-cmake"; } >"$work/example.log" 2>&1 ||
    fail "the example by find_package: $(cat "$work/example.log")"
  local found
  found=$(sed -n 's/^oku_DIR:PATH=//p' "$work/example-cmake/CMakeCache.txt")
  expect_eq "the oku find_package found" "$(realpath "$prefix/$libdir/cmake/oku")" "$(realpath "$found")"
  check_example_run cmake "$work/example-cmake/list_members"

  local pc=(env PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot" pkg-config)
  expect_eq "pkg-config --modversion" "$library_version" "$("${pc[@]}" --modversion oku)"
  if [ -z "$sysroot" ] && [ "$prefix" != /usr ]; then  # (pkg-config leaves out the system's directories)
    expect_eq "pkg-config --cflags" "-I$prefix/include" "$("${pc[@]}" --cflags oku | sed 's/ *$//')"
    expect_eq "pkg-config --libs" "-L$prefix/$libdir -loku" "$("${pc[@]}" --libs oku | sed 's/ *$//')"
  fi
  # shellcheck disable=SC2046 # the flags are words
  c++ -O2 "${example_flags[@]}" -o "$work/list_members-pc" "$source/examples/library/list_members.cpp" \
    $("${pc[@]}" --cflags --libs oku) \
    >"$work/example.log" 2>&1 || fail "the example by pkg-config: $(cat "$work/example.log")"
  check_example_run pkg-config "$work/list_members-pc" LD_LIBRARY_PATH="$prefix/$libdir"
  check_example_refusals "$work/list_members-pc" LD_LIBRARY_PATH="$prefix/$libdir"
}

# The Python module, when the build made one: the python3 it was built for imports it from the
# installed files (with the package installed on this machine, from where that python3 looks by
# itself), it uses the library found under PREFIX, lists the example as the program does, and
# reads the member with a password as oku p prints it.
check_python() {  # prefix module-dir (relative to prefix; empty: found without PYTHONPATH)
  [ -n "$python" ] || return 0
  local prefix=$1 dir=${2:+$1/$2}
  (cd "$work" && env ${dir:+PYTHONPATH="$dir"} "$python" - "$example" "$prefix/$libdir" >"$work/python.out" 2>&1 <<'PY'
import oku, os, sys
archive_path, libdir = sys.argv[1], sys.argv[2]
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "liboku.so" in line}
assert loaded == {os.path.realpath(os.path.join(libdir, "liboku.so.1"))}, loaded
print(os.path.dirname(oku.__file__))
with oku.open(archive_path, password="demo") as archive:
    for m in archive:
        print(f"{m.raw_name.decode('cp437')}\t{m.size}\t{m.crc32:08x}")
    sys.stdout.flush()
    os.write(3, archive.read([m for m in archive.members() if m.name == "REGISTER.TXT"][0]))
PY
  ) 3>"$work/python.read" || fail "the Python module from $prefix: $(cat "$work/python.out")"
  expect_eq "the Python module's folder" "$(realpath "$prefix/${2:-lib/python3/dist-packages}")" \
    "$(realpath "$(head -1 "$work/python.out")")"
  expect_eq "the Python module's listing" "$(example_members | cut -f1-3)" "$(tail -n +2 "$work/python.out")"
  (cd "$work" && "$build/oku" p -y -gdemo "$example" REGISTER.TXT 2>/dev/null) | sed -z 's/\r\n/\n/g' >"$work/printed"
  cmp -s "$work/printed" "$work/python.read" || fail "the Python module read REGISTER.TXT otherwise than oku p prints it"
}

# Whether the package may be installed on this machine for real; says why not. A run that
# installs it holds a lock until it has purged it, so that two runs at once (two builds) do not
# remove the package under each other.
can_install_package() {
  [ "$(id -u)" -eq 0 ] || { echo "not root: the package is unpacked into a temporary root instead"; return 1; }
  exec 9>>/tmp/oku-package-test.lock
  if ! flock -n 9; then
    echo "another run has the package installed: the package is unpacked into a temporary root instead"
    return 1
  fi
  if [ -n "$(dpkg-query -W -f='${Status}' oku 2>/dev/null)" ]; then
    echo "a package oku is known to dpkg already: the package is unpacked into a temporary root instead"
    return 1
  fi
}

# dpkg -i, waiting a while when another dpkg or apt holds the lock.
install_package() {  # deb
  local tries=0
  until dpkg -i "$1" >"$work/dpkg.log" 2>&1; do
    grep -q "lock" "$work/dpkg.log" && [ $((tries += 1)) -lt 30 ] || fail "dpkg -i: $(cat "$work/dpkg.log")"
    sleep 2
  done
}

case $what in
  install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    python_dir=lib/python$python_version/dist-packages
    expect_eq "installed files" "$(expected_tree "$python_dir")" "$(tree_of "$work/prefix")"
    [ -x "$work/prefix/bin/oku" ] || fail "bin/oku is not executable"
    expect_eq "oku.pc's prefix" "prefix=$work/prefix" "$(head -1 "$work/prefix/$libdir/pkgconfig/oku.pc")"
    check_manual "$work/prefix"
    check_header "$work/prefix"
    check_program "$work/prefix"
    check_example "$work/prefix"
    check_python "$work/prefix" "$python_dir"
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
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q 'libc6 (>=' <<<"$depends" || fail "Depends lacks libc6: $depends"
    ! grep -q 'oku' <<<"$depends" || fail "the package depends on itself: $depends"
    dpkg-deb -e "$deb" "$work/control"
    expect_eq "shlibs" "liboku ${library_version%%.*} oku (>= ${version#oku })" "$(cat "$work/control/shlibs")"
    grep -q ldconfig "$work/control/postinst" || fail "postinst does not run ldconfig"
    expect_eq "packaged files" "$(expected_tree lib/python3/dist-packages | sed 's| \./| ./usr/|')" \
      "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print (substr($1, 1, 1) == "l" ? "l " $6 " -> " $8 : "f " $6) }' | sort)"
    if can_install_package; then
      echo "installing the package with dpkg -i"
      installed_package=oku
      install_package "$deb"
      prefix=/usr sysroot= python_dir=
    else
      dpkg-deb -x "$deb" "$work/root"
      prefix=$work/root/usr sysroot=$work/root python_dir=lib/python3/dist-packages
    fi
    expect_eq "oku.pc's prefix" "prefix=/usr" "$(head -1 "$prefix/$libdir/pkgconfig/oku.pc")"
    check_manual "$prefix"
    check_header "$prefix"
    check_program "$prefix"
    check_example "$prefix" "$sysroot"
    check_python "$prefix" "$python_dir"
    ;;
  *) fail "unknown check $what" ;;
esac
echo "ok: $what"
