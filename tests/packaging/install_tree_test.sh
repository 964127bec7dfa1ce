#!/usr/bin/env bash
# Installs the build into a temporary root, as a package build does, and checks that every file is
# where desktops, man and the shells look for it and that the distribution's tools accept them.
# Usage: install_tree_test.sh BUILD_DIR
set -uo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! DESTDIR="$root" cmake --install "$build" --prefix /usr >"$root.log" 2>&1; then
  cat "$root.log" >&2; rm -f "$root.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$root.log"
usr=$root/usr

expected=(
  bin/velmarond
  bin/velmarond-cli
  lib/velmarond/libvrec-bridge.so
  share/applications/velmarond.desktop
  share/mime/packages/velmarond-project.xml
  share/metainfo/org.velmarond.Velmarond.metainfo.xml
  share/icons/hicolor/scalable/apps/velmarond.svg
  share/man/man1/velmarond.1.gz
  share/man/man1/velmarond-cli.1.gz
  share/bash-completion/completions/velmarond-cli
  share/zsh/vendor-completions/_velmarond-cli
)
for file in "${expected[@]}"; do
  [[ -s $usr/$file ]] || fail "missing or empty: /usr/$file"
done
for program in bin/velmarond bin/velmarond-cli; do
  [[ -x $usr/$program ]] || fail "not executable: /usr/$program"
done

# Every bitmap size is a PNG of exactly that size: width and height are the big-endian words at
# bytes 16 and 20 of the header.
for size in 16 22 24 32 48 64 128 256 512; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/velmarond.png
  if [[ ! -s $png ]]; then fail "missing icon $size"; continue; fi
  read -r signature < <(od -An -tx1 -N8 "$png" | tr -d ' ')
  [[ $signature == 89504e470d0a1a0a ]] || fail "icon $size is not a PNG"
  read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
  [[ $width == "$size" && $height == "$size" ]] || fail "icon $size is ${width}x${height}"
done

desktop=$usr/share/applications/velmarond.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/org.velmarond.Velmarond.metainfo.xml" >&2 ||
  fail "appstreamcli validate"

# The menu entry starts an installed program and shows an installed icon.
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[[ -n $exec_program && -x $usr/bin/$exec_program ]] || fail "Exec=$exec_program is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -e $usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "Icon=$icon is not an installed icon"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' \
  "$usr/share/metainfo/org.velmarond.Velmarond.metainfo.xml")
[[ -e $usr/share/applications/$launchable ]] || fail "the metainfo launches \"$launchable\", which is not installed"

# A .kvz file is a project, opened by this menu entry.
mime_type=$(sed -n 's|.*<mime-type type="\([^"]*\)".*|\1|p' "$usr/share/mime/packages/velmarond-project.xml")
grep -qx "MimeType=$mime_type;" "$desktop" || fail "the menu entry does not open $mime_type"
if update-mime-database "$usr/share/mime" >/dev/null 2>&1; then
  grep -q "^50:$mime_type:\*\.kvz$" "$usr/share/mime/globs2" || fail "*.kvz does not map to $mime_type"
  grep -qx "$mime_type:velmarond" "$usr/share/mime/icons" || fail "$mime_type has no icon"
else
  fail "update-mime-database rejects the MIME package"
fi

# The manual pages render without complaints from man.
for page in velmarond velmarond-cli; do
  text=$(LC_ALL=C MANWIDTH=100 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>"$root/man.err")
  [[ -s $root/man.err ]] && fail "man warns about $page: $(cat "$root/man.err")"
  grep -q "^NAME" <<<"$text" || fail "$page.1 renders without a NAME section"
done

# The installed command line program finds the preload library at its installed place.
"$usr/bin/velmarond-cli" vrec create "$root/recorder" >/dev/null || fail "installed velmarond-cli vrec create"
"$usr/bin/velmarond-cli" vrec-bridge "$root/recorder" -- true || fail "installed velmarond-cli vrec-bridge"

((failures == 0)) || exit 1
echo "installed tree complete"
