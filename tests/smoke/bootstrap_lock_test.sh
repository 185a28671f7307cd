#!/usr/bin/env bash
# Two bootstraps on one machine take turns: the second waits for the first's lock, and gives up with a line when
# it is held past the wait. Runs on a cache folder of its own that already holds a (stand-in) SDL3 prefix, so
# neither bootstrap builds anything.
set -u
root=$1
cache=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill $holder 2>/dev/null; rm -rf "$cache"' EXIT
mkdir -p "$cache/p/lib/cmake/SDL3" "$cache/p/lib/cmake/SDL3_ttf"
touch "$cache/p/lib/cmake/SDL3/SDL3Config.cmake" "$cache/p/lib/cmake/SDL3_ttf/SDL3_ttfConfig.cmake"
echo "$cache/p" > "$cache/current"
fail=0

# Held past the wait: the bootstrap says so and fails.
flock -o "$cache/.bootstrap.lock" sleep 4 & holder=$!
for _ in $(seq 100); do flock -n "$cache/.bootstrap.lock" true || break; sleep 0.05; done
out=$(VELK_DEPS_CACHE=$cache VELK_BOOTSTRAP_LOCK_WAIT=1 "$root/scripts/bootstrap" 2>&1); rc=$?
if [ $rc -eq 0 ] || ! grep -q "another bootstrap still holds" <<<"$out"; then
  echo "held lock: expected a failure naming the lock, got rc=$rc: $out"; fail=1
fi
wait $holder 2>/dev/null

# Released during the wait: the bootstrap waits for it, then goes on to print the prefix.
flock -o "$cache/.bootstrap.lock" sleep 2 & holder=$!
for _ in $(seq 100); do flock -n "$cache/.bootstrap.lock" true || break; sleep 0.05; done
out=$(VELK_DEPS_CACHE=$cache VELK_BOOTSTRAP_LOCK_WAIT=60 "$root/scripts/bootstrap" 2>&1); rc=$?
if [ $rc -ne 0 ] || ! grep -q "another bootstrap is running; waiting" <<<"$out" || [ "$(tail -n 1 <<<"$out")" != "$cache/p" ]; then
  echo "released lock: expected a wait, then the prefix; got rc=$rc: $out"; fail=1
fi
wait $holder 2>/dev/null
exit $fail
