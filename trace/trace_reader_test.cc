/*
 * Feeds small hand-written traces, and some long or random ones, through the trace reader and
 * compares what it stored and showed with expected values. Most tests call read_trace, which
 * writes the bytes to a file, reads it and returns the text shown; the counts are then read from
 * knowledge_base through the helpers below. A few tests call the number, token, line or event
 * functions directly. Tests of counts switch off verify_with_defrelations, because facts without
 * definitions would otherwise draw warnings. A test that reads several traces releases the
 * knowledge base between them, so that counts start afresh.
 */
#include "trace/trace_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "driver/output.h"
#include "nolt.h"
#include "store/records.h"
#include "trace/trace_test_support.h"

namespace {

using trace_test::TraceTest;

// The fields of a fact as "text@position" joined by blanks.
std::string fields_of(const fact_list* fact) {
  // The kind of a traced field holds its position in the fact. The relation name takes position 1,
  // so the fields start at 2: (order pear 1) gives "pear@2 1@3".
  std::string out;
  for (const field* f = fact->fields; f != nullptr; f = f->next) {
    if (!out.empty()) out += ' ';
    out += std::string(f->text) + "@" + std::to_string(f->kind);
  }
  return out;
}

// Each traced rule as "name fired/activated/deactivated", in list order.
std::string rule_counts() {
  std::string out;
  for (const a_rule* r = knowledge_base.trace_rules; r != nullptr; r = r->next)
    out += std::string(r->name) + " " + std::to_string(r->fired) + "/" +
           std::to_string(r->activated) + "/" + std::to_string(r->deactivated) + ";";
  return out;
}

// A relation's asserted/retracted/existing/max.
std::string relation_counts(const a_rel* r) {
  // A missing relation becomes a text, so a failed lookup shows up as a plain mismatch and not as
  // a null dereference.
  if (r == nullptr) return "none";
  return std::to_string(r->asserted) + "/" + std::to_string(r->retracted) + "/" +
         std::to_string(r->existing) + "/" + std::to_string(r->max_existing);
}

// The end column shows how far the position moves: past skipped blanks and a lone sign, past
// digits that no longer change the value, but not past a letter. The limit is the same on both
// sides, so "-99999999999" gives -2147483647 and not the smallest 32-bit integer.
TEST(TraceNumber, ReadsSignedDecimalsAndStopsAtTheLargestInt) {
  struct Case {
    const char* text;
    int32_t value;
    size_t end;
  } cases[] = {
      {"  42 x", 42, 4},
      {"-7)", -7, 2},
      {"+5", 5, 2},
      {"abc", 0, 0},
      {"", 0, 0},
      {"   ", 0, 3},
      {"-", 0, 1},
      {"12ab", 12, 2},
      {"2147483647", 2147483647, 10},
      {"2147483648", 2147483647, 10},
      {"99999999999999999999999 r", 2147483647, 23},
      {"-99999999999", -2147483647, 12},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    EXPECT_EQ(trace_number(c.text, &position), c.value) << c.text;
    EXPECT_EQ(position, c.end) << c.text;
  }
}

// An unquoted token stops at a blank or ")" but not at "(", while inside quotes both blanks and
// ")" are ordinary text. The quotes stay part of the token.
TEST(TraceToken, EndsAtBlankParenOrClosingQuote) {
  struct Case {
    const char* text;
    const char* token;
  } cases[] = {
      {"  apple 2)", "apple"},
      {"pear)", "pear"},
      {")", ""},
      {"", ""},
      {"\"a b\" c", "\"a b\""},
      {"\"a\\\"b\" c", "\"a\\\"b\""},       // an escaped quote stays inside
      {"\"C:\\\\\" rest)", "\"C:\\\\\""},    // an escaped backslash ends it
      {"\"open to the end", "\"open to the end"},
      {"\"ends in \\", "\"ends in \\"},       // a lone escape at the very end
      {"\"x)y\")", "\"x)y\""},
      {"a(b c", "a(b"},
  };
  for (const Case& c : cases) {
    size_t position = 0;
    std::string_view text(c.text);
    EXPECT_EQ(trace_token(text, &position), c.token) << c.text;
    // The unclosed string and the lone final escape are the cases where a scan could step beyond
    // the text; the position must stop at its end.
    EXPECT_LE(position, text.size());
  }
}

TEST_F(TraceTest, LinesLoseTheirLineEndsAndStopAtNul) {
  std::string bytes = "one\r\ntwo\rthree\n\nfour";
  // The explicit length of 6 keeps the bytes after the NUL, which a plain C string would lose.
  // They follow "four", which has no line feed yet, so the line read back is "fourfi" and "ve" is
  // dropped.
  bytes += std::string("fi\0ve\n", 6);
  bytes += std::string(10000, 'x') + "\n";
  // The last line has no line feed, so its carriage return is not part of a line end and stays in
  // the text, as does the one between "two" and "three".
  bytes += "last\r";
  std::FILE* file = std::fopen(write_file(bytes), "rb");
  std::string line;
  std::vector<std::string> lines;
  while (read_trace_line(file, &line)) lines.push_back(line);
  std::fclose(file);
  std::vector<std::string> expected = {"one", "two\rthree", "", "fourfi",
                                       std::string(10000, 'x'), "last\r"};
  EXPECT_EQ(lines, expected);
}

// The engine's own line formats, with prompts and program output between.
TEST_F(TraceTest, DribbleFileCountsEveryEvent) {
  // No relation is defined in this test, so with verification on each asserted fact would add a
  // warning to the shown text.
  settings.verify_with_defrelations = 0;
  std::string shown = read_trace(
      "QUARL> (run)\n"
      "TRUE\n"
      "QUARL> (reset)\n"
      "<== f-0     (initial-fact)\n"
      "==> f-0     (initial-fact)\n"
      "==> f-1     (item apple 2)\n"
      "==> f-2     (order apple 2)\n"
      "==> Activation 0      ship: f-2,f-1\n"
      "==> f-3     (order pear 1)\n"
      "==> Activation 0      ship: f-3,f-1\n"
      "==> Activation 10     cancel: f-3\n"
      "QUARL> (run)\n"
      "FIRE    1 cancel: f-3\n"
      "<== f-3     (order pear 1)\n"
      "<== Activation 0      ship: f-3,f-1\n"
      "cancelled pear\n"
      "FIRE    2 ship: f-2,f-1\n"
      "<== f-2     (order apple 2)\n"
      "QUARL> (dribble-off)\n");
  EXPECT_EQ(shown, "\n");
  // The order is that of first activation. ship is activated for f-2 and f-3, fires once and loses
  // the f-3 activation; cancel is activated and fires once.
  EXPECT_EQ(rule_counts(), "ship 1/2/1;cancel 1/1/0;");
  // The retraction of f-0 comes before any fact is stored, so it finds nothing and is not counted:
  // one assertion, no retraction.
  EXPECT_EQ(relation_counts(relation("initial-fact")), "1/0/1/1");
  EXPECT_EQ(relation_counts(relation("item")), "1/0/1/1");
  EXPECT_EQ(relation_counts(relation("order")), "2/2/0/2");
  // Facts are listed newest first and stay listed after their retraction, so the head is f-3
  // although nothing of this relation exists any more.
  EXPECT_EQ(fields_of(relation("order")->facts), "pear@2 1@3");
  // field_count includes the relation name, so a fact with a name alone counts 1 and has an empty
  // field list.
  EXPECT_EQ(relation("initial-fact")->facts->field_count, 1);
  EXPECT_EQ(relation("initial-fact")->facts->fields, nullptr);
  // After the read the line number is back at 0, while the construct name set from the header
  // remains.
  EXPECT_EQ(run.line_number, 0);
  EXPECT_STREQ(run.current_construct_name, "Dribble file");
  EXPECT_EQ(find_a_rule("ship"), knowledge_base.trace_rules);
  // Names must match in full; a prefix of a traced name finds nothing.
  EXPECT_EQ(find_a_rule("shi"), nullptr);
  EXPECT_EQ(enter_a_rel(knowledge_base.trace_relations, "item"), relation("item"));
  EXPECT_EQ(find_a_rel(knowledge_base.trace_relations, "none"), nullptr);
}

// Only "AS" needs its second letter here: "A ", "A  " and "AX" all count as activations, which
// gives r1 its two. The unknown marker X, the empty line and the bare "A" add no rule and show
// nothing.
TEST_F(TraceTest, CompactFileReadsOneOrTwoLetterMarkers) {
  settings.verify_with_defrelations = 0;
  std::string shown = read_trace(
      "NOLT> written by hand\n"
      "AS 0 (initial-fact)\n"
      "AS 1 (point 1 \"a b\" -2)\n"
      "A  0 r1: f-1\n"
      "A 0 r2: f-1\n"
      "AX 5 r1: f-1\n"
      "D  0 r2: f-1\n"
      "F  1 r1: f-1\n"
      "R  1\n"
      "X  anything\n"
      "\n"
      "A\n");
  EXPECT_EQ(shown, "\n");
  EXPECT_EQ(rule_counts(), "r1 1/2/0;r2 0/1/1;");
  const fact_list* point = relation("point")->facts;
  EXPECT_EQ(point->number, 1);
  EXPECT_EQ(point->field_count, 4);
  // The quoted string is one field in spite of its blank, so the three values take positions 2 to
  // 4 and field_count is 4.
  EXPECT_EQ(fields_of(point), "1@2 \"a b\"@3 -2@4");
  EXPECT_EQ(relation_counts(relation("point")), "1/1/0/1");
  EXPECT_STREQ(run.current_construct_name, "Trace file");
}

TEST_F(TraceTest, NotATraceFileIsOneError) {
  struct Case {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"", "\n\nERROR   (    0) in: Trace file\n       NOLT Trace file was not found \n"},
      {"QUARL\n==> f-1 (a)\n",
       "\n\nERROR   (    1) in: Trace file\n       NOLT Trace file was not found \n"},
      {" NOLT>\n", "\n\nERROR   (    1) in: Trace file\n       NOLT Trace file was not found \n"},
      {std::string("\0\x01\xff\x80NOLT>\n", 10),
       "\n\nERROR   (    1) in: Trace file\n       NOLT Trace file was not found \n"},
  };
  for (const Case& c : cases) {
    // Clearing the remembered banner file makes each case print its banner again, so the cases do
    // not depend on their order.
    release_knowledge_base();
    clear_banner_file();
    run.current_file_name = "rules.qrl";
    std::string shown = read_trace(c.bytes);
    // The first message of the run names the last rule file in its banner.
    std::string banner =
        "\n\n========================  PROCESSING FILE  =======================\n\n"
        "FILENAME: rules.qrl\n";
    // Each table text starts with the line feed that every read shows first. The banner comes
    // after that line feed and before the message, hence the substr(1) and the splice.
    EXPECT_EQ(shown, "\n" + banner + c.shown.substr(1)) << c.bytes;
    EXPECT_TRUE(knowledge_base.trace_relations.empty());
  }
}

