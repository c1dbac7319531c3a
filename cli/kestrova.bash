# Bash completion for kestrova: option names, symbology names, formats,
# caption faces, and file names where the command takes a file. The names
# come from the command itself, so they are always its own.

# The command being completed, as typed, or kestrova on the PATH.
_kestrova_command() {
  local command=${COMP_WORDS[0]}
  command=${command/#\~/$HOME}
  if type -P "$command" >/dev/null 2>&1; then printf '%s' "$command"; else printf 'kestrova'; fi
}

_kestrova() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--name=value": bash splits the word at the '='.
  if [[ $cur == "=" ]]; then
    cur=""
  elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local command
  command=$(_kestrova_command)
  COMPREPLY=()
  case $prev in
    --symbology)
      mapfile -t COMPREPLY < <(compgen -W "$("$command" --list-symbologies 2>/dev/null | awk '$2 != "-" { print $2 }')" -- "$cur")
      return
      ;;
    --format)
      # The --format line of the help begins with the formats: "bmp, gif, png or svg: ...".
      mapfile -t COMPREPLY < <(compgen -W "$("$command" --help 2>/dev/null | sed -n 's/^ *--format FORMAT *\([^:]*\):.*/\1/p' | sed 's/,\| or / /g')" -- "$cur")
      return
      ;;
    --char-set)
      local IFS=$'\n'
      mapfile -t COMPREPLY < <(compgen -W "$(fc-list : family 2>/dev/null | cut -d, -f1 | sort -u)" -- "$cur")
      local i
      for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$(printf '%q' "${COMPREPLY[i]}"); done
      return
      ;;
    --batch)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
  esac
  # The value of any other option that takes one is the user's own.
  if [[ $prev == --* ]] && "$command" --help 2>/dev/null | grep -qE -- "^ +$prev [A-Z]"; then
    return
  fi
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$("$command" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u)" -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}

complete -F _kestrova kestrova
