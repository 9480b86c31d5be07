#!/usr/bin/env bash
# Fails when a C++ file is not in the style of .clang-format, and names the files.
#   tools/check-format.sh              every tracked .cpp and .h file
#   tools/check-format.sh FILE...      only these
# To format a file in place: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} file(s) are not formatted: clang-format -i FILE..." >&2
  exit 1
fi
echo "all ${#files[@]} files are formatted"
