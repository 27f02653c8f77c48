#!/usr/bin/env bash
# Installs the built tree into a temporary prefix as `cmake --install` lays it
# out, checks the desktop files, starts the installed program (which must find
# its help), and builds the Debian package.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
id=example.c_seed_0028a723.path_selector
for file in bin/path-selector share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/path-selector/path-selector.html \
    share/icons/hicolor/16x16/apps/path-selector.png share/icons/hicolor/32x32/apps/path-selector.png \
    share/icons/hicolor/scalable/apps/path-selector.svg; do
    [ -e "$work/prefix/$file" ] || fail "not installed: $file"
done
desktop-file-validate "$work/prefix/share/applications/$id.desktop" || fail "desktop entry"

# Software centres find the program by its AppStream metadata, named like the
# desktop entry it launches.
metainfo=$work/prefix/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || fail "metainfo: $(cat "$work/appstream.log")"
grep -qF "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
version=$("$work/prefix/bin/path-selector" --version | cut -d' ' -f2)
grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks release $version"

# The manual page renders without a warning and names every option the
# program knows.
manual=$work/prefix/share/man/man1/path-selector.1.gz
[ -e "$manual" ] || fail "not installed: share/man/man1/path-selector.1.gz"
warnings=$(MANWIDTH=80 man -l --warnings "$manual" 2>&1 >/dev/null) || fail "man could not render the manual page"
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
rendered=$(MANWIDTH=80 man -l "$manual" 2>/dev/null)
for option in $("$work/prefix/bin/path-selector" --help-all | grep -oE '^ +(-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
    grep -qF -- "$option" <<<"$rendered" || fail "the manual page does not mention $option"
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" NOTES; do
    grep -q "^$section" <<<"$rendered" || fail "the manual page has no $section"
done
# The registry key is read as it is typed, its spaces not stretched to fill
# the line.
grep -qF 'VB and VBA Program Settings' <<<"$rendered" || fail "the registry key's spaces are stretched: $rendered"

# The copyright is the project's licence, LICENSE's words as Debian lays
# them out.
copyright=$work/prefix/share/doc/path-selector/copyright
grep -qx 'Copyright: 2026 Path Selector contributors' "$copyright" || fail "the copyright names another holder"
cmp -s <(awk '/^License: Expat$/ { n++; next } n == 2' "$copyright" | sed 's/^ \.$//; s/^ //') \
    <(sed -n '/^Permission/,$p' "$source/LICENSE") || fail "the copyright's licence is not LICENSE's"

# The installed program, away from the build tree, finds its help.
"$source/tests/gui/program_smoke.sh" "$work/prefix/bin/path-selector" || fail "installed program"

if command -v dpkg-shlibdeps >/dev/null; then
    (cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null) || fail "cpack"
    deb=$(ls "$work"/deb/path-selector_*.deb)
    depends=$(dpkg-deb -f "$deb" Depends)
    for needed in libqt6widgets6 libc6 qt6-qpa-plugins; do
        [[ $depends == *"$needed"* ]] || fail "package does not depend on $needed: $depends"
    done
    dpkg-deb -c "$deb" | grep -q './usr/share/path-selector/path-selector.html' || fail "package lacks the help"
    # Clean as Debian's own packages must be: no error and no warning.
    command -v lintian >/dev/null || fail "lintian is not installed (scripts/packages.sh installs it)"
    lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian: $(grep -E '^[EW]: ' "$work/lintian.log" || cat "$work/lintian.log")"
fi
echo "1 passed, 0 failed"
