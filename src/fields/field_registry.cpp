#include "fields/field_registry.h"

#include <absl/container/flat_hash_map.h>

#include <array>

#include "base/string_hash.h"

namespace quorvel {
namespace {

using field_registry_internal::kDefinitions;

using NameIndex = absl::flat_hash_map<std::string_view, FieldId, StringHash, StringEqual>;

NameIndex BuildIndex() {
  NameIndex index;
  index.reserve(kFieldCount);
  for (size_t i = 0; i < kFieldCount; ++i) index.emplace(kDefinitions[i].name, static_cast<FieldId>(i));
  return index;
}

// Every request member name is looked up here once: one probe. Built at library load.
const NameIndex kIndex = BuildIndex();

// The general input hints, in publishing order. A field listed twice would have both lists joined;
// none is.
struct General {
  std::string_view field;
  std::span<const FieldAttribute> attributes;
};
constexpr FieldAttribute kId[] = {{"persistOnCopy", "true"}};
constexpr FieldAttribute kProcodet[] = {{"default", "XXX"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kDiagnosis[] = {{"uppercase", "true"}, {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}};
constexpr FieldAttribute kProcedure[] = {{"uppercase", "true"}};
constexpr FieldAttribute kAge[] = {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "25"}};
constexpr FieldAttribute kSex[] = {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "1"}};
// A date field's hints end with its form, the only one the plug-in reads.
constexpr FieldAttribute kDisdate[] = {
    {"required", "true"}, {"default", "20210410"}, {"persistOnCopy", "true"}, {"date", "true"}, {"form", "YYYYMMDD"}};
constexpr FieldAttribute kSpecialty[] = {{"required", "true"}, {"default", "300"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kFirstatt[] = {{"required", "true"}, {"default", "1"}};
constexpr FieldAttribute kAccCcuf[] = {{"required", "true"}, {"default", "01"}};
constexpr FieldAttribute kDefaultOne[] = {{"default", "1"}};
constexpr FieldAttribute kCcDate[] = {{"default", "20210401"}, {"form", "YYYYMMDD"}};
constexpr FieldAttribute kPccCcuf[] = {{"required", "true"}, {"default", "04"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kPerWt[] = {{"required", "true"}, {"default", "3.000"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kGestLen[] = {{"required", "true"}, {"default", "40"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kAgeDays[] = {{"required", "true"}, {"default", "0"}, {"incrementOnCopy", "1"}};
constexpr FieldAttribute kNccCcuf[] = {{"required", "true"}, {"default", "13"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kCcDateOfDay[] = {
    {"required", "true"}, {"default", "20210401"}, {"incrementOnCopy", "1"}, {"date", "true"}, {"form", "YYYYMMDD"}};
constexpr FieldAttribute kAdmisorc[] = {{"required", "true"}, {"default", "19"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kAdmimeth[] = {{"required", "true"}, {"default", "11"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kDismeth[] = {{"required", "true"}, {"default", "1"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kDisdest[] = {{"required", "true"}, {"default", "19"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kClasspat[] = {{"required", "true"}, {"default", "1"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kNeocare[] = {{"default", "8"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kEpiDur[] = {{"required", "true"}, {"default", "0"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kDays[] = {{"default", "0"}};
constexpr FieldAttribute kVirus[] = {{"default", "UNK"}};
constexpr FieldAttribute kRequired[] = {{"required", "true"}};

constexpr General kGeneral[] = {
    {"Id", kId},
    {"PROCODET", kProcodet},
    {"Diagnosis", kDiagnosis},
    {"Procedure", kProcedure},
    {"Age", kAge},
    {"SEX", kSex},
    {"DISDATE", kDisdate},
    {"MAINSPEF", kSpecialty},
    {"TRETSPEF", kSpecialty},
    {"FIRSTATT", kFirstatt},
    {"ACC_CCUF", kAccCcuf},
    {"BCSD", kDefaultOne},
    {"ACSD", kDefaultOne},
    {"BRSD", kDefaultOne},
    {"ARSD", kDefaultOne},
    {"RSD", kDefaultOne},
    {"NSD", kDefaultOne},
    {"DSD", kDefaultOne},
    {"LSD", kDefaultOne},
    {"CCL2D", kDefaultOne},
    {"CCL3D", kDefaultOne},
    {"CC_Start_Date", kCcDate},
    {"CC_Discharge_Date", kCcDate},
    {"PCC_CCUF", kPccCcuf},
    {"PerWt", kPerWt},
    {"GestLen", kGestLen},
    {"Age_days", kAgeDays},
    {"NCC_CCUF", kNccCcuf},
    {"CCDate", kCcDateOfDay},
    {"ADMISORC", kAdmisorc},
    {"ADMIMETH", kAdmimeth},
    {"DISMETH", kDismeth},
    {"DISDEST", kDisdest},
    {"CLASSPAT", kClasspat},
    {"NEOCARE", kNeocare},
    {"EpiDur", kEpiDur},
    {"CRITICALCAREDAYS", kDays},
    {"REHABILITATIONDAYS", kDays},
    {"SPCDAYS", kDays},
    {"HBV", kVirus},
    {"HCV", kVirus},
    {"HIV", kVirus},
    {"RenalMod", kRequired},
    {"RenalSite", kRequired},
};

// A mode's own list for a field, which replaces the general one in that mode's schema.
struct ModeSpecific {
  std::string_view mode;
  std::string_view field;
  std::span<const FieldAttribute> attributes;
};
constexpr FieldAttribute kApcId[] = {{"required", "true"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kApcProcodet[] = {{"required", "true"}, {"default", "XXX"}, {"persistOnCopy", "true"}};
constexpr FieldAttribute kApcDiagnosis[] = {{"required", "true"},
                                            {"requiredLimit", "1"},
                                            {"uppercase", "true"},
                                            {"persistOnCopy", "true"},
                                            {"persistOnCopyLimit", "1"}};
constexpr FieldAttribute kUppercase[] = {{"uppercase", "true"}};

// What the episode "Id" is in a mode where it is more than a name: APC validates it against its
// list of episode orders.
struct EpisodeId {
  std::string_view mode;
  std::span<const FieldAttribute> attributes;
};
constexpr FieldAttribute kApcEpisodeId[] = {{"form", "the episode's order in the spell, 1 to 87"}};
constexpr EpisodeId kEpisodeIds[] = {{"APC", kApcEpisodeId}};

constexpr ModeSpecific kModeSpecific[] = {
    {"APC", "Id", kApcId},     {"APC", "PROCODET", kApcProcodet}, {"APC", "Diagnosis", kApcDiagnosis},
    {"NRD", "Age", kRequired}, {"EM", "Age", kRequired},          {"PCC", "Diagnosis", kUppercase},
};

}  // namespace

std::optional<FieldId> FieldRegistry::Find(std::string_view name) {
  auto it = kIndex.find(name);
  if (it == kIndex.end()) return std::nullopt;
  return it->second;
}

size_t FieldRegistry::TypedCount() {
  size_t typed = 0;
  for (const auto& definition : kDefinitions) typed += definition.type != kFieldUntyped;
  return typed;
}

std::span<const FieldAttribute> FieldRegistry::GeneralAttributes(std::string_view field) {
  for (const General& general : kGeneral) {
    if (general.field == field) return general.attributes;
  }
  return {};
}

std::span<const FieldAttribute> FieldRegistry::EpisodeIdAttributes(std::string_view mode) {
  for (const EpisodeId& id : kEpisodeIds) {
    if (id.mode == mode) return id.attributes;
  }
  return {};
}

std::span<const FieldAttribute> FieldRegistry::Attributes(std::string_view mode, std::string_view field) {
  for (const ModeSpecific& specific : kModeSpecific) {
    if (specific.mode == mode && specific.field == field) return specific.attributes;
  }
  return GeneralAttributes(field);
}

}  // namespace quorvel