// An event on the header line is not counted, so a is never entered, while the next line is read
// as usual.
TEST_F(TraceTest, HeaderLineRestIsIgnored) {
  settings.verify_with_defrelations = 0;
  read_trace("QUARL> ==> f-5 (a)\n==> f-1 (b)\n");
  EXPECT_EQ(relation("a"), nullptr);
  EXPECT_NE(relation("b"), nullptr);
}

TEST_F(TraceTest, FirstFactAndFirstFiringChecks) {
  settings.verify_with_defrelations = 0;
  const std::string fact_warning =
      "\nWarning (    2) in: Dribble file\n       Incomplete trace file!\n        "
      "The first asserted relation in the trace file is\n        not fact 0. Trace file "
      "analysis may be incomplete";
  const std::string fire_warning =
      "\nWarning (    4) in: Dribble file\n       Incomplete trace file!\n         The first "
      "rule firing in the trace file is not\n         FIRE 1. Trace file analysis may be "
      "incomplete";
  struct Case {
    const char* trace;
    std::string shown;
  } cases[] = {
      {"QUARL>\n==> f-1 (a)\n==> f-2 (a)\nFIRE 1 r:\nFIRE 2 r:\n", "\n"},
      {"QUARL>\n==> f-0 (a)\n==> f-7 (a)\n", "\n"},
      {"QUARL>\n==> f-2 (a)\n==> f-0 (a)\n==> f-3 (a)\n", "\n" + fact_warning},
      {"QUARL>\n==> f-0 (a)\n\nFIRE    3 r: f-0\nFIRE    4 r: f-0\n", "\n" + fire_warning},
      {"QUARL>\n<== f-9\n==> f-0 (a)\nFIRE 1 r:\nFIRE 9 r:\n", "\n"},
  };
  for (const Case& c : cases) {
    release_knowledge_base();
    clear_banner_file();
    run.current_file_name = nullptr;  // the banner's file: none, as after clearing
    std::string shown = read_trace(c.trace);
    EXPECT_EQ(shown, c.shown) << c.trace;
  }
  // Under -s the warnings and their continuation lines vanish together.
  settings.style_warnings = 0;
  release_knowledge_base();
  run.warning_count = 0;
  EXPECT_EQ(read_trace("QUARL>\n==> f-2 (a)\nFIRE 5 r:\n"), "\n");
  // Hidden warnings are still counted: one for the first fact f-2 and one for the first firing 5.
  EXPECT_EQ(run.warning_count, 2);
}

