#!/usr/bin/env bash
# scripts/check-format.sh [ROOT]: every C++ source and header of the project
# is as the committed .clang-format lays it out. Names each file that is not,
# with its first differences, and fails. `clang-format -i FILE` mends one.
set -uo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 2; }
# The sources the project holds: what git tracks, or outside a checkout every
# one but what a build made (the fuzzers build inside tests/fuzz).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- 'Quillet/*.h' 'Quillet/*.cpp' 'QuilletKit/*.h' 'QuilletKit/*.cpp' \
                            'tests/*.h' 'tests/*.cpp' 'bench/*.h' 'bench/*.cpp' 'tools/*.h' 'tools/*.cpp')
else
  mapfile -d '' files < <(find Quillet QuilletKit tests bench tools -type f \( -name '*.h' -o -name '*.cpp' \) \
                            -not -path '*/build/*' -not -path '*/build-*/*' -print0 | sort -z)
fi
report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1) && exit 0
for file in $(grep -oE '^[^: ]+\.(h|cpp):' <<<"$report" | tr -d ':' | sort -u); do
  echo "not formatted: $file"
  clang-format "$file" | diff -u "$file" - | head -n 20
done
exit 1
