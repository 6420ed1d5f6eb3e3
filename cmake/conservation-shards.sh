#!/usr/bin/env bash
# Runs the program part of the conservation check as VELMO_SHARDS programs at once, each with
# its share of the scenarios (the test framework's own sharding): the runs are independent
# (each program has its own folders and drive letter), and most of a run's time is spent
# waiting on the platform, so the shards overlap even on two cores. Their outputs are shown in
# order, then the one closing line of the part, summed, which goes where the test script
# gathers the parts' lines. Called by wine-run.sh with the program and its arguments.
shards=${VELMO_SHARDS:-1}
total_out=${VELMO_CONSERVATION_OUT:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  (
    export GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i
    export VELMO_CONSERVATION_OUT="$dir/line$i"
    wine "$@" >"$dir/out$i" 2>&1 </dev/null
    echo $? >"$dir/status$i"
  ) &
  pids+=($!)
done
wait "${pids[@]}"
status=0
s=0 p=0 v=0 ran=0
for ((i = 0; i < shards; i++)); do
  cat "$dir/out$i"
  rc=$(cat "$dir/status$i" 2>/dev/null || echo 1)
  [ "$rc" = 0 ] || status=1
  line=$(tr -d "\r" 2>/dev/null <"$dir/line$i" | grep "^conservation program:" | tail -n1)
  if [[ $line =~ ^conservation\ program:\ ([0-9]+)\ scenarios,\ ([0-9]+)\ fault\ runs,\ ([0-9]+)\ violations$ ]]; then
    s=$((s + BASH_REMATCH[1])) p=$((p + BASH_REMATCH[2])) v=$((v + BASH_REMATCH[3])) ran=$((ran + 1))
  fi
done
if [ "$ran" -gt 0 ]; then
  line="conservation program: $s scenarios, $p fault runs, $v violations"
  [ -n "$total_out" ] && echo "$line" >>"$total_out"
  echo "$line"
fi
[ "$v" = 0 ] || status=1
exit $status
