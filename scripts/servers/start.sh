#!/usr/bin/env bash
# Starts the test mail servers on loopback, all state in one directory:
#   dovecot as POP3 server (plain port and implicit-TLS port), users from a
#   passwd-file, mail in Maildirs owned by the dovecot user;
#   an SMTP server (smtp_server.py on aiosmtpd) that delivers accepted mail
#   into those Maildirs and keeps a copy of every transaction in outbox/.
# A self-signed certificate for localhost and 127.0.0.1 is made at start
# (STATE/cert.pem, usable as extra trusted CA file).
#
#   scripts/servers/start.sh STATE [POP3 POP3S SMTP SMTP_STARTTLS SMTPS SMTP_PLAINONLY]
# Default ports: 2110 2995 2025 2587 2465 2026. Users: anna/geheim, bert/passwort.
# Stop with scripts/servers/stop.sh STATE.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
state="${1:?Aufruf: start.sh STATE [POP3 POP3S SMTP SMTP_STARTTLS SMTPS SMTP_PLAINONLY]}"
pop3="${2:-2110}"; pop3s="${3:-2995}"; smtp="${4:-2025}"; smtpstarttls="${5:-2587}"
smtps="${6:-2465}"; smtpplain="${7:-2026}"

mkdir -p "$state"
state="$(cd "$state" && pwd)"
# dovecot's unprivileged processes must reach the Maildirs and sockets.
chmod 755 "$state"
d="$state"
while [ "$d" != / ]; do
  d="$(dirname "$d")"
  perm="$(stat -c %a "$d")"
  if [ $(( ${perm: -1} & 1 )) -eq 0 ]; then
    echo "Der Ordner $d ist für den Benutzer dovecot nicht passierbar; bitte STATE z. B. unter /tmp wählen." >&2
    exit 1
  fi
done
mkdir -p "$state/run" "$state/state" "$state/mail" "$state/outbox"

mailuser=dovecot
uid="$(id -u "$mailuser")"; gid="$(id -g "$mailuser")"

if [ ! -f "$state/cert.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
    -keyout "$state/key.pem" -out "$state/cert.pem" >/dev/null 2>&1
  chmod 644 "$state/cert.pem"; chmod 600 "$state/key.pem"
fi

: > "$state/passwd"
for entry in anna:geheim bert:passwort; do
  user="${entry%%:*}"; pass="${entry#*:}"
  echo "$user:{PLAIN}$pass:$uid:$gid::$state/mail/$user::" >> "$state/passwd"
  mkdir -p "$state/mail/$user/Maildir/"{new,cur,tmp}
done
chown -R "$uid:$gid" "$state/mail"
chmod 644 "$state/passwd"

cat > "$state/dovecot.conf" <<CONF
base_dir = $state/run
state_dir = $state/state
log_path = $state/dovecot.log
protocols = pop3
listen = 127.0.0.1
default_login_user = dovenull
default_internal_user = dovecot
first_valid_uid = 1
ssl = yes
ssl_cert = <$state/cert.pem
ssl_key = <$state/key.pem
disable_plaintext_auth = no
auth_mechanisms = plain
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $state/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $state/passwd
}
mail_location = maildir:$state/mail/%u/Maildir
pop3_uidl_format = %08Xu%08Xv
service pop3-login {
  inet_listener pop3 {
    port = $pop3
  }
  inet_listener pop3s {
    port = $pop3s
    ssl = yes
  }
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
service anvil {
  chroot =
}
CONF

/usr/sbin/dovecot -c "$state/dovecot.conf"

# Debian's python3, where python3-aiosmtpd is installed.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
nohup "$py" "$here/smtp_server.py" --state "$state" --plain "$smtp" --starttls "$smtpstarttls" \
  --tls "$smtps" --plain-only "$smtpplain" >"$state/smtp.log" 2>&1 &
echo $! > "$state/smtp.pid"

# Ready when every port accepts connections.
for port in "$pop3" "$pop3s" "$smtp" "$smtpstarttls" "$smtps" "$smtpplain"; do
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
    sleep 0.1
  done
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "Server auf Port $port startet nicht; siehe $state/dovecot.log und $state/smtp.log" >&2
    "$here/stop.sh" "$state" || true
    exit 1
  fi
done
echo "POP3 127.0.0.1:$pop3 (TLS $pop3s), SMTP 127.0.0.1:$smtp (STARTTLS $smtpstarttls, TLS $smtps, nur PLAIN $smtpplain); CA-Datei $state/cert.pem"
