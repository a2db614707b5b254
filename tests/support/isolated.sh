#!/bin/sh
# Runs one test with a private home and XDG folders, so that no test touches the user's
# files, settings or Trash. The D-Bus session (and its keyring) come from the caller.
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/velumen-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/tmp"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
       XDG_CACHE_HOME="$scratch/cache" TMPDIR="$scratch/tmp"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$@"
