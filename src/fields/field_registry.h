// Every field the system knows by name: the fields of the requests and replies, with their type (a
// single text or a list of texts) and the input hints the schema publishes for them, and the
// working fields the grouping steps pass between them. Each has a number, its field id, by which a
// field set keeps it, a rule reads it and the reply writes it; a name in the code is turned into its
// id when the code is compiled (FieldName), a name from the reference data or a request when it is
// read (FieldKey). Built at compile time; read-only; safe to use from any thread.
#ifndef QUORVEL_FIELDS_FIELD_REGISTRY_H_
#define QUORVEL_FIELDS_FIELD_REGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvel {

// The type of a field: what the reply writes it as, what the schema publishes and how rules and
// validators read it. A name without a type is never written.
enum FieldType : int32_t { kFieldUntyped = 0, kFieldSingle = 1, kFieldList = 2 };

enum class FieldId : uint8_t {};

namespace field_registry_internal {

struct Definition {
  std::string_view name;
  FieldType type;
};

// The 87 typed fields (the types of the reply and the schema), then the working fields without a
// type. The order is the ids' order and nothing else depends on it.
inline constexpr Definition kDefinitions[] = {
    {"UnbundledHRG", kFieldList},
    {"Procedure", kFieldList},
    {"ProcedureOld", kFieldList},
    {"CCAC", kFieldList},
    {"RenalBBV", kFieldList},
    {"Treat", kFieldList},
    {"Invest", kFieldList},
    {"ACCDays", kFieldList},
    {"Diagnosis", kFieldList},
    {"DiagnosisCC", kFieldList},
    {"EpiDurArray", kFieldList},
    {"SSC", kFieldList},
    {"SpellSSC", kFieldList},
    {"BP", kFieldList},
    {"HRG", kFieldSingle},
    {"ALT_HRG", kFieldSingle},
    {"GroupingMethodFlag", kFieldSingle},
    {"DGVP", kFieldSingle},
    {"Loopback1", kFieldSingle},
    {"Loopback2", kFieldSingle},
    {"Loopback3", kFieldSingle},
    {"Id", kFieldSingle},
    {"Age", kFieldSingle},
    {"SEX", kFieldSingle},
    {"RenalMod", kFieldSingle},
    {"RenalSite", kFieldSingle},
    {"RenalAccess", kFieldSingle},
    {"HBV", kFieldSingle},
    {"HCV", kFieldSingle},
    {"HIV", kFieldSingle},
    {"MAINSPEF", kFieldSingle},
    {"TRETSPEF", kFieldSingle},
    {"FIRSTATT", kFieldSingle},
    {"AEPatGroup", kFieldSingle},
    {"ACC_CCUF", kFieldSingle},
    {"BCSD", kFieldSingle},
    {"ACSD", kFieldSingle},
    {"BRSD", kFieldSingle},
    {"ARSD", kFieldSingle},
    {"RSD", kFieldSingle},
    {"NSD", kFieldSingle},
    {"DSD", kFieldSingle},
    {"LSD", kFieldSingle},
    {"CCL2D", kFieldSingle},
    {"CCL3D", kFieldSingle},
    {"CC_Start_Date", kFieldSingle},
    {"CC_Discharge_Date", kFieldSingle},
    {"Calc_CC_Days", kFieldSingle},
    {"Flag", kFieldSingle},
    {"PCC_CCUF", kFieldSingle},
    {"PerWt", kFieldSingle},
    {"PerWtBand", kFieldSingle},
    {"GestLen", kFieldSingle},
    {"Age_days", kFieldSingle},
    {"NCC_CCUF", kFieldSingle},
    {"CCDate", kFieldSingle},
    {"DISDATE", kFieldSingle},
    {"EpiCount", kFieldSingle},
    {"ADMISORC", kFieldSingle},
    {"ADMIMETH", kFieldSingle},
    {"CLASSPAT", kFieldSingle},
    {"CRITICALCAREDAYS", kFieldSingle},
    {"DISDEST", kFieldSingle},
    {"DISMETH", kFieldSingle},
    {"EpiDur", kFieldSingle},
    {"REHABILITATIONDAYS", kFieldSingle},
    {"NEOCARE", kFieldSingle},
    {"PBC", kFieldSingle},
    {"SPCDAYS", kFieldSingle},
    {"SpellReportFlag", kFieldSingle},
    {"PDiag", kFieldSingle},
    {"SDiag", kFieldSingle},
    {"AgeType", kFieldSingle},
    {"AdmiType", kFieldSingle},
    {"AdmiTypeNE", kFieldSingle},
    {"PSSCLASSPAT", kFieldSingle},
    {"PSSAge", kFieldSingle},
    {"PROCODET", kFieldSingle},
    {"ReportingEpiDur", kFieldSingle},
    {"Trimpoint", kFieldSingle},
    {"ExcessBeddays", kFieldSingle},
    {"SpellReportingEpiDur", kFieldSingle},
    {"SpellTrimpoint", kFieldSingle},
    {"SpellExcessBeddays", kFieldSingle},
    {"EpiDurV", kFieldSingle},
    {"EpiDurValue", kFieldSingle},
    {"SpellEpiDurValue", kFieldSingle},
    // Working fields: candidates and choices the steps leave for later steps, and the trigger
    // context the rules read. They have no type, so a reply never carries them.
    {"TraumaHRG", kFieldUntyped},
    {"BurnHRG", kFieldUntyped},
    {"ProcHRG", kFieldUntyped},
    {"ExceptHRG", kFieldUntyped},
    {"DiagHRG", kFieldUntyped},
    {"DomTraumaProcedure", kFieldUntyped},
    {"DomCC", kFieldUntyped},
    {"GateTriggerField", kFieldUntyped},
    {"GateTriggerPos", kFieldUntyped},
};

consteval FieldId IdOf(std::string_view name) {
  for (size_t i = 0; i < std::size(kDefinitions); ++i) {
    if (kDefinitions[i].name == name) return static_cast<FieldId>(i);
  }
  // Reached only at compile time, where it is an error: the name is not in the registry.
  throw "a field name the registry does not know";
}

}  // namespace field_registry_internal

