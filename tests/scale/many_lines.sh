#!/usr/bin/env bash
# Line numbers past 32,767 and 65,535: diagnostics must name the right line
# however many lines, comment lines, carriage returns and multi-line strings
# come before them.
source "$(dirname "$0")/lib.bash"

# lines N TEXT: N lines of TEXT.
lines() { yes -- "$2" | head -n "$1"; }

# Stray words on lines 32767, 32768, 65535, 65536 and 100001, each followed
# by a rule so that the next stray word is reported again; the padding mixes
# empty lines, comments and CR LF line ends.
stray() { printf 'stray (defrule m%d (m) => )\n' "$1"; }
{
  lines 32766 ''
  stray 1; stray 2
  lines 16000 '; a comment line'
  lines 16766 $'\r'
  stray 3; stray 4
  lines 34464 ''
  stray 5
} >stray.qrl
run_nolt stray stray.qrl
expect_line "ERROR   (32767) in: none"
expect_line "ERROR   (32768) in: none"
expect_line "ERROR   (65535) in: none"
expect_line "ERROR   (65536) in: none"
expect_line "ERROR   (100001) in: none"
expect_count 5 "        Expected left parenthesis to begin defrule or deffacts statement"

# One deffacts of 200,000 lines with a broken fact on its last line, and a
# rule after a multi-line string of 70,000 lines.
{
  printf '(defrelation r (max-number-of-fields 2))\n(deffacts big\n'
  yes '(r 1)' | head -n 199999
  printf '(r 1 2))\n'
  printf '(defrule s (r ?x) => (printout t "'
  lines 70000 'text'
  printf '") (assert (r ?y)))\n'
} >long.qrl
run_nolt long -r long.qrl
expect_line "ERROR   (200002) in: big"
expect_line "        more fields used than defrelation <r> allows."
expect_line "ERROR   (270003) in: s"
expect_line "        Variable <y> used before being bound!"
expect_line "  big                                          200000   long.qrl                 "

finish
