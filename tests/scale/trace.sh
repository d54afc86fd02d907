#!/usr/bin/env bash
# Hostile and large trace files: line numbers past 32,767 and 65,535, counts
# past 32,767, a line of 10 MB, NUL bytes, numbers of many digits, and
# 100,000 facts retracted in the reverse order of their assertion.
source "$(dirname "$0")/lib.bash"

printf '(defrelation item (field 2 (type WORD)) (field 3 (type NUMBER)))\n(defrule r (item ?x ?y) => (printout t ?x ?y))\n' >rules.qrl

# A badly typed fact on line 70,002, after 70,000 lines that are no events;
# then 40,000 facts, activations and firings.
{
  echo 'NOLT> a compact trace'
  yes 'X not an event' | head -n 70000
  echo 'AS 1 (item 5 apple)'
  awk 'BEGIN { for (i = 2; i < 40002; i++) print "AS " i " (item a 1)" }'
  awk 'BEGIN { for (i = 2; i < 40002; i++) { print "A 0 r: f-" i; print "F " i - 1 " r" } }'
  echo 'R 2'
} >counts.trc
run_nolt counts -v -r -x -t counts.trc rules.qrl
expect_count 2 "ERROR   (70002) in: Trace file"
expect_line "        <5> is not allowed. Expected a WORD in field 2 of"
expect_line "r                                                       40000  40000      0"
expect_line "   Asserted  40001 times"
expect_line "   A max of  40001 facts with this relation existed at one time"

# One line of 10 MB (a fact with a million fields), NUL bytes inside
# events, and numbers too long for any integer.
{
  echo 'QUARL> (run)'
  printf '==> f-1     (item'; yes ' w' | head -n 1000000 | tr -d '\n'; printf ')\n'
  printf '==> f-2     (item \0\0\0 1)\n'
  printf '==> f-%s     (item b 2)\n' "$(yes 9 | head -n 5000 | tr -d '\n')"
  printf 'FIRE %s r\n' "$(yes 9 | head -n 5000 | tr -d '\n')"
  head -c 1000000 /dev/zero
  printf '\n<== f-1     (item)\n'
} >hostile.trc
run_nolt hostile -r -x -t hostile.trc rules.qrl

head -c 10000000 /dev/zero >nul.trc
run_nolt nul -t nul.trc rules.qrl
expect_line "        NOLT Trace file was not found "

# 100,000 facts, retracted newest first and then oldest first: each
# retraction must find its fact without walking all the others.
{
  echo 'NOLT>'
  awk 'BEGIN { for (i = 0; i < 100000; i++) print "AS " i " (item w" i " " i ")" }'
  awk 'BEGIN { for (i = 99999; i >= 0; i--) print "R " i; for (i = 0; i < 100000; i++) print "R " i }'
} >retract.trc
RUN_LIMIT=20 run_nolt retract -v -x -t retract.trc rules.qrl
expect_line "   Asserted  100000 times"
expect_line "   Retracted 200000 times"

finish
