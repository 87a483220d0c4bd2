#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the programs in build/package as Debian builds its own
# packages (Release, with the compiler and linker flags of dpkg-buildflags: hardening, fortified
# functions, full RELRO), and makes the Debian package of them with CPack. Its dependencies on
# shared libraries come from dpkg-shlibdeps. Prints the package's path; install it with
#   sudo apt install ./build/package/orlaquin_<version>_<arch>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# The package's maintainer: ORLAQUIN_PACKAGE_MAINTAINER from the environment, where it is set.
maintainer=()
if [ -n "${ORLAQUIN_PACKAGE_MAINTAINER:-}" ]; then
  maintainer=("-DORLAQUIN_PACKAGE_MAINTAINER=$ORLAQUIN_PACKAGE_MAINTAINER")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAQUIN_BUILD_TESTS=OFF \
  "${launcher[@]}" "${maintainer[@]}" \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" --parallel "${ORLAQUIN_JOBS:-$(nproc)}"

rm -f "$build"/*.deb
cpack --config "$build/CPackConfig.cmake" -B "$build" >"$build/cpack.log" ||
  { cat "$build/cpack.log" >&2; exit 1; }
rm -rf "$build/_CPack_Packages"
deb=$(ls "$build"/*.deb)
# lintian's remarks, for the record; an error in the package (exit 2) or a failure of lintian
# itself (exit 1) fails the script.
lintian "$deb" >&2 || { echo "package.sh: lintian failed on $deb" >&2; exit 1; }
echo "$deb"
