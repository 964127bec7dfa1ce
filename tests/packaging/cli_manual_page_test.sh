#!/usr/bin/env bash
# The generated velmarond-cli page documents exactly the verbs the program has, each with the usage
# the program prints; and every verb answers --help with that usage.
# Usage: cli_manual_page_test.sh VELMAROND_CLI PAGE.1.gz
set -uo pipefail
cli=$1
page=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

program_verbs=$("$cli" help | awk '/^verbs:/ { list = 1; next } list && /^  [^ ]/ { print $1 }' | sort)
page_verbs=$(zcat "$page" | sed -n 's/^\.SS //p' | sed 's/\\-/-/g' | sort)
[[ -n $program_verbs ]] || fail "velmarond-cli help lists no verbs"
if [[ $program_verbs != "$page_verbs" ]]; then
  fail "verbs differ between the program and the page:"
  diff <(echo "$program_verbs") <(echo "$page_verbs") >&2
fi

# Rendered, the page shows each verb's usage lines as the program prints them (blanks aside).
rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | tr -s ' ')
for verb in $program_verbs; do
  while IFS= read -r line; do
    line=$(sed -e 's/^usage: //' -e 's/^ *//' <<<"$line" | tr -s ' ')
    grep -qF -- "$line" <<<"$rendered" || fail "usage line of $verb missing from the page: $line"
  done < <("$cli" help "$verb")
done

# "VERB --help" answers as "help VERB" does, for every verb, on standard output and with success.
for verb in $program_verbs; do
  asked=$("$cli" "$verb" --help 2>/dev/null) || fail "velmarond-cli $verb --help fails"
  [[ $asked == "$("$cli" help "$verb")" ]] || fail "velmarond-cli $verb --help differs from help $verb"
done

((failures == 0)) || exit 1
echo "manual page lists $(wc -w <<<"$program_verbs") verbs"