TEST_F(TraceTest, EachReadMakesBothChecksAgain) {
  settings.verify_with_defrelations = 0;
  settings.style_warnings = 1;
  read_trace("QUARL>\n==> f-4 (a)\n");
  // The warning count runs on across reads, so one warning from each read must give 1 here and 2
  // at the end.
  int32_t after_first = run.warning_count;
  release_knowledge_base();
  read_trace("QUARL>\n==> f-4 (a)\n");
  EXPECT_EQ(after_first, 1);
  EXPECT_EQ(run.warning_count, 2);
}

// Only activations enter rules. "FIRE 3 two words" is cut to "two", which matches no traced rule
// and is dropped, so "two words" keeps 0 firings; the deactivation of unknown likewise adds
// nothing. r1 is credited with or without its colon, giving 2 firings and 2 deactivations.
TEST_F(TraceTest, RuleNamesOfFiringsAndDeactivationsEndAtColonOrBlank) {
  settings.verify_with_defrelations = 0;
  read_trace(
      "QUARL>\n"
      "==> Activation 0      r1: f-1\n"
      "==> Activation 0      two words: f-1\n"
      "==> Activation 0      noColon f-1\n"
      "FIRE    1 r1: f-1\n"
      "<== Activation 0      r1: f-1\n"
      "<== Activation 0      r1\n"
      "FIRE    2 r1\n"
      "FIRE    3 two words: f-1\n"
      "<== Activation 0      unknown: f-1\n");
  // An activation's name runs to its ":" (or the line's end), blanks and all.
  EXPECT_EQ(rule_counts(), "r1 2/1/2;two words 0/1/0;noColon f-1 0/1/0;");
}

