#!/usr/bin/perl
use strict;
use warnings;

# Counts words per file.
my %count;
my @files = @ARGV ? @ARGV : ('input.txt');
my $total = 0;

foreach my $file (@files) {
    open(my $fh, '<', $file) or die "cannot open $file: $!";
    while (my $line = <$fh>) {
        chomp $line;
        next if $line =~ /^\s*#/;
        for my $word (split /\s+/, $line) {
            $count{lc $word}++;
            $total += 1;
        }
    }
    close $fh;
}

sub top {
    my ($n) = @_;
    return (sort { $count{$b} <=> $count{$a} } keys %count)[0 .. $n - 1];
}

printf "%-10s %d\n", $_, $count{$_} for grep { defined } top(5);
print "total: $total\n";
my $re = qr/(\w+)@(\w+)\.com/i;
(my $copy = "a-b-c") =~ s/-/_/g;
