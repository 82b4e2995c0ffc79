#!/usr/bin/env bash
# scripts/install-desktop-entry.sh PROGRAM: installs quillet.desktop for the
# current user with PROGRAM as what it starts, and makes Quillet the handler of
# app.quillet.macos:// links (the sign-in hand-off comes back through them).
# When the system folder is writable it also registers Quillet's recordings
# with the desktop shell's search.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:?path of the quillet executable}")
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
config="${XDG_CONFIG_HOME:-$HOME/.config}"
scheme_key="x-scheme-handler/app.quillet.macos"

# One Exec argument: quoted when it holds a reserved character, with \ " ` $
# escaped inside the quotes and % doubled; then the file's own escaping.
exec_argument() {
  local a=$1
  if [[ -z $a || $a =~ [[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`] ]]; then
    a=${a//\\/\\\\}
    a=${a//\"/\\\"}
    a=${a//\`/\\\`}
    a=${a//\$/\\\$}
    a="\"$a\""
  fi
  a=${a//%/%%}
  a=${a//\\/\\\\}
  a=${a//$'\n'/\\n}
  a=${a//$'\t'/\\t}
  printf '%s' "$a"
}

mkdir -p "$apps" "$config"
exec_line="Exec=$(exec_argument "$program") %u"
tmp=$(mktemp "$apps/.quillet.desktop.XXXXXX")
while IFS= read -r line || [[ -n $line ]]; do
  if [[ $line == Exec=* ]]; then
    printf '%s\n' "$exec_line"
  else
    printf '%s\n' "$line"
  fi
done <"$root/Quillet/resources/quillet.desktop" >"$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$apps/quillet.desktop"

# Default handler of the link scheme, in the user's mimeapps.list.
list="$config/mimeapps.list"
touch "$list"
tmp=$(mktemp "$config/.mimeapps.list.XXXXXX")
awk -v key="$scheme_key" -v value="quillet.desktop" '
  /^\[/ {
    if (insection && !done) { print key "=" value; done = 1 }
    insection = ($0 == "[Default Applications]")
  }
  insection && index($0, key "=") == 1 { if (!done) { print key "=" value; done = 1 } next }
  { print }
  END {
    if (!done) {
      if (!insection) print "[Default Applications]"
      print key "=" value
    }
  }' "$list" >"$tmp"
mv -f "$tmp" "$list"

# The desktop shell reads search providers from the system folders only.
providers=${QUILLET_SEARCH_PROVIDER_DIR:-/usr/local/share/gnome-shell/search-providers}
if mkdir -p "$providers" 2>/dev/null && [[ -w $providers ]]; then
  install -m 0644 "$root/Quillet/resources/quillet-search-provider.ini" "$providers/quillet-search-provider.ini"
fi

if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$apps" || true
fi
echo "Installed $apps/quillet.desktop (handler of app.quillet.macos:// links)."
