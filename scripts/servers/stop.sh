#!/usr/bin/env bash
# Stops the test mail servers started by start.sh for the same STATE.
#   scripts/servers/stop.sh STATE
set -uo pipefail
state="${1:?Aufruf: stop.sh STATE}"
[ -d "$state" ] || exit 0
state="$(cd "$state" && pwd)"
pids=()
if [ -f "$state/smtp.pid" ]; then
  pid="$(cat "$state/smtp.pid")"
  kill "$pid" 2>/dev/null && pids+=("$pid")
  rm -f "$state/smtp.pid"
fi
if [ -f "$state/run/master.pid" ]; then
  pid="$(cat "$state/run/master.pid")"
  # What "doveadm -c FILE stop" does, without its waiting for every child.
  kill "$pid" 2>/dev/null && pids+=("$pid")
fi
for pid in "${pids[@]}"; do
  for _ in $(seq 1 10); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  # Every message is on disk before its server answered, so nothing is lost;
  # dovecot's children end by themselves once their master is gone.
  kill -9 "$pid" 2>/dev/null
done
exit 0
