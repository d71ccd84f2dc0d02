# bash completion for tulvo, the terminal desk calendar: its options and
# their values (today's date for a day, ics for --export, files for
# --import, directories for --sync).  Self-contained: it needs no helper of
# the bash-completion package, which loads it by the command's name.

# Today as the command line writes a day, YYYY-MM-DD.
_tulvo_today() {
    date +%Y-%m-%d
}

_tulvo() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    local options="--agenda --days --next --export --from --to --search --import --dry-run --sync --force-delete --where --help --version"
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --from=DAY: bash splits the word at "=" (COMP_WORDBREAKS), making "="
    # a word of its own, the current one right after it; or it does not split.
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
        -x | --export)
            mapfile -t COMPREPLY < <(compgen -W "ics" -- "$cur")
            return
            ;;
        --from | --to)
            mapfile -t COMPREPLY < <(compgen -W "$(_tulvo_today)" -- "$cur")
            return
            ;;
        -d | --days)
            # 1 to 366 days; a week, a fortnight, a month, a year offered.
            mapfile -t COMPREPLY < <(compgen -W "1 7 14 31 366" -- "$cur")
            return
            ;;
        --import)
            # A file, or - for standard input.
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
            return
            ;;
        --sync)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --search)
            return # a word of the user's
            ;;
        -a | --agenda)
            # The day is optional: today, unless an option is begun.
            if [[ $cur != -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$(_tulvo_today)" -- "$cur")
                return
            fi
            ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    fi
}

complete -F _tulvo tulvo