TEST_F(TraceTest, PrefixesAtTheLineStartAndInsideALine) {
  settings.verify_with_defrelations = 0;
  read_trace(
      "QUARL>\n"
      "==> Activation 0      WORKS: f-1\n"
      "FIREWORKS and more\n"                       // a firing of WORKS, number 0
      "QUARL> ==> f-1 (ignored)\n"                 // a prompt line, whatever follows
      "cancelled pear==> f-1     (seen 1)\n"       // engine output before an event
      "x ==> f-3 (first) <== f-3\n"                // only the first event of a line
      "xx FIREWORKS\n"                             // inside a line FIRE needs its blank
      "== <= F ==> Activation\n"                   // a bare activation prefix inside: no event
      "done <== Activation 0      WORKS: f-1\n"
      "junk ==> Activation 0      late: f-1\n"
      "=F<\n");
  EXPECT_EQ(relation("ignored"), nullptr);
  EXPECT_EQ(fields_of(relation("seen")->facts), "1@2");
  // The retraction of f-3 later on the same line is not seen, so the fact still exists.
  EXPECT_EQ(relation_counts(relation("first")), "1/0/1/1");
  EXPECT_EQ(rule_counts(), "WORKS 1/1/1;late 0/1/0;");
}

// After a reset the engine numbers facts from 0 again: a retraction goes to
// the newest fact of that number still alive, and only when none is left
// does the first one in a pre-order walk of the tree take it.
TEST_F(TraceTest, RetractionGoesToTheNewestLiveFactOfItsNumber) {
  settings.verify_with_defrelations = 0;
  read_trace(
      "QUARL>\n"
      "==> f-1     (m x)\n"   // m is the root
      "==> f-1     (b x)\n"   // b hangs left of m
      "==> f-1     (z x)\n"   // z hangs right of m
      "<== f-1     (z x)\n"
      "==> f-1     (z y)\n"
      "<== f-1\n"             // the newest live f-1: z y
      "<== f-1\n"             // then b
      "<== f-1\n"             // then m
      "<== f-1\n"             // none alive: the walk meets m first
      "<== f-2\n");           // no fact 2: nothing
  // The maximum is 1 although z had two facts, because the first was retracted before the second
  // was asserted.
  EXPECT_EQ(relation_counts(relation("z")), "2/2/0/1");
  EXPECT_EQ(relation_counts(relation("b")), "1/1/0/1");
  // The fallback retraction is counted against a fact already retracted, so existing drops below
  // zero: 1 - 2 = -1.
  EXPECT_EQ(relation_counts(relation("m")), "1/2/-1/1");
}

