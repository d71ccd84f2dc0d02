# Reads `tmux capture-pane -p -e` output and prints how the cell at ROW, COL
# (both from 0) is shown: "fg=N bg=N" in terminal colour numbers (d for the
# terminal's default) and then bold, reverse, underline and acs (drawn from
# the alternate character set) where set.  The escape state runs on from
# line to line, as tmux writes it.
use strict;
use warnings;

my ($want_row, $want_col) = @ARGV;
binmode STDIN, ':encoding(UTF-8)';
binmode STDOUT, ':encoding(UTF-8)';

my %style = (fg => 'd', bg => 'd', bold => 0, reverse => 0, underline => 0);
my $acs = 0;

sub reset_style { %style = (fg => 'd', bg => 'd', bold => 0, reverse => 0, underline => 0); }

sub apply_sgr {
    my @codes = split /[;:]/, ($_[0] eq '' ? '0' : $_[0]);
    while (@codes) {
        my $c = shift @codes;
        $c = 0 if $c eq '';
        if ($c == 0) { reset_style(); }
        elsif ($c == 1) { $style{bold} = 1; }
        elsif ($c == 4) { $style{underline} = 1; }
        elsif ($c == 7) { $style{reverse} = 1; }
        elsif ($c == 22) { $style{bold} = 0; }
        elsif ($c == 24) { $style{underline} = 0; }
        elsif ($c == 27) { $style{reverse} = 0; }
        elsif ($c >= 30 && $c <= 37) { $style{fg} = $c - 30; }
        elsif ($c >= 90 && $c <= 97) { $style{fg} = $c - 90 + 8; }
        elsif ($c >= 40 && $c <= 47) { $style{bg} = $c - 40; }
        elsif ($c >= 100 && $c <= 107) { $style{bg} = $c - 100 + 8; }
        elsif ($c == 39) { $style{fg} = 'd'; }
        elsif ($c == 49) { $style{bg} = 'd'; }
        elsif ($c == 38 || $c == 48) {
            my $which = $c == 38 ? 'fg' : 'bg';
            my $kind = shift(@codes) // '';
            if ($kind eq '5') { $style{$which} = shift(@codes) // 'd'; }
            elsif ($kind eq '2') { $style{$which} = join(',', splice(@codes, 0, 3)); }
        }
    }
}

sub describe {
    my $text = "fg=$style{fg} bg=$style{bg}";
    $text .= ' bold' if $style{bold};
    $text .= ' reverse' if $style{reverse};
    $text .= ' underline' if $style{underline};
    $text .= ' acs' if $acs;
    return $text;
}

my $row = 0;
while (my $line = <STDIN>) {
    chomp $line;
    my $col = 0;
    while (length $line) {
        if ($line =~ s/^\e\[([0-9;:]*)m//) { apply_sgr($1); next; }
        if ($line =~ s/^\x0e//) { $acs = 1; next; }
        if ($line =~ s/^\x0f//) { $acs = 0; next; }
        if ($line =~ s/^\e\(0//) { $acs = 1; next; }
        if ($line =~ s/^\e\(B//) { $acs = 0; next; }
        if ($line =~ s/^\e[\[\]()#%]?[^a-zA-Z]*[a-zA-Z]//) { next; }
        $line =~ s/^(.)//s;
        if ($row == $want_row && $col == $want_col) { print describe(), "\n"; exit 0; }
        $col++;
    }
    if ($row == $want_row) { print "beyond the line\n"; exit 0; }
    $row++;
}
print "beyond the screen\n";
