#!/bin/sh
# Runs clang-tidy on one source the build compiles, but not on the files Qt's
# moc and rcc generate: CMake (before 3.27) lints every source of a target.
# CMake calls it as: clang-tidy-sources.sh OPTIONS... SOURCE -- COMPILE-COMMAND...
source=
for arg in "$@"; do
    [ "$arg" = "--" ] && break
    source=$arg
done
case $source in
*_autogen/*) exit 0 ;;
esac
exec clang-tidy "$@"
