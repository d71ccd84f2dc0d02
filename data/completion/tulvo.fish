# fish completion for tulvo, the terminal desk calendar: its options and
# their values (today's date for a day, ics for --export, files for
# --import, directories for --sync).

# Today as the command line writes a day, YYYY-MM-DD.
function __tulvo_today
    date +%Y-%m-%d
end

complete -c tulvo -f
complete -c tulvo -s a -l agenda -d 'Notes and appointments of today or of a day'
# The day of --agenda is optional and comes as a word of its own.
complete -c tulvo -n '__fish_prev_arg_in -a --agenda' -x -a '(__tulvo_today)' -d 'Today'
complete -c tulvo -s d -l days -x -a '1 7 14 31 366' -d 'With --agenda: that many days (1-366)'
complete -c tulvo -s n -l next -d 'The next flagged appointment of today'
complete -c tulvo -s x -l export -x -a ics -d 'The calendar as an iCalendar file'
complete -c tulvo -l from -x -a '(__tulvo_today)' -d 'With --export, --search, --import: from that day on'
complete -c tulvo -l to -x -a '(__tulvo_today)' -d 'With --export, --search, --import: up to that day'
complete -c tulvo -l search -x -d 'The days whose notes or appointments hold a word'
complete -c tulvo -l import -r -F -a - -d 'The events of an iCalendar file (- for standard input)'
complete -c tulvo -l dry-run -d 'With --import: what would be written'
complete -c tulvo -l sync -x -a '(__fish_complete_directories (commandline -ct))' -d 'The calendar and a vdir in step'
complete -c tulvo -l force-delete -d 'With --sync: delete what one side lost all of on the other'
complete -c tulvo -l where -d 'The data directory'
complete -c tulvo -s h -l help -d 'The help'
complete -c tulvo -s V -l version -d 'The version'
