# bash completion for tulvo-alarm, the alarm notifier of tulvo: its options
# and their values (minutes for --before, a command for --exec).
# Self-contained: it needs no helper of the bash-completion package, which
# loads it by the command's name.

_tulvo_alarm() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    local options="--before --exec --status --help --version"
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --before=MIN, split at "=" or not, as for tulvo.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" && COMP_CWORD -gt 1 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    COMPREPLY=()
    case $prev in
        --before)
            # Minutes ahead, 0 to 1440.
            mapfile -t COMPREPLY < <(compgen -W "0 5 10 15 30 60" -- "$cur")
            return
            ;;
        --exec)
            mapfile -t COMPREPLY < <(compgen -c -- "$cur")
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
}

complete -F _tulvo_alarm tulvo-alarm
