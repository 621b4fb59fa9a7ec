#include "modes/criticalcare/ncc_processor.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "modes/criticalcare/day_of_care.h"
#include "record/grouping_record.h"
#include "record/leading_integer.h"
#include "record/tracer.h"
#include "rules/rule_evaluation.h"

namespace quorvel {
namespace {

constexpr const char* kNotPrepared = "NCC Processor has not been initialised";

constexpr FieldName kInputEpisodeFields[] = {"PROCODET", "CCDate",  "DISDATE", "NCC_CCUF", "Age_days",
                                             "DISMETH",  "GestLen", "PerWt",   "CCAC"};
constexpr FieldName kOutputEpisodeFields[] = {"HRG"};
constexpr ModeBase::Definition kDefinition = {
    .name = "NCC",
    .description = "Neonatal Critical Care (NCC)",
    .maxEpisodes = 99,
    .hideSpellOutput = true,
    .published = {.inputEpisode = kInputEpisodeFields, .outputEpisode = kOutputEpisodeFields},
    .notPrepared = kNotPrepared};

constexpr std::string_view kLowWeightBand = "0001_2000";
constexpr std::string_view kWeightBand = "2001_9999";

// Up to three digits, optionally a point and up to three decimals; the empty text passes.
bool IsWellFormedWeight(std::string_view weight) {
  size_t point = weight.find('.');
  std::string_view whole = weight.substr(0, point);
  std::string_view decimals = point == std::string_view::npos ? std::string_view() : weight.substr(point + 1);
  auto digits = [](std::string_view part) {
    return part.size() <= 3 && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(whole) && digits(decimals);
}

// The weight band of a "PerWt" text: "0001_2000" up to 2 kg, "2001_9999" above 2 and below 10 kg;
// any other text (not up to three digits, a point and up to three decimals; not a number; 0 or
// less; 10 or more) is its own band, for validation to reject.
std::string_view WeightBand(std::string_view weight) {
  if (!IsWellFormedWeight(weight)) return weight;
  double kilograms = 0;
  auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), kilograms);
  if (error != std::errc() || end == weight.data()) return weight;  // "" and "."
  if (kilograms > 0 && kilograms <= 2.0) return kLowWeightBand;
  if (kilograms > 2.0 && kilograms < 10.0) return kWeightBand;
  return weight;
}

}  // namespace

NCCProcessor::NCCProcessor() : ModeBase(kDefinition) {}

bool NCCProcessor::Bind(const ReferenceDatabase& referenceData) {
  Bindings& b = bindings;
  // A rule whose validation list the data lacks is left out; the others still apply.
  EpisodeValidator& rules = b.validator.emplace(referenceData);
  rules.AddRule("DISMETH", "DISMETH", false);
  rules.AddRule("Age_days", "Age_days", false, "0");
  rules.AddRule("CCAC", "CCAC", true);
  rules.AddRule("NCC_CCUF", "NCC_CCUF", false);
  rules.AddRule("PerWtBand", "PerWtBand", false, "", "PerWt");
  rules.AddRule("GestLen", "GestLen", false, "0");

  if (!b.ruleContext.Bind(referenceData)) return false;
  b.nccHier = referenceData.FindList("NCCHier");
  if (!b.nccHier) return false;
  b.ncc1 = referenceData.FindTriggerTable("NCC1", "CCAC");
  return b.ncc1 != nullptr;
}

bool NCCProcessor::Process(GroupingRecord& record) const {
  // Without its tables the mode cannot group; answering success without an HRG would hide that.
  if (!IsPrepared()) return RefuseUnprepared(record);
  for (FieldSet& day : record.episodes) {
    StoreWeightBand(day);
    day.GetListField("CCAC");
    if (CheckDay(day)) {
      AppendDerivedCodes(day);
      GroupDay(day);
    }
    SetVerdict(day);
  }
  record.spell.SetValid(record.spell.errors.empty());
  return true;
}

void NCCProcessor::SetVerdict(FieldSet& day) {
  TraceStep step(day, "Day validity");
  if (day.errors.empty()) {
    day.SetValid(true);
  } else {
    day.SetField("HRG", "UZ01Z");
    day.SetField("GroupingMethodFlag", "U");
  }
}

