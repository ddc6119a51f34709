#!/usr/bin/env bash
# Installs the Debian packages of the given lists (default: scripts/packages.txt and
# scripts/packages-test.txt).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then lists=("$here/packages.txt" "$here/packages-test.txt"); fi
mapfile -t pkgs < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)' | sort -u)
sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
# Skip the network when everything is already there.
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
