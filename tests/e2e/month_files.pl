# Writes to standard output what the program should write for one month, to
# compare byte for byte with the file it wrote:
#
#   perl month_files.pl KIND FIRST DAYS TITLE [DAY:LINE:TEXT]...
#
# KIND is "cal" (the month file: 24 lines of 77 characters), "prn" (the
# print file with box characters) or "plain" (the print file with + - |).
# FIRST is the weekday of the 1st (0 = Sunday), DAYS the length of the month,
# TITLE the title line of the print file ("JUNE 1990").  Each DAY:LINE:TEXT
# puts TEXT into note line LINE (1-3) of that day, from its first column.
# Code page 437 bytes throughout, CR LF line ends.
use strict;
use warnings;

my ($kind, $first, $days, $title, @notes) = @ARGV;
die "usage: month_files.pl cal|prn|plain FIRST DAYS TITLE [DAY:LINE:TEXT]...\n"
    unless defined $title && $kind =~ /^(cal|prn|plain)$/;
binmode STDOUT;

my $vbar = "\xB3";
my $hbar = "\xC4";

# 42 cells of four lines, Sunday first.
my @cells;
for my $i (0 .. 41) {
    my $n = $i + 1 - $first;
    my $number = ($n >= 1 && $n <= $days) ? sprintf('%2d', $n) : '  ';
    $cells[$i] = [$number . $hbar x 9, map { $vbar . ' ' x 10 } 1 .. 3];
}
for my $note (@notes) {
    my ($day, $line, $text) = $note =~ /^(\d+):([123]):(.{1,10})$/s
        or die "bad note \"$note\"\n";
    substr($cells[$day - 1 + $first][$line], 1, length $text) = $text;
}

sub plain { my $s = shift; $s =~ tr/\xB3\xC4\xB4\xBF\xC0\xC1\xC2\xC3\xC5\xD9\xDA/|\-+++++++++/; return $s; }

if ($kind eq 'cal') {
    for my $week (0 .. 5) {
        for my $j (0 .. 3) {
            print join('', map { $cells[$week * 7 + $_][$j] } 0 .. 6), "\r\n";
        }
    }
    exit 0;
}

my $boxes = $kind eq 'prn';
my $out = "$title\r\n";
for my $week (0 .. 5) {
    for my $j (0 .. 3) {
        my $line = join('', map { $cells[$week * 7 + $_][$j] } 0 .. 6);
        my $end = $j > 0 ? $vbar : $week == 0 ? "\xBF" : "\xB4";
        $out .= $line . $end . "\r\n";
        $out .= ($vbar . ' ' x 10) x 7 . $vbar . "\r\n";
    }
}
$out .= "\xC0" . join("\xC1", ($hbar x 10) x 7) . "\xD9\r\n";
print $boxes ? $out : plain($out);
