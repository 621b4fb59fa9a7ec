// Evaluation runs for every candidate of every record, so it must not allocate once the context
// fields exist. This program counts every global allocation to show it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "rules/rule_evaluation.h"
#include "support/field_set_text.h"
#include "support/test_database.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

// These replace the global new and delete as a pair; GCC cannot see that once it inlines a
// library deallocation and warns about a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace quorvel {
namespace {

TEST(RuleAllocationTest, EvaluationAllocatesNothingOnceContextFieldsExist) {
  testing::TestDatabase data;
  data.Related({"A1"}, {"S1", "S2"})
      .List("L", {{"X", 1}, {"Y", 2}, {"A", 1}, {"S1", 2}, {"S2", 3}})
      .Rule("ALL", RuleKind::DataItemInList, "Procedure", "L")
      .Rule("ALL", RuleKind::DataItemInList, "SEX", "L", 1, 99)
      .Rule("ALL", RuleKind::NestedDataItemInList, "Procedure", "L", 1, 99, 3)
      .Rule("ALL", RuleKind::True)
      .Rule("ALL", RuleKind::SumListValues, "Procedure", "L", 1, 99, 3)
      .Rule("ALL", RuleKind::SumDistinctValues, "Procedure", "L", 1, 99, 3)
      .Rule("ALL", RuleKind::RelDataItemInList, "Procedure", "L")
      .Rule("ALL", RuleKind::NextDataItemInList, "Procedure", "L")
      .Rule("ALL", RuleKind::AllDataItemInList, "Procedure", "L")
      .Rule("OLD", RuleKind::AllDataItemInList, "Procedure", "L")
      .Rule("OLD", RuleKind::AllDataItemInList, "Diagnosis", "L")
      .EmptyRule("OPEN")
      .Trigger("Core1", "OPCS", "P", "OLD", "AA01A", "OPEN")
      .Trigger("Core1", "OPCS", "P", "ALL", "AA02A", "OPEN");
  RuleContext context;
  ASSERT_TRUE(context.Bind(data.db));
  FieldSet fieldSet = testing::ParseFieldSet(
      "SEX=X;DGVP=Q;GateTriggerField=Procedure;GateTriggerPos=0;"
      "Procedure=[A,S1,S2,X,Y,X];ProcedureOld=[A,S1,S2,X,Y,X];Diagnosis=[Q];DiagnosisOld=[Q]");
  const TriggerEntry& entry = data.Entry("Core1", "OPCS", "P");

  for (bool dgvpMode : {false, true}) {
    const long before = allocations.load();
    EXPECT_TRUE(EvaluateRuleList(context, fieldSet, &data.Rules("ALL"), dgvpMode));
    const TriggerMatch match = FindOutcome(context, fieldSet, entry, dgvpMode);
    ASSERT_TRUE(match.Found());
    EXPECT_EQ("AA02A", match.outcome->hrg);
    EXPECT_EQ(0, allocations.load() - before) << "dgvpMode " << dgvpMode;
  }
}

}  // namespace
}  // namespace quorvel
