# Writes a generated rule base or trace of about `lines` lines to standard
# output; `shape` picks the kind:
#   rules      rules named in ascending order, a few relations
#   facts      one deffacts holding every fact, with distinct values
#   relations  many declared relations and many variables per rule
#   trace      a dribble trace of as many events (with rules.qrl-style names)
#   trace-defs the small rule base that the trace's relations belong to
# Usage: awk -v shape=rules -v lines=100000 -f generate.awk > out.qrl
function rules(   i, n) {
  print "(defrelation order (field 2 (type WORD)) (field 3 (type NUMBER) (range 0 1000)))"
  print "(defrelation item (field 2 (type WORD)) (field 3 (type NUMBER)))"
  print "(defrelation shipped (max-number-of-fields 3))"
  n = int((lines - 3) / 8)
  for (i = 1; i <= n; i++) {
    printf "(defrule r%07d \"ship order %d\"\n", i, i
    printf "   (declare (salience %d))\n", i % 7
    print "   ?f <- (order ?id ?qty&:(> ?qty 0))"
    printf "   (item ?id ?have&~%d)\n", i % 100
    print "   =>"
    print "   (retract ?f)"
    printf "   (assert (shipped ?id =(- ?have ?qty)))\n"
    printf "   (printout t \"shipped \" ?id crlf))\n"
  }
}
function facts(   i) {
  print "(defrelation item (field 2 (type WORD)) (field 3 (type NUMBER)) (field 4 (type WORD) (allowed-words red green blue black white)) (field 5 (type STRING)))"
  print "(deffacts stock \"every item we hold\""
  for (i = 1; i <= lines - 3; i++) {
    printf "   (item id%d %d %s \"item number %d\")\n", i, i % 1000, color[i % 5], i
  }
  print ")"
}
function relations(   i, n, a, b, c) {
  n = int(lines / 12)
  for (i = 1; i <= n; i++) {
    # Names in a scattered order, as in a hand-made rule base.
    a = sprintf("ra%d", (i * 7919) % n); b = sprintf("rb%d", (i * 104729) % n)
    c = sprintf("rc%d", i)
    printf "(defrelation %s (field 2 (type WORD)) (field 3 (type NUMBER) (range 0 100)))\n", a
    printf "(defrelation %s (min-number-of-fields 3) (max-number-of-fields 4))\n", b
    printf "(defrule m%d\n", (i * 31) % n
    printf "   (%s ?x%d ?y%d&:(< ?y%d 50))\n", a, i, i, i
    printf "   (%s ?y%d ?w%d&~?x%d $?rest)\n", b, i, i, i
    printf "   (not (%s ?x%d))\n", c, i
    printf "   (test (> ?w%d 3))\n", i
    print "   =>"
    printf "   (bind ?s%d (+ ?w%d ?y%d))\n", i, i, i
    printf "   (if (> ?s%d 10) then (assert (%s ?x%d ?s%d)) else (retract 1))\n", i, c, i, i
    printf "   (assert (%s word%d %d)))\n", a, i, i % 100
    print ""
  }
}
function trace(   i, f, live) {
  print "QUARL> (run)"
  print "==> f-0     (initial-fact)"
  f = 0
  for (i = 1; i <= lines - 2; i += 5) {
    f++
    printf "==> f-%d     (order o%d %d)\n", f, f, f % 100
    printf "==> Activation 0      ship: f-%d,f-%d\n", f, f - 1
    printf "FIRE %d ship: f-%d,f-%d\n", (i + 4) / 5, f, f - 1
    printf "<== f-%d     (order o%d %d)\n", f, f, f % 100
    f++
    printf "==> f-%d     (shipped o%d %d)\n", f, f - 1, f % 100
  }
}
function trace_defs() {
  print "(defrelation order (field 2 (type WORD)) (field 3 (type NUMBER) (range 0 100)))"
  print "(defrelation shipped (field 2 (type WORD)) (field 3 (type NUMBER)))"
  print "(defrule ship ?o <- (order ?id ?n) => (retract ?o) (assert (shipped ?id ?n)))"
}
BEGIN {
  split("red green blue black white", names, " ")
  for (k = 1; k <= 5; k++) color[k - 1] = names[k]
  if (shape == "rules") rules()
  else if (shape == "facts") facts()
  else if (shape == "relations") relations()
  else if (shape == "trace") trace()
  else if (shape == "trace-defs") trace_defs()
  else { print "unknown shape " shape > "/dev/stderr"; exit 2 }
}
