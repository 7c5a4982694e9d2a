#!/usr/bin/env bash
# Stops the test mail servers started by start.sh for the same STATE.
#   scripts/servers/stop.sh STATE
set -uo pipefail
state="${1:?Aufruf: stop.sh STATE}"
[ -d "$state" ] || exit 0
state="$(cd "$state" && pwd)"
if [ -f "$state/smtp.pid" ]; then
  pid="$(cat "$state/smtp.pid")"
  kill "$pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  rm -f "$state/smtp.pid"
fi
if [ -f "$state/run/master.pid" ]; then
  pid="$(cat "$state/run/master.pid")"
  doveadm -c "$state/dovecot.conf" stop >/dev/null 2>&1 || kill "$pid" 2>/dev/null
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
fi
exit 0
