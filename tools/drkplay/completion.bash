# SPDX-License-Identifier: BSD-2-Clause
# bash completion for drkplay. The commands, their options and the values an option admits come
# from the program's own --help, so they always match the drkplay that runs.

# _drkplay_help [COMMAND]: the help lines of drkplay or of one of its commands.
_drkplay_help() {
  local program=$1
  shift
  "$program" "$@" --help 2>/dev/null
}

_drkplay() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]/#\~/$HOME}
  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      -*) ;;
      *) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  if [ -z "$command" ]; then
    # The commands are the indented words under "Subcommands:".
    local commands
    commands=$(_drkplay_help "$program" | awk '/^Subcommands:/ { on = 1; next }
                                               on && /^  [a-z]/ { print $1 }')
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
    fi
    return
  fi

  # Each option line: "  -o,--output TYPE ...": the names, then a type when it takes a value;
  # TYPE:{a,b,c} lists the values it admits.
  local help names="" option_line
  help=$(_drkplay_help "$program" "$command")
  while read -r option_line; do
    local option_names=${option_line%% *} rest=${option_line#* }
    option_names=${option_names%%\{*}  # --name{default}: a value that may be left out
    names+=" ${option_names//,/ }"
    local name
    for name in ${option_names//,/ }; do
      [ "$name" = "$prev" ] || continue
      case $rest in
        TEXT:\{*|INT:\{*)
          local values=${rest#*:\{}
          values=${values%%\}*}
          mapfile -t COMPREPLY < <(compgen -W "${values//,/ }" -- "$cur")
          return ;;
        TEXT*)
          # Names of files for the options that name one; other values (sizes, ranges, flags,
          # codecs) are for the user to write.
          case $name in
            -o|--output|--audio|--registry|--framemd5)
              compopt -o filenames 2>/dev/null || true
              mapfile -t COMPREPLY < <(compgen -f -- "$cur") ;;
            *) COMPREPLY=() ;;
          esac
          return ;;
        INT*)
          COMPREPLY=()
          return ;;
      esac
    done
  done < <(printf '%s\n' "$help" | sed -n 's/^  \(-[^ ]*\)\( \{1,\}\|$\)/\1 /p')

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
  else
    compopt -o filenames 2>/dev/null || true
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _drkplay drkplay
