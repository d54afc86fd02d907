#!/usr/bin/env bash
# Tokens without end: a word, a number and a string of 50 MB each, a string
# that never closes, and files of NUL bytes. Each over-long token gives one
# message, the rest of the file is still read, and the output stays small.
source "$(dirname "$0")/lib.bash"

SIZE=50000000
bytes() { head -c "$SIZE" /dev/zero | tr '\0' "$1"; }
sentinel() { printf '\n\n(defrule sentinel (zz ?x) => )\n'; }
expect_sentinel() {
  expect_line "Warning (    3) in: sentinel"
  expect_line "        Variable <x> bound, but not used."
}

{ bytes a; sentinel; } >word.qrl
run_nolt word word.qrl
expect_count 1 "        Maximum token length of 512 exceeded"
expect_count 1 "        Expected left parenthesis to begin defrule or deffacts statement"
expect_sentinel
expect_smaller_than 5000

{ printf '(deffacts f (a '; bytes 7; printf '))'; sentinel; } >number.qrl
run_nolt number -r number.qrl
expect_count 1 "        Maximum token length of 512 exceeded"
expect_sentinel
expect_smaller_than 5000

{ printf '(defrule r (a "'; bytes x; printf '") => )'; sentinel; } >string.qrl
run_nolt string string.qrl
expect_line "        Maximum token length of 512 exceeded"
expect_sentinel
expect_smaller_than 5000

# A string that runs to the end of the file, across lines, after 40,000
# empty lines: the message names the last line.
{ head -c 40000 /dev/zero | tr '\0' '\n'; printf '(defrule r (a) => (printout t "never\nclosed\n'; } >unclosed.qrl
run_nolt unclosed unclosed.qrl
expect_line "ERROR   (40003) in: r"
expect_line "        End of file encountered while reading string"
expect_smaller_than 5000

# 50 MB of an unclosed string with no line feeds, then the end of the file.
{ printf '(defrule r (a "'; bytes y; } >unclosed-long.qrl
run_nolt unclosed-long unclosed-long.qrl
expect_line "        Maximum token length of 512 exceeded"
expect_smaller_than 5000

head -c 10000000 /dev/zero >nul.qrl
run_nolt nul -r -x -e nul.qrl
expect_line "Total number of rules ......... 0 "
expect_no_line "^(ERROR|Warning)"

{ printf '(defrule r (a ?x) '; head -c 100000 /dev/zero; printf '=> (assert (b ?x)))'; sentinel; } >nul-inside.qrl
run_nolt nul-inside nul-inside.qrl
expect_sentinel
expect_no_line "^ERROR"

# Every byte value, many times over, between two rules.
{ printf '(defrule first (a ?x) => )\n'; for _ in $(seq 200); do printf "$(printf '\\%03o' $(seq 1 255))"; done; sentinel; } >all-bytes.qrl
run_nolt all-bytes -r -x -e all-bytes.qrl
expect_line "        Variable <x> bound, but not used."

finish
