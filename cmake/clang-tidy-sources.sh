#!/bin/sh
# Runs clang-tidy on one source the build compiles, but not on the files Qt's
# moc and rcc generate. CMake lints every source of a target, generated ones
# too, until 3.27's SKIP_LINTING (we build with 3.25); clang-tidy 14 filters
# only headers by pattern (HeaderFilterRegex), never the file it is given; so
# a pattern alone cannot leave these out.
# Every header of the repository is linted, in whichever folder it lies, so a
# header in a folder made later is covered too: the header filter is the
# repository's own path.
# CMake calls it as: clang-tidy-sources.sh OPTIONS... SOURCE -- COMPILE-COMMAND...
source=
for arg in "$@"; do
    [ "$arg" = "--" ] && break
    source=$arg
done
case $source in
*_autogen/*) exit 0 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd -P)
exec clang-tidy --header-filter="^$(printf '%s' "$root" | sed 's/[].[^$*+?(){}|\\]/\\&/g')/.*\.h$" "$@"
