#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks its contents and its dependencies.
# Usage: debian_package_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! (cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1); then
  cat "$out/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$out/velmarond_${version}_${arch}.deb
[[ -f $deb ]] || { echo "FAIL: no $deb; made: $(ls "$out")" >&2; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
for file in /usr/bin/velmarond /usr/bin/velmarond-cli /usr/lib/velmarond/libvrec-bridge.so \
  /usr/share/applications/velmarond.desktop /usr/share/mime/packages/velmarond-project.xml \
  /usr/share/metainfo/org.velmarond.Velmarond.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/velmarond.svg /usr/share/icons/hicolor/48x48/apps/velmarond.png \
  /usr/share/man/man1/velmarond.1.gz /usr/share/man/man1/velmarond-cli.1.gz \
  /usr/share/bash-completion/completions/velmarond-cli; do
  grep -qxF "$file" <<<"$listing" || fail "the package lacks $file"
done
# Nothing outside /usr, and nothing left from the build machine.
grep -vE '^/(usr(/.*)?)?$' <<<"$listing" | grep . && fail "files outside /usr"
grep -qF "$build" <<<"$listing" && fail "build paths in the package"

# The dependencies name the shared libraries the binaries were linked with.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6widgets6 libqt6core6 libudev1; do
  grep -q "\\b$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[[ $(dpkg-deb -f "$deb" Package) == velmarond ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version"

# Owners are root, as dpkg installs them.
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[[ $owners == root/root ]] || fail "files owned by $owners"

((failures == 0)) || exit 1
echo "package $(basename "$deb") complete"
