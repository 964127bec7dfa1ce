#!/usr/bin/env zsh
# Runs the zsh completion function with the completion builtins replaced by recorders, and checks the
# words it offers (zsh itself narrows them to the typed prefix).
# Usage: zsh_completion_test.zsh VELMAROND_CLI COMPLETION_FILE
emulate -L zsh
cli=$1
path=(${cli:A:h} $path)
fpath=(${2:A:h} $fpath)
autoload -Uz ${2:t}
failures=0

typeset -a offers
compadd() { if [[ $1 == -a ]]; then offers+=(${(P)2}); else offers+=("$@"); fi }
_files() { offers+=(FILES) }

# complete CURRENT WORDS...: the offers for the word at index CURRENT
complete() {
  offers=()
  local -a words=("${@:2}")
  local CURRENT=$1 PREFIX=${words[$1]}
  _velmarond-cli
}

check() {  # check "WORDS" CURRENT "PRESENT..." "ABSENT..."
  complete $2 "${(@Q)${(z)1}}"
  local word
  for word in ${(z)3}; do
    (( ${offers[(Ie)$word]} )) || { print -u2 "FAIL: \"$1\" does not offer $word (offers: $offers)"; (( failures++ )) }
  done
  for word in ${(z)4}; do
    (( ${offers[(Ie)$word]} )) && { print -u2 "FAIL: \"$1\" offers $word"; (( failures++ )) }
  done
}

all_verbs=(${(f)"$($cli help | awk '/^verbs:/ { list = 1; next } list && /^  [^ ]/ { print $1 }')"})

check "velmarond-cli ''" 2 "$all_verbs" "FILES"
check "velmarond-cli help ''" 3 "iso vrec vrec-bridge" "FILES"
check "velmarond-cli vrec ''" 3 "create insert eject show export fault exec" "DIR FILES"
check "velmarond-cli iso --" 3 "--volume --no-joliet --iso9660-1999 --udf --boot --cache-mb -o" "--log FILES"
check "velmarond-cli vrec insert DIR -" 5 "--image --sectors --json" "-rw -ro -r -dl -HEX"
check "velmarond-cli iso -o out" 4 "FILES" "--udf"

# With nothing typed after the program name, exactly the program's verbs are offered.
complete 2 velmarond-cli ''
[[ ${(o)offers} == ${(o)all_verbs} ]] || { print -u2 "FAIL: verbs offered: $offers"; (( failures++ )) }

(( failures == 0 )) || exit 1
print "zsh completion offers the program's verbs, sub-verbs and options"
