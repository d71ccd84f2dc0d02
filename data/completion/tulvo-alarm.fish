# fish completion for tulvo-alarm, the alarm notifier of tulvo: its options
# and their values (minutes for --before, a command for --exec).

complete -c tulvo-alarm -f
complete -c tulvo-alarm -l before -x -a '0 5 10 15 30 60' -d 'Ring that many minutes (0-1440) ahead'
complete -c tulvo-alarm -l exec -x -a '(__fish_complete_command)' -d 'Also run a command when an alarm rings'
complete -c tulvo-alarm -l status -d 'The alarms of the next 24 hours'
complete -c tulvo-alarm -s h -l help -d 'The help'
complete -c tulvo-alarm -s V -l version -d 'The version'