void NCCProcessor::StoreWeightBand(FieldSet& day) {
  TraceStep step(day, "Weight band");
  // An absent weight leaves the band absent, which validation reports as a blank "PerWt". A band
  // the request already carries is kept.
  const Text* weight = day.FindField("PerWt");
  if (!weight || day.FindField("PerWtBand")) return;
  day.SetField("PerWtBand", WeightBand(*weight));
}

bool NCCProcessor::CheckDay(FieldSet& day) const {
  if (!bindings.validator) return false;
  TraceStep step(day, "Validation");
  bool datesValid = DayOfCare::CheckDate(day, "CCDate");
  datesValid = DayOfCare::CheckDate(day, "DISDATE") && datesValid;
  return bindings.validator->Validate(day) && datesValid;
}

void NCCProcessor::AppendDerivedCodes(FieldSet& day) {
  TraceStep step(day, "Derived codes");
  const Text& unitFunction = day.GetField("NCC_CCUF");
  int32_t ageDays = LeadingInteger::ReadClampedOrZero(day.GetField("Age_days"));
  int32_t gestation = LeadingInteger::ReadClampedOrZero(day.GetField("GestLen"));
  const Text& discharge = day.GetField("DISDATE");
  const Text& date = day.GetField("CCDate");
  const Text& method = day.GetField("DISMETH");
  FieldSet::List& codes = day.GetListField("CCAC");
  bool noCodes = codes.empty();

  // Born early, or very young and light.
  bool preterm = gestation < 34 || (gestation == 34 && ageDays < 8) || (gestation == 35 && ageDays < 3) ||
                 (ageDays < 3 && day.GetField("PerWtBand") == kLowWeightBand);
  bool intensive = (discharge == date && method == "4") ||
                   (unitFunction == "13" && std::find(codes.begin(), codes.end(), "03") != codes.end());
  if (Tracer* tracer = day.tracer) [[unlikely]] {
    if (noCodes) tracer->Note(day, "99 appended to CCAC: the day has no code");
    if (preterm) {
      tracer->Note(day,
                   "09 appended to CCAC: GestLen below 34, 34 with Age_days below 8, 35 with Age_days below 3, "
                   "or Age_days below 3 with PerWtBand 0001_2000");
    }
    if (intensive) {
      tracer->Note(day,
                   "01 appended to CCAC: a death (DISMETH 4) on the day of discharge, or NCC_CCUF 13 with "
                   "code 03");
    }
  }
  if (noCodes) codes.emplace_back("99");
  if (preterm) codes.emplace_back("09");
  if (intensive) codes.emplace_back("01");
}

void NCCProcessor::GroupDay(FieldSet& day) const {
  if (!IsPrepared()) return;
  TraceStep step(day, "Day HRG");
  constexpr TableName kTable{"NCC1", "CCAC"};
  const FieldSet::List& codes = day.GetListField("CCAC");
  if (codes.empty()) return;
  // Every ranked code can win, including those of rank 0.
  std::optional<size_t> dominant = DayOfCare::FindDominantCode(codes, *bindings.nccHier, -1);
  if (Tracer* tracer = day.tracer) [[unlikely]] {
    tracer->ConsiderAll(day, kTable, bindings.ncc1, &codes);
    tracer->RankedChoice(day, "dominant code", "the highest rank of 0 or more, the earliest on a tie", "NCCHier", codes,
                         *bindings.nccHier, dominant ? static_cast<int64_t>(*dominant) : -1);
  }
  if (!dominant) return;
  const Text& code = codes[*dominant];
  day.SetField("DomCC", code);
  day.SetField(kGateTriggerPos, std::to_string(*dominant));
  day.SetField(kGateTriggerField, "CCAC");
  TriggerMatch match = LookUp(bindings.ruleContext, day, bindings.ncc1, kTable, code, true);
  if (!match) return;
  day.SetField("HRG", match.outcome->hrg);
  const Text& label = match.outcome->label;
  int32_t position = static_cast<int32_t>(*dominant);
  if (label == "UZ11") {
    day.AddError("CCAC", code, position, kMsgUZ11, kSectionEpisode);
  } else if (label == "UZ21") {
    day.AddError("CCAC", code, position, kMsgUZ21, kSectionEpisode);
  }
}

}  // namespace quorvel
