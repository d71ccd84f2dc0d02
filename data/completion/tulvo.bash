# bash completion for tulvo, the terminal desk calendar, and tulvo-alarm,
# its alarm notifier: their options and values (today's date for a day, ics
# for --export, files for --import, directories for --sync; minutes for
# --before, a command for --exec).  Self-contained: it needs no helper of
# the bash-completion package, which loads a command's file by its name.
# This one file is installed under both names, so that the two commands'
# functions share the reading of the word being completed.

# The word being completed (cur) and the option it is the value of (prev),
# set in the caller's locals.  --from=DAY: bash splits the word at "="
# (COMP_WORDBREAKS), making "=" a word of its own, the current one right
# after it; or it does not split.
_tulvo_words() {
    cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" && COMP_CWORD -gt 1 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*}
        cur=${cur#*=}
    fi
    COMPREPLY=()
}

# Today as the command line writes a day, YYYY-MM-DD.
_tulvo_today() {
    date +%Y-%m-%d
}

_tulvo() {
    local cur prev
    local options="--agenda --days --next --export --from --to --search --import --dry-run --sync --force-delete --where --help --version"
    _tulvo_words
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

_tulvo_alarm() {
    local cur prev
    local options="--before --exec --status --help --version"
    _tulvo_words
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
