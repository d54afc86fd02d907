#!/usr/bin/env bash
# 100,000 levels of nested parentheses in every place that reads groups: a
# pattern, a test expression, a predicate constraint, the right-hand side,
# if and while blocks, a fact, a declaration, and the top level. Each run
# must end normally, and the rule after the deep construct must still be
# read (its warnings name the right line).
source "$(dirname "$0")/lib.bash"

DEPTH=100000
open() { head -c "$DEPTH" /dev/zero | tr '\0' '('; }
close() { head -c "$DEPTH" /dev/zero | tr '\0' ')'; }
# The rule read after every deep construct, on line 3.
sentinel() { printf '\n\n(defrule sentinel (zz ?x) => )\n'; }
expect_sentinel() {
  expect_line "Warning (    3) in: sentinel"
  expect_line "        Variable <x> bound, but not used."
}

{ open; close; sentinel; } >top.qrl
run_nolt top top.qrl
expect_line "        Expected a defrule, deffacts, defrelation, defexternal, or deftemplate construct but found a ( construct."
expect_count 1 "ERROR   (    1) in: none"
expect_sentinel

{ printf '(defrule deep (a '; open; close; printf ') => (assert (b)))'; sentinel; } >pattern.qrl
run_nolt pattern -r pattern.qrl
expect_line "ERROR   (    1) in: deep"
expect_line "        Unexpected Left Parentheses! Punting from rule."
expect_sentinel

{ printf '(defrule deep (a ?x) (test '; repeat "$DEPTH" '(+ ?x '; close; printf ') => (assert (b ?x)))'; sentinel; } >expression.qrl
run_nolt expression -r -x -e expression.qrl
expect_line "Total number of rules ......... 2 "
expect_sentinel

{ printf '(defrule deep (a ?x&:'; repeat "$DEPTH" '(f '; close; printf ') => (bind ?y '; repeat "$DEPTH" '(g '; close; printf '))'; sentinel; } >predicate.qrl
run_nolt predicate -e predicate.qrl
expect_line "        Function calls nested too deeply; call skipped."
expect_sentinel
expect_smaller_than 200000

{ printf '(defrule deep (a) => (assert (b '; repeat "$DEPTH" '(x '; close; printf ')))'; sentinel; } >action.qrl
run_nolt action action.qrl
expect_line "        Unexpected Left Parentheses! Punting from rule."
expect_sentinel

for block in if while; do
  if [ "$block" = if ]; then opener='(if (x) then '; else opener='(while (x) '; fi
  { printf '(defrule deep (a) => '; repeat "$DEPTH" "$opener"; close; printf ')'; sentinel; } >"$block.qrl"
  run_nolt "$block" "$block.qrl"
  expect_line "        If and while blocks nested too deeply; action skipped."
  expect_sentinel
  expect_smaller_than 200000
done

{ printf '(deffacts deep (a '; open; close; printf '))'; sentinel; } >fact.qrl
run_nolt fact -r fact.qrl
expect_line "        Unexpected Left Parentheses! Punting from rule."
expect_sentinel

{ printf '(defrelation deep (field 2 '; open; close; printf '))'; sentinel; } >relation.qrl
run_nolt relation -x relation.qrl
expect_line "        Unrecognized key word: ( inside a field definition."
expect_sentinel

{ printf '(defexternal deep (argument 1 '; open; close; printf '))'; sentinel; } >external.qrl
run_nolt external -e external.qrl
expect_line "        Unrecognized key word: ( inside a argument definition"
expect_sentinel

{ printf '(deftemplate deep (field s '; open; close; printf '))'; sentinel; } >template.qrl
run_nolt template -x template.qrl
expect_sentinel

{ printf '(deftemplate t (field s))\n(defrule deep (t (s '; open; close; printf ')) => )'; printf '\n(defrule sentinel (zz ?x) => )\n'; } >template-pattern.qrl
run_nolt template-pattern -x template-pattern.qrl
expect_line "Warning (    3) in: sentinel"
expect_line "        Variable <x> bound, but not used."

finish
