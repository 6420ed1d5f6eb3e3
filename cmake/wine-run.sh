#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: runs one under Wine in the private prefix.
# The first argument, 32 or 64, is the bitness the program was built for.
here=$(cd "$(dirname "$0")/../scripts" && pwd)
export VELMO_WINE_BITS="$1"
shift
source "$here/wineenv.sh"
# The conservation check's program part runs in shards, several programs at once.
if [ "${VELMO_SHARDS:-1}" -gt 1 ]; then
  exec bash "$(dirname "$0")/conservation-shards.sh" "$@"
fi
# The program writes into a file of its own, shown once it ends: a process the platform starts
# from inside a test (its desktop process above all) inherits that file, not CTest's pipe, so
# it can never keep CTest waiting after the test is over.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
exit $status
