#!/usr/bin/perl
# Tags each line of standard input with Lingua::EN::Tagger: "<det>The</det> <nn>cat</nn> ..."
use strict;
use warnings;
use Lingua::EN::Tagger;

binmode STDIN, ':encoding(UTF-8)';
binmode STDOUT, ':encoding(UTF-8)';
my $tagger = Lingua::EN::Tagger->new(stem => 0, relax => 0);
while (my $line = <STDIN>) {
    chomp $line;
    print $tagger->add_tags($line) // '', "\n";
}
