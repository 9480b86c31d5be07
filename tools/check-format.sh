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
  # An empty list would pass on nothing: outside a checkout, or without git, the check fails.
  tracked=$(git ls-files '*.cpp' '*.h') ||
    { echo "cannot list the tracked files: git and a checkout are needed" >&2; exit 1; }
  [ -n "$tracked" ] || { echo "git lists no .cpp or .h file here" >&2; exit 1; }
  mapfile -t files <<<"$tracked"
fi
for file in "${files[@]}"; do
  [ -f "$file" ] || { echo "$file: no such file" >&2; exit 1; }
done
# Each clang-format call checks a batch of files, and the batches run side by side, QV_JOBS at a
# time (the processors by default): one call per file, one after the other, takes minutes. A file
# that strays is named at the start of its "code should be clang-formatted" lines.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
  xargs -0 -n 32 -P "${QV_JOBS:-$(nproc)}" clang-format --dry-run --Werror 2>&1 >/dev/null |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} file(s) are not formatted: clang-format -i FILE..." >&2
  exit 1
fi
echo "all ${#files[@]} files are formatted"
