// Cost of one rule-list evaluation and of one outcome search, the two calls every grouping step
// makes per candidate.
#include <benchmark/benchmark.h>

#include <string>

#include "rules/rule_evaluation.h"
#include "support/field_set_text.h"
#include "support/test_database.h"

namespace quorvel {
namespace {

using testing::TestDatabase;

// An episode with a realistic procedure list: a main code with its site and approach codes, then
// further procedures.
FieldSet Episode() {
  return testing::ParseFieldSet(
      "SEX=1;ADMIMETH=11;TRETSPEF=100;DGVP=X401;GateTriggerField=Procedure;GateTriggerPos=0;"
      "Procedure=[H011,Z281,Y751,H021,Z282,Y752,T411,X401];ProcedureOld=[H011,Z281,Y751,H021,Z282,Y752,T411,X401];"
      "Diagnosis=[K358,I10X,E119,Z864]");
}

void AddData(TestDatabase& data) {
  data.Related({"Y751", "Y752"}, {"Z281", "Z282"})
      .List("Sex", {{"1", 0}, {"2", 0}})
      .List("Method", {{"11", 0}, {"12", 0}, {"13", 0}})
      .List("Procs", {{"X401", 1}, {"T411", 1}, {"H021", 1}})
      .List("Nested", {{"H011", 1}, {"Z281", 2}, {"Y751", 3}})
      .List("Diags", {{"E119", 2}, {"I10X", 1}})
      .List("Sites", {{"Z281", 0}});
}

// Twenty rules that all hold, so the whole list is evaluated.
void AddTwentyRules(TestDatabase& data) {
  for (int i = 0; i < 4; ++i) {
    data.Rule("R20", RuleKind::DataItemInList, "SEX", "Sex")
        .Rule("R20", RuleKind::DataItemInList, "Procedure", "Procs", 2, 99)
        .Rule("R20", RuleKind::NestedDataItemInList, "Procedure", "Nested", 1, 99, 3)
        .Rule("R20", RuleKind::SumListValues, "Diagnosis", "Diags", 1, 99, 3)
        .Rule("R20", RuleKind::RelDataItemInList, "Procedure", "Sites");
  }
}

void BM_EvaluateRuleList20(benchmark::State& state) {
  TestDatabase data;
  AddData(data);
  AddTwentyRules(data);
  RuleContext context;
  context.Bind(data.db);
  FieldSet episode = Episode();
  const RuleList* rules = &data.Rules("R20");
  const bool dgvpMode = state.range(0) != 0;
  if (!EvaluateRuleList(context, episode, rules, dgvpMode)) state.SkipWithError("the rules must all hold");
  for (auto _ : state) benchmark::DoNotOptimize(EvaluateRuleList(context, episode, rules, dgvpMode));
  state.SetLabel(dgvpMode ? "dgvpMode" : "normal");
}
BENCHMARK(BM_EvaluateRuleList20)->Arg(0)->Arg(1);

// Fifty groups whose gates hold but whose outcome fails, except the last: the whole entry is
// searched, a hundred rule lists.
void BM_FindOutcome50(benchmark::State& state) {
  TestDatabase data;
  AddData(data);
  data.Rule("MALE", RuleKind::DataItemInList, "SEX", "Sex")
      .Rule("EMERGENCY", RuleKind::DataItemInList, "ADMIMETH", "Method")
      .Rule("NO", RuleKind::DataItemInList, "Diagnosis", "Sites")
      .Rule("YES", RuleKind::DataItemInList, "Procedure", "Procs", 2, 99);
  for (int i = 0; i < 50; ++i) {
    const std::string gate = i % 2 ? "MALE" : "EMERGENCY";
    data.Trigger("Core1", "OPCS", "H011", i == 49 ? "YES" : "NO", "FF" + std::to_string(i) + "A", gate);
  }
  RuleContext context;
  context.Bind(data.db);
  FieldSet episode = Episode();
  const TriggerEntry& entry = data.Entry("Core1", "OPCS", "H011");
  const TriggerMatch match = FindOutcome(context, episode, entry, false);
  if (entry.size() != 50 || !match || match.group != &entry.back()) state.SkipWithError("expected the 50th group");
  for (auto _ : state) benchmark::DoNotOptimize(FindOutcome(context, episode, entry, false));
}
BENCHMARK(BM_FindOutcome50);

}  // namespace
}  // namespace quorvel
