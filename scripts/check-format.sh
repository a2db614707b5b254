#!/usr/bin/env bash
# Fails, naming each file, when a C++ file under src/, tests/, fuzz/, bench/ or tools/ is not
# formatted as .clang-format says. `clang-format -i FILE` formats one.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
                       'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'fuzz/*.cpp' 'fuzz/*.h' \
                       'bench/*.cpp' 'bench/*.h' 'tools/*.cpp' 'tools/*.h')
if ! report=$("$format" --dry-run --Werror "${files[@]}" 2>&1); then
  names=$(grep -oP '^[^:\s]+(?=:\d+:\d+: error:)' <<<"$report" | sort -u || true)
  echo "Not formatted as .clang-format says (clang-format -i FILE formats one):" >&2
  if [ -n "$names" ]; then sed 's/^/  /' <<<"$names" >&2; else echo "$report" >&2; fi
  exit 1
fi
