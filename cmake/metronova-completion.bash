# bash completion for metronova: the subcommands, then the options that the subcommand's own
# --help lists, and file names where an option takes a file. Asking the program itself keeps
# the completion in step with the program it completes.
#
# Use it for one shell with `source metronova-completion.bash`, or for every user by copying it
# to /usr/share/bash-completion/completions/metronova.
_metronova() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]} sub="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) sub=${COMP_WORDS[i]}; break ;;
    esac
  done

  local help words
  if [[ -z $sub ]]; then
    help=$("$program" --help 2>/dev/null) || return
    if [[ $cur == -* ]]; then
      words=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
    else
      words=$(sed -n '/^Subcommands:/,$ s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$help")
    fi
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
    return
  fi

  case $prev in
    -o | --output | --layer | --project | --save-project | --tempo-map | --module | --audio)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    help=$("$program" "$sub" --help 2>/dev/null) || return
    words=$(grep -o -- ' -[a-z]\b\|--[a-z][a-z0-9-]*' <<<"$help" | tr -d ' ' | sort -u)
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
  else
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _metronova metronova metronova.exe
