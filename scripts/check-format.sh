#!/usr/bin/env bash
# scripts/check-format.sh [ROOT]: every C++ source and header of the project
# is as the committed .clang-format lays it out. Prints each file that is not,
# with how it differs, and fails. `clang-format -i FILE` mends one.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 2; }
status=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" 2>/dev/null; then
    echo "not formatted: $file"
    clang-format "$file" | diff -u "$file" - | head -n 20
    status=1
  fi
done < <(find Quillet QuilletKit tests bench tools -type f \( -name '*.h' -o -name '*.cpp' \) \
           -not -path 'tests/fuzz/corpus/*' -print0 | sort -z)
exit $status
