#!/usr/bin/env bash
# Replays every kept input of one fuzz target; the target exits non-zero on the first one that fails.
set -euo pipefail
target=$1 folder=$2
shopt -s nullglob
inputs=("$folder"/*)
if ((${#inputs[@]} == 0)); then
  # No input kept yet: still prove the target starts and handles an empty input.
  empty=$(mktemp)
  trap 'rm -f "$empty"' EXIT
  inputs=("$empty")
fi
exec "$target" -timeout=10 "${inputs[@]}"
