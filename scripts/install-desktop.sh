#!/bin/bash
# Makes Quillpost the desktop's mail program for the current user: installs
# the menu entry and the icon under ~/.local/share and registers Quillpost as
# the handler of mailto links, so a mail link clicked in a browser opens a
# compose window in the running program. Run after building (build/).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-$here/build/src/app/quillpost}"
if [ ! -x "$program" ]; then
  echo "Das Programm $program fehlt; erst bauen (bash scripts/bootstrap.sh run)." >&2
  exit 1
fi
data="${XDG_DATA_HOME:-$HOME/.local/share}"
install -d "$data/applications" "$data/icons/hicolor/scalable/apps"
sed "s|^Exec=quillpost |Exec=\"$program\" |" "$here/desktop/quillpost.desktop" > "$data/applications/quillpost.desktop"
install -m 644 "$here/desktop/quillpost.svg" "$data/icons/hicolor/scalable/apps/quillpost.svg"
if command -v update-desktop-database > /dev/null; then update-desktop-database "$data/applications" || true; fi
xdg-mime default quillpost.desktop x-scheme-handler/mailto
echo "Quillpost ist jetzt das Programm für mailto-Links: $(xdg-mime query default x-scheme-handler/mailto)"