TEST_F(TraceTest, RetractingOneFactTwiceCountsTwice) {
  settings.verify_with_defrelations = 0;
  read_trace("QUARL>\n==> f-1 (a)\n==> f-2 (a)\n<== f-2\n<== f-2\n==> f-3 (a)\n");
  // existing goes 1, 2, then 1 and 0 for the two retractions, and 1 with f-3; the maximum stays 2.
  EXPECT_EQ(relation_counts(relation("a")), "3/2/1/2");
}

// The fallback of the index must pick exactly what the plain walk picks,
// whatever the shape of the tree.
TEST_F(TraceTest, FallbackMatchesThePreOrderWalk) {
  settings.verify_with_defrelations = 0;
  // The seed is fixed and mt19937's sequence is set by the C++ standard, so each run sees the same
  // trace. Repeated names are harmless.
  std::mt19937 random(7);
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back("r" + std::to_string(random() % 1000));
  // The handlers work on per-file state, which must be started first when no file is read.
  begin_trace_reading();
  for (int round = 0; round < 400; ++round) {
    const std::string& name = names[random() % names.size()];
    int number = static_cast<int>(random() % 25);
    trace_assert(std::to_string(number) + " (" + name + " v)");
    if (random() % 3 == 0) continue;
    int target = static_cast<int>(random() % 25);
    // Which relation the walk would credit, once no fact of target is alive.
    std::vector<int32_t> before;
    // A retraction enters no relation, so the second in_order pass visits the same relations in
    // the same order and the index i pairs old and new counts.
    knowledge_base.trace_relations.in_order(
        [&before](a_rel* r) { before.push_back(r->retracted); });
    trace_retract(std::to_string(target));
    std::vector<a_rel*> changed;
    size_t i = 0;
    knowledge_base.trace_relations.in_order([&](a_rel* r) {
      if (r->retracted != before[i++]) changed.push_back(r);
    });
    traced_fact walk = find_traced_fact(knowledge_base.trace_relations, target);
    // Facts are kept after retraction, so a number once asserted is always found by the walk, and
    // exactly one relation must change. For a number never asserted, none may.
    EXPECT_EQ(changed.size(), walk.fact == nullptr ? 0u : 1u);
  }
  // Drain every number until nothing is alive, then compare with the walk.
  for (int number = 0; number < 25; ++number) {
    // At most 400 facts were asserted in all, so 400 retractions per number leave none alive and
    // the next one must take the fallback.
    for (int k = 0; k < 400; ++k) trace_retract(std::to_string(number));
    traced_fact walk = find_traced_fact(knowledge_base.trace_relations, number);
    if (walk.fact == nullptr) continue;
    int32_t before = walk.relation->retracted;
    trace_retract(std::to_string(number));
    EXPECT_EQ(walk.relation->retracted, before + 1) << number;
  }
  end_trace_reading();
}

