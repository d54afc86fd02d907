#!/usr/bin/env bash
# Many of one thing: 20,000 rules of one name, 100,000 variables in one rule,
# 100,000 distinct literals in one field (in facts, in an or-constraint, in
# allowed-value lists, learned with -l), and counts past 32,767 in one rule.
source "$(dirname "$0")/lib.bash"

# seq_words PREFIX N [SUFFIX]: PREFIX0SUFFIX ... PREFIX(N-1)SUFFIX, blank-separated.
seq_words() { seq -f "$1%.0f${3:-}" 0 $(($2 - 1)) | tr '\n' ' '; }
# gen AWK-STATEMENTS: runs them in a BEGIN block.
gen() { awk "BEGIN { $1 }"; }

gen 'for (i = 0; i < 20000; i++) printf "(defrule same (a%d) => (assert (b%d)))\n", i, i' >same.qrl
run_nolt same -r -s same.qrl
expect_line "Total number of rules ......... 1 "
expect_line "Total number of relations ..... 40000"
run_nolt same-shown same.qrl
expect_line "Total number of Warnings ...... 59999"
expect_count 19999 "        Duplicate rule name, erasing old info."
expect_line "Warning (20000) in: same"

# 100,000 variables bound in 10,000 patterns and used in one action, one
# variable never used and one never bound.
{
  printf '(defrule many\n'
  seq 0 10 99990 | awk '{ printf "(a%d", $1 / 10; for (i = $1; i < $1 + 10; i++) printf " ?v%d", i; print ")" }'
  printf '(last ?lonely)\n=>\n(printout t '
  seq_words '?v' 100000
  printf '?unbound crlf))\n'
} >variables.qrl
run_nolt variables -r variables.qrl
expect_count 1 "        Variable <unbound> used before being bound!"
expect_count 1 "        Variable <lonely> bound, but not used."
expect_count 1 "ERROR   (10004) in: many"
expect_no_line "Variable <v[0-9]+>"
expect_line "  No          0    10001         1        0         0        0"

# 100,000 distinct words, numbers and strings in field 2 of one relation,
# declared as its allowed values and used in facts; one value of each kind
# is not allowed.
{
  printf '(defrelation r (field 2 (type WORD NUMBER STRING)\n(allowed-words '
  seq_words w 100000
  printf ')\n(allowed-numbers '
  seq_words '' 100000
  printf ')\n(allowed-strings '
  seq_words '"s' 100000 '"'
  printf ')))\n(deffacts f\n'
  gen 'for (i = 0; i < 100000; i++) printf "(r w%d) (r %d) (r \"s%d\")\n", i, i, i'
  printf '(r w100000) (r 100000) (r "s100000"))\n'
} >allowed.qrl
run_nolt allowed -r -x -c allowed.defs allowed.qrl
expect_line "  f                                            300003   allowed.qrl              "
expect_line "        Used a WORD <w100000> in field 2 of r that is not in the ALLOWED-WORDS list."
expect_line "        Used a NUMBER (100000) in relation r field 2 that is not in the ALLOWED_NUMBERS list."
expect_line "        Used a STRING (\"s100000\") in field 2 that is not in the ALLOWED_STRINGS list."
expect_count 1 "Warning (100006) in: f"
expect_count 2 "ERROR   (100006) in: f"

# The same values learned into the definition file (-l), and an
# or-constraint of 100,000 words.
{
  printf '(deffacts f\n'
  gen 'for (i = 0; i < 100000; i++) printf "(r w%d) (r %d) (r \"s%d\")\n", i, i, i'
  printf ')\n(defrule x (r '
  seq -f 'v%.0f' 0 99999 | paste -sd '|'
  printf ') => (assert (r w0)))\n'
} >learned.qrl
run_nolt learned -l -r -x -e -c learned.defs learned.qrl
expect_line "Total number of rules ......... 1 "
grep -qF '(defrelation r' learned.defs 2>/dev/null ||
  fail "the definition file does not declare relation r"
grep -qF '(allowed-words ?VARIABLE)' learned.defs 2>/dev/null ||
  fail "the definition file does not give field 2 as ?VARIABLE words"

# One rule with 40,000 patterns, 120,000 actions and 40,000 calls.
{
  printf '(defrule wide\n'
  seq -f '(a%.0f)' 0 39999
  printf '=>\n'
  gen 'for (i = 0; i < 40000; i++) printf "(assert (b%d)) (retract 1) (ext%d)\n", i, i % 3'
  printf ')\n'
} >wide.qrl
run_nolt wide -r -s wide.qrl
expect_line "  No          0    40000    120000    40000     40000    40000"
expect_line "Total number of relations ..... 80000"

finish
