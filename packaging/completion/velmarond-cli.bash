# bash completion for velmarond-cli. The verbs, sub-verbs and options come from the program's own
# "help" output each time, so a new verb completes without touching this file.

_velmarond_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local cli=${COMP_WORDS[0]}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    local verbs
    verbs=$("$cli" help 2>/dev/null | awk '/^verbs:/ { list = 1; next } list && /^  [^ ]/ { print $1 }')
    mapfile -t COMPREPLY < <(compgen -W "$verbs" -- "$cur")
    return
  fi

  local verb=${COMP_WORDS[1]}
  if [[ $verb == help ]]; then
    ((COMP_CWORD == 2)) || return
    local verbs
    verbs=$("$cli" help 2>/dev/null | awk '/^verbs:/ { list = 1; next } list && /^  [^ ]/ { print $1 }')
    mapfile -t COMPREPLY < <(compgen -W "$verbs" -- "$cur")
    return
  fi

  local usage
  usage=$("$cli" help "$verb" 2>/dev/null) || return

  # A verb whose usage lines read "VERB SUBVERB ..." takes a sub-verb first.
  local subverbs
  subverbs=$(printf '%s\n' "$usage" | sed -e '1s/^usage: velmarond-cli //' -e 's/^ *//' |
    awk -v verb="$verb" '$1 == verb && $2 ~ /^[a-z][a-z0-9-]*$/ { print $2 }' | sort -u)
  if ((COMP_CWORD == 2)) && [[ -n $subverbs ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$subverbs" -- "$cur")
    return
  fi

  if [[ $cur == -* ]]; then
    local options
    options=$(printf '%s\n' "$usage" | grep -oE -- '(^|[^a-zA-Z0-9-])--?[a-zA-Z][a-zA-Z0-9-]*' |
      sed -E 's/^[^-]+//' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  # Everything else is a file, a folder or a value: offer file names.
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  compopt -o filenames 2>/dev/null
}

complete -F _velmarond_cli velmarond-cli
