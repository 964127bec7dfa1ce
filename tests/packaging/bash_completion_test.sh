#!/usr/bin/env bash
# Runs the bash completion function as bash does on a Tab press and checks the offered words.
# Usage: bash_completion_test.sh VELMAROND_CLI COMPLETION_FILE
set -uo pipefail
cli=$1
PATH=$(dirname "$cli"):$PATH
# shellcheck source=/dev/null
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/first.iso" "$work/second.iso"
failures=0

# Completes the words (the last one being the word under the cursor) and prints the offers, one a line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _velmarond_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# The verbs come from the program, so the list of every verb is the program's own.
all_verbs=$("$cli" help | awk '/^verbs:/ { list = 1; next } list && /^  [^ ]/ { print $1 }' | sort)

# words typed | offers that must appear (comma-separated) | offers that must not
cases=(
  "velmarond-cli ''|help,iso,vrec,vrec-bridge,drives,info|"
  "velmarond-cli i|info,iso|vrec,help"
  "velmarond-cli help vr|vrec,vrec-bridge|iso"
  "velmarond-cli vrec ''|create,insert,eject,show,export,fault,exec|DIR,MEDIUM"
  "velmarond-cli vrec ins|insert|create"
  "velmarond-cli iso --|--volume,--no-joliet,--iso9660-1999,--udf,--boot,--cache-mb|--log"
  "velmarond-cli vrec insert DIR -|--image,--sectors,--json|-rw,-ro,-r,-dl,-HEX,-B"
  "velmarond-cli iso -|-o,--udf|"
  "velmarond-cli info --d|--drive|--log"
  "velmarond-cli iso -o $work/fi|$work/first.iso|$work/second.iso"
  "velmarond-cli nosuchverb --||--drive"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r typed present absent <<<"$entry"
  eval "words=($typed)"
  got=$(offers "${words[@]}")
  IFS=',' read -ra must <<<"$present"
  IFS=',' read -ra mustnot <<<"$absent"
  for word in "${must[@]}"; do
    grep -qxF -- "$word" <<<"$got" || { echo "FAIL: \"$typed\" does not offer $word (offers: $(echo $got))" >&2; failures=$((failures + 1)); }
  done
  for word in "${mustnot[@]}"; do
    grep -qxF -- "$word" <<<"$got" && { echo "FAIL: \"$typed\" offers $word" >&2; failures=$((failures + 1)); }
  done
done

# With nothing typed after the program name, exactly the program's verbs are offered.
got=$(offers velmarond-cli '')
[[ $got == "$all_verbs" ]] || { echo "FAIL: verbs offered differ from \"velmarond-cli help\"" >&2; diff <(echo "$all_verbs") <(echo "$got") >&2; failures=$((failures + 1)); }

((failures == 0)) || exit 1
echo "completion offers the program's verbs, sub-verbs and options"
