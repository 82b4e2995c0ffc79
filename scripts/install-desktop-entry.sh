#!/usr/bin/env bash
# scripts/install-desktop-entry.sh PROGRAM: installs quillet.desktop for the
# current user with PROGRAM as what it starts, and makes Quillet the handler of
# app.quillet.macos:// links (the sign-in hand-off comes back through them),
# and registers Quillet's recordings with the desktop shell's search. Everything
# goes to the user's own folders, never system-wide; run through sudo, that is
# the user who ran sudo, and the files are theirs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:?path of the quillet executable}")
owner=
if [[ $EUID -eq 0 && -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
  owner=$SUDO_USER
  home=$(getent passwd "$owner" | cut -d: -f6)
  [[ -n $home && -d $home ]] || { echo "No home folder for $owner." >&2; exit 1; }
  data="$home/.local/share"
  config="$home/.config"
else
  data="${XDG_DATA_HOME:-$HOME/.local/share}"
  config="${XDG_CONFIG_HOME:-$HOME/.config}"
fi
apps="$data/applications"
providers="$data/gnome-shell/search-providers"
scheme_key="x-scheme-handler/app.quillet.macos"

# The folders this run creates, so they can be handed to the user too.
created=()
make_dir() {
  local missing=() d=$1
  while [[ ! -d $d ]]; do missing+=("$d"); d=$(dirname "$d"); done
  mkdir -p "$1"
  created+=("${missing[@]}")
}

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

make_dir "$apps"
make_dir "$config"
make_dir "$providers"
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

install -m 0644 "$root/Quillet/resources/quillet-search-provider.ini" "$providers/quillet-search-provider.ini"

if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$apps" || true
fi
if [[ -n $owner ]]; then
  chown "$owner": "$apps/quillet.desktop" "$list" "$providers/quillet-search-provider.ini" ${created[@]+"${created[@]}"}
  if [[ -f $apps/mimeinfo.cache ]]; then chown "$owner": "$apps/mimeinfo.cache"; fi
fi
echo "Installed $apps/quillet.desktop (handler of app.quillet.macos:// links)."
