#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are not installed yet, with apt-get
# (through sudo when not root). When another package manager (apt, an unattended upgrade, a
# software centre) holds dpkg's or apt's lock, it says so and waits for it, up to ten minutes,
# instead of failing; downloads are retried.
#
# usage: scripts/apt-install.sh PACKAGE...
set -euo pipefail

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "apt-install: to install ${missing[*]}, run this as root or install sudo" >&2
  exit 1
fi

# Whether a process holds one of the locks apt-get takes. /proc/locks lists every lock by the
# inode of its file, and is readable without root, as the lock files' holders are not.
lock_held() {
  local f inode
  for f in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock; do
    inode=$(stat -c %i "$f" 2>/dev/null) || continue
    if awk -v inode="$inode" '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9a-f]+:[0-9a-f]+:[0-9]+$/) {
                                  split($i, id, ":"); if (id[3] == inode) found = 1 } }
                              END { exit !found }' /proc/locks 2>/dev/null; then
      return 0
    fi
  done
  return 1
}

apt=(apt-get -o DPkg::Lock::Timeout=600 -o Acquire::Retries=3)
run_apt() {
  if lock_held; then
    echo "apt-install: waiting for another package manager to finish (up to 10 minutes)..."
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" "$@"
}

echo "Installing: ${missing[*]}"
run_apt update -qq
run_apt install -y -qq --no-install-recommends "${missing[@]}"
