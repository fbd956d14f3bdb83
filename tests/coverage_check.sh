#!/usr/bin/env bash
# Checks scripts/coverage.sh end to end: it runs, writes the HTML report, the report
# names the firmware's sources, and the per-file summary shows the game's own services
# exercised (non-zero figures) and nothing outside firmware/.
set -euo pipefail
cd "$(dirname "$0")/.."
summary=$(scripts/coverage.sh)
printf '%s\n' "$summary"
fail() { echo "coverage check FAILED: $1" >&2; exit 1; }

index=build/coverage/report/index.html
[[ -s $index ]] || fail "no report at $index"
files=$(awk '$1 ~ /\.(cpp|h)$/ {print $1}' <<<"$summary")
[[ -n $files ]] || fail "the summary names no source file"
for file in $files; do
  [[ -f firmware/$file ]] || fail "$file is not a source of firmware/"
  grep -qF "$file" "$index" || fail "the report does not name $file"
done
# Lines run (column 5 minus column 6 of llvm-cov's table: lines, missed lines) of the game's main sources.
for file in ProjectSource/LeaderService.cpp ProjectSource/BeaconService.cpp ProjectSource/SPIQueryLeaderService.cpp \
            FrameworkSource/ES_Framework.cpp; do
  covered=$(awk -v f="$file" '$1 == f {print $5 - $6}' <<<"$summary")
  [[ -n $covered ]] || fail "the summary has no line for $file"
  ((covered > 0)) || fail "no line of $file was run"
done
total=$(awk '$1 == "TOTAL" {print $5 - $6}' <<<"$summary")
((total > 0)) || fail "no line of the firmware was run"
echo "coverage check: report $index, $(wc -w <<<"$files") files, $total lines run"