// Names arriving in order make the tree a chain; a retraction of a number
// that every relation holds must still not walk it.
TEST_F(TraceTest, LongTraceOnAChainStaysLinear) {
  // The names are padded to six digits so that their text order equals their numeric order, which
  // is what makes the tree a chain. Walking it for each retraction would take billions of steps,
  // so the cost shows in the running time.
  settings.verify_with_defrelations = 0;
  const int kRelations = 100000;
  std::string trace = "NOLT>\n";
  char line[64];
  for (int i = 0; i < kRelations; ++i) {
    std::snprintf(line, sizeof line, "AS 7 (r%06d x)\n", i);
    trace += line;
  }
  for (int i = 0; i < 2 * kRelations; ++i) trace += "R  7\n";
  read_trace(trace);
  // The live facts go newest first; then the walk's first, the root r000000.
  EXPECT_EQ(relation_counts(relation("r000000")), "1/100001/-100000/1");
  EXPECT_EQ(relation_counts(relation("r099999")), "1/1/0/1");
}

TEST_F(TraceTest, ManyRulesAreFoundWithoutScanningTheList) {
  settings.verify_with_defrelations = 0;
  // Scanning the list for each firing would visit about 25,000 rules on average, over a billion
  // steps in total.
  std::string trace = "NOLT>\n";
  for (int i = 0; i < 50000; ++i) trace += "A  0 rule" + std::to_string(i) + ": f-1\n";
  for (int i = 0; i < 50000; ++i) trace += "F  1 rule" + std::to_string(i) + ": f-1\n";
  read_trace(trace);
  int count = 0;
  for (const a_rule* r = knowledge_base.trace_rules; r != nullptr; r = r->next) {
    EXPECT_EQ(r->fired, 1);
    ++count;
  }
  EXPECT_EQ(count, 50000);
  // New rules go to the end of the list, so the first one activated stays at its head.
  EXPECT_STREQ(knowledge_base.trace_rules->name, "rule0");
}

// A relation name of 45 letters is cut to 40 in the message. The retraction of f-9 is announced
// although no such fact was asserted.
TEST_F(TraceTest, VerboseLinesNameEveryEvent) {
  settings.verify_with_defrelations = 0;
  settings.verbose = 1;
  std::string long_name(45, 'n');
  std::string shown = read_trace("QUARL>\n==> f-0 (" + long_name +
                                 " 1)\n==> Activation 5 r: f-0\n<== Activation 5 r: f-0\n"
                                 "FIRE 1 r: f-0\n<== f-0\n<== f-9\n");
  EXPECT_EQ(shown,
            "\n\n\nProcessing activated fact f-0 <" + std::string(40, 'n') +
                ">\n\nProcessing activated rule <r>\n\nProcessing deactivated rule <r>"
                "\n\nProcessing rule firing <r>\n\nProcessing retracted fact f-0"
                "\n\nProcessing retracted fact f-9");
}

