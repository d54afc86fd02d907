// Fuzz target: the input bytes are a trace file. Each input is read twice:
// after a small rule base that declares the relations and rules the seed
// traces name (so traced facts meet the fact checks and traced rules the
// rule counts), with verbose output and every report; and after an empty
// rule file, where every asserted fact finds no declarations.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr char kRuleBase[] = R"(
(defrelation item (max-number-of-fields 3) (field 2 (type WORD))
   (field 3 (type NUMBER) (range 0 100)))
(defrelation order (field 2 (type WORD) (allowed-words apple pear plum))
   (field 3 (type NUMBER)))
(defrelation blocked (min-number-of-fields 2) (max-number-of-fields 2))
(defrelation shipped (field 2 (type WORD)) (field 3 (type NUMBER)))
(defrelation point (field 2 (type NUMBER)) (field 3 (type STRING))
   (field 4 (type NUMBER) (range -10 10)))
(deftemplate person (field name (type STRING)) (field age (type NUMBER))
   (multi-field tags))
(deffacts stock (item apple 2) (order pear 1) (blocked pear))
(defrule cancel (declare (salience 10)) ?o <- (order ?name ?) (blocked ?name)
   => (retract ?o))
(defrule ship ?o <- (order ?name ?qty) ?i <- (item ?name ?have)
   (test (>= ?have ?qty)) => (retract ?o ?i) (assert (shipped ?name ?qty)))
(defrule restock (item ?name 0) => (assert (order ?name 5)))
(defrule greet (person (name ?n) (age ?a)) => (printout t ?n ?a crlf))
)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string rule_path = scratch_path("r.qrl");
  static const std::string trace_path = scratch_path("t.trc");
  write_file(trace_path, data, size);

  write_file(rule_path, reinterpret_cast<const uint8_t*>(kRuleBase), sizeof kRuleBase - 1);
  FuzzSettings declared;
  declared.verbose = 1;
  run_fuzz_analysis(rule_path, trace_path, declared);

  write_file(rule_path, nullptr, 0);
  FuzzSettings undeclared;
  undeclared.add_rule_values = 1;
  run_fuzz_analysis(rule_path, trace_path, undeclared);
  return 0;
}