inline constexpr size_t kFieldCount = std::size(field_registry_internal::kDefinitions);
static_assert(kFieldCount <= 256, "field ids are one byte");

// A field named in the code: the name is looked up when the code is compiled, so a misspelt name
// does not compile. Also made from an id found at run time.
class FieldName {
 public:
  consteval FieldName(const char* name) : id_(field_registry_internal::IdOf(name)) {}
  consteval FieldName(std::string_view name) : id_(field_registry_internal::IdOf(name)) {}
  constexpr FieldName(FieldId id) : id_(id) {}

  constexpr FieldId Id() const { return id_; }
  constexpr size_t Index() const { return static_cast<size_t>(id_); }
  constexpr std::string_view Name() const { return field_registry_internal::kDefinitions[Index()].name; }

 private:
  FieldId id_;
};

// A field named by data read at run time (a rule's data item, a request's extra item): its id when
// the registry knows the name, else only the name, which the caller keeps alive.
struct FieldKey {
  std::string_view name;
  std::optional<FieldId> id;

  bool Known() const { return id.has_value(); }
};

// One input hint of the schema: an attribute and its value.
struct FieldAttribute {
  std::string_view name;
  std::string_view value;
};

class FieldRegistry {
 public:
  // The id of name (exact, case-sensitive), or nullopt for a name the registry does not know.
  static std::optional<FieldId> Find(std::string_view name);
  static FieldKey Key(std::string_view name) { return FieldKey{name, Find(name)}; }

  static std::string_view Name(FieldId id) { return field_registry_internal::kDefinitions[Index(id)].name; }
  static FieldType Type(FieldId id) { return field_registry_internal::kDefinitions[Index(id)].type; }
  // The type of a name, kFieldUntyped for a name the registry does not know.
  static FieldType TypeOf(std::string_view name) {
    const std::optional<FieldId> id = Find(name);
    return id ? Type(*id) : kFieldUntyped;
  }
  static FieldType TypeOf(const FieldKey& key) { return key.id ? Type(*key.id) : kFieldUntyped; }
  // The number of typed fields (the names the reply and the schema know).
  static size_t TypedCount();

  // The input hints of field in mode's schema: the mode's own list for the field when it has one,
  // else the field's general list (the two are never merged); empty when the field has none.
  static std::span<const FieldAttribute> Attributes(std::string_view mode, std::string_view field);
  // The general list alone.
  static std::span<const FieldAttribute> GeneralAttributes(std::string_view field);
  // The hints the schema's episode "Id" of mode carries after "required" (its form, where the
  // mode gives it one); empty for most modes.
  static std::span<const FieldAttribute> EpisodeIdAttributes(std::string_view mode);

 private:
  static size_t Index(FieldId id) { return static_cast<size_t>(id); }
};

}  // namespace quorvel

#endif  // QUORVEL_FIELDS_FIELD_REGISTRY_H_