TEST_F(TraceTest, WithoutDefinitionsEveryFactIsAWarning) {
  std::string shown = read_trace("QUARL>\n==> f-0 (initial-fact)\n==> f-1 (a 1)\n");
  std::string warning =
      " in: Dribble file\n       Relations have not been defined.\n   "
      "      Relations in the trace file can't be verified.";
  // Every fact gets its own warning, even initial-fact, but the banner appears only before the
  // first.
  EXPECT_EQ(shown,
            "\n\n\n========================  PROCESSING FILE  =======================\n\n"
            "FILENAME: rules.qrl\n"
            "\nWarning (    2)" + warning + "\nWarning (    3)" + warning);
  settings.verify_with_defrelations = 0;
  release_knowledge_base();
  EXPECT_EQ(read_trace("QUARL>\n==> f-1 (a 1)\n"), "\n");
}

// Malformed and binary lines end their scans at the line's end.
TEST_F(TraceTest, BrokenAndBinaryLinesAreSafe) {
  settings.verify_with_defrelations = 0;
  read_trace(
      "QUARL>\n"
      "==> f-\n"
      "==> f-3 no paren at all\n"
      "==> f-4 (q \"never closed\n"
      "==> f-5 (q \"ends in escape\\\n"
      "==> Activation\n"
      "==> Activation 0 no colon\n"
      "<== Activation\n"
      "FIRE\n"
      "<== f-\n"
      "==> f-6 ( spaced   out  )\n");
  // "==> f-" has no digits and no name, so it becomes fact 0 of the relation with the empty name;
  // the f-3 line without a parenthesis joins it there.
  EXPECT_EQ(relation_counts(relation("")), "2/1/1/2");  // "<== f-" retracts f-0
  EXPECT_EQ(fields_of(relation("q")->facts), "\"ends in escape\\@2");
  EXPECT_EQ(fields_of(relation("spaced")->facts), "out@2");

  // This part compares no results: it passes when both readers get through the random bytes, which
  // may include NULs and line feeds.
  std::mt19937 random(11);
  for (const char* header : {"QUARL>\n", "NOLT>\n"}) {
    std::string bytes = header;
    const char* starts[] = {"==> f-", "<== f-", "==> Activation", "<== Activation", "FIRE",
                            "AS", "A ", "R ", "D ", "F ", "x ==> f-", ""};
    for (int i = 0; i < 3000; ++i) {
      // The 12 must equal the number of entries in starts.
      bytes += starts[random() % 12];
      int length = static_cast<int>(random() % 300);
      for (int k = 0; k < length; ++k) bytes += static_cast<char>(random() % 256);
      bytes += '\n';
    }
    release_knowledge_base();
    read_trace(bytes);
  }
}

// The message goes out and the terminal hook runs before the process ends.
TEST_F(TraceTest, AnUnopenableFileEndsTheProgram) {
  // The block runs in a child process whose stderr is matched, so output must leave the fixture's
  // capture sink first. The anchored pattern fixes the order: message, then hook, and nothing
  // else. The dot in "Can.t" matches the apostrophe.
  EXPECT_EXIT(
      {
        nolt_test::use_stderr_output();
        set_fatal_hook([] { std::fputs(" -- terminal restored", stderr); });
        read_trace_file("/nonexistent/dir/none.trace");
      },
      ::testing::ExitedWithCode(1), "^Can.t open trace file \n -- terminal restored$");
}

}  // namespace
