#include "host/intake/map_suggestion.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "host/intake/date_form.h"

namespace quorvel::host {
namespace {

// How extracts commonly name the fields, in capitals without separators ("START_AGE" and
// "StartAge" both read STARTAGE). A column named as the field but for case and separators is
// matched without being listed.
struct Spellings {
  std::string_view field;
  std::vector<std::string_view> names;
};
const Spellings kSpellings[] = {
    {"SpellId",
     {"PROVSPNO", "SPELLID", "SPELL", "SPELLNO", "SPELLNUMBER", "HOSPITALPROVIDERSPELLNUMBER", "PROVIDERSPELLNUMBER",
      "HOSPPROVSPELLNO"}},
    {"Id",
     {"EPIORDER", "EPIORD", "EPISODEORDER", "EPISODENUMBER", "EPISODENO", "EPINO", "EPINUM", "DAY", "DAYNO", "CCDAY",
      "DAYOFCARE"}},
    {"Group", {"METHOD", "GROUPINGMETHOD", "ACTIVITY", "ACTIVITYTYPE"}},
    {"Age", {"STARTAGE", "AGEATSTART", "AGEONADMISSION", "AGEATADMISSION", "ADMIAGE", "AGEYEARS"}},
    {"SEX", {"GENDER", "PERSONGENDER", "PERSONSEX"}},
    {"PROCODET", {"PROCODE", "PROCODE3", "PROCODE5", "PROVIDERCODE", "PROVIDER", "ORGCODEPROVIDER"}},
    {"EpiDur", {"EPILOS", "EPIDURATION", "EPISODEDURATION", "EPISODELOS", "LOS"}},
    {"CLASSPAT", {"PATIENTCLASSIFICATION", "PATCLASS"}},
    {"ADMISORC", {"ADMISSIONSOURCE", "SOURCEOFADMISSION"}},
    {"ADMIMETH", {"ADMISSIONMETHOD", "METHODOFADMISSION"}},
    {"DISDEST", {"DISCHARGEDESTINATION", "DESTINATIONOFDISCHARGE"}},
    {"DISMETH", {"DISCHARGEMETHOD", "METHODOFDISCHARGE"}},
    {"MAINSPEF", {"MAINSPECIALTY", "MAINSPECIALTYCODE"}},
    {"TRETSPEF", {"TREATMENTSPECIALTY", "TREATMENTFUNCTIONCODE", "TREATMENTFUNCTION"}},
    {"NEOCARE", {"NEONATALLEVELOFCARE"}},
    {"CRITICALCAREDAYS", {"CCDAYS", "CRITICALCARE"}},
    {"REHABILITATIONDAYS", {"REHABDAYS", "REHABILITATION"}},
    {"SPCDAYS", {"PALLIATIVEDAYS", "SPECIALISTPALLIATIVECAREDAYS"}},
    {"FIRSTATT", {"ATTENDANCETYPE", "FIRSTATTENDANCE"}},
    {"CCDate", {"CAREDATE", "CRITICALCAREDATE", "DATEOFCARE", "CCDAYDATE"}},
    {"DISDATE", {"DISCHARGEDATE", "DISCHARGED", "DISCHARGE", "DATEOFDISCHARGE"}},
    {"CC_Start_Date", {"CCSTART", "CRITICALCARESTARTDATE", "CCSTARTDATETIME"}},
    {"CC_Discharge_Date", {"CCEND", "CCENDDATE", "CRITICALCAREDISCHARGEDATE"}},
    {"GestLen", {"GESTATION", "GESTATIONLENGTH", "GESTATIONALAGE"}},
    {"PerWt", {"WEIGHT", "BIRTHWEIGHT", "PERSONWEIGHT"}},
    {"Age_days", {"AGEINDAYS"}},
    {"AEPatGroup", {"PATIENTGROUP", "AEPATIENTGROUP"}},
    {"RenalMod", {"MODALITY", "DIALYSISMODALITY"}},
};

// The first letters of wide code columns' names ("DIAG_4_01", "OPERTN_02") and their list field.
struct Stem {
  std::string_view prefix;
  std::string_view field;
};
constexpr Stem kStems[] = {{"DIAG", "Diagnosis"}, {"ICD", "Diagnosis"}, {"OPER", "Procedure"}, {"OPCS", "Procedure"},
                           {"PROC", "Procedure"}, {"CCAC", "CCAC"},     {"INVEST", "Invest"},  {"TREAT", "Treat"}};

constexpr const char* kCheckForms[] = {"YYYYMMDD", "YYYY-MM-DD", "DD/MM/YYYY", "DD-MM-YYYY", "DD.MM.YYYY"};

std::string Normal(std::string_view name) {
  std::string normal;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) normal.push_back(static_cast<char>(std::toupper(c)));
  }
  return normal;
}

bool IsInput(const SchemaInfo& schema, std::string_view field, bool list) {
  for (const ModeFields& mode : schema.Modes()) {
    if (Contains(list ? mode.inputLists : mode.inputFields, field)) return true;
  }
  return false;
}

bool IsDate(const SchemaInfo& schema, std::string_view field) {
  for (const ModeFields& mode : schema.Modes()) {
    if (Contains(mode.inputDates, field)) return true;
  }
  return false;
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

std::string Line(std::string_view field, const std::string& value, const std::string& comment = {}) {
  std::string line = std::string(field) + " = " + value;
  if (!comment.empty()) line += std::string(line.size() < 30 ? 30 - line.size() : 1, ' ') + "# " + comment;
  return line + "\n";
}

}  // namespace

std::string MapSuggestion::Write(const std::vector<std::string>& header,
                                 const std::vector<std::vector<std::string>>& rows, const SchemaInfo& schema,
                                 const std::string& method, const std::string& name) {
  struct Suggested {
    std::string field;
    std::string value;  // the TOML value
    std::string comment;
    size_t column;  // the first column it comes from
  };
  std::vector<Suggested> fields;
  std::vector<char> used(header.size(), 0);
  std::vector<std::string> named;  // columns named as fields already
  auto taken = [&](std::string_view field) {
    return std::any_of(fields.begin(), fields.end(), [&](const Suggested& s) { return s.field == field; }) ||
           std::find(named.begin(), named.end(), field) != named.end();
  };
  const auto special = [](std::string_view field) { return field == "SpellId" || field == "Group"; };
  // Columns named as the fields: nothing to map.
  for (size_t i = 0; i < header.size(); ++i) {
    if (special(header[i]) || IsInput(schema, header[i], false)) {
      named.push_back(header[i]);
      used[i] = 1;
    }
  }
  // Wide code columns: two or more that differ only in a number at the end.
  for (size_t i = 0; i < header.size(); ++i) {
    if (used[i]) continue;
    const std::string& column = header[i];
    const size_t digits = column.find_last_not_of("0123456789") + 1;
    if (digits == 0 || digits == column.size()) continue;
    const std::string prefix = column.substr(0, digits);
    std::vector<size_t> wide;
    for (size_t j = 0; j < header.size(); ++j) {
      const std::string& other = header[j];
      if (!used[j] && other.size() > prefix.size() && other.starts_with(prefix) &&
          other.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
        wide.push_back(j);
      }
    }
    if (wide.size() < 2) continue;
    const std::string stem = Normal(prefix);
    for (const Stem& known : kStems) {
      if (!stem.starts_with(known.prefix) || !IsInput(schema, known.field, true) || taken(known.field)) continue;
      fields.push_back({std::string(known.field), Quoted(prefix + "*"),
                        header[wide.front()] + " to " + header[wide.back()] + ", in the order of their numbers", i});
      for (size_t j : wide) used[j] = 1;
      break;
    }
  }
  // One column each, by the usual spellings or the field's own name written otherwise.
  for (size_t i = 0; i < header.size(); ++i) {
    if (used[i]) continue;
    const std::string normal = Normal(header[i]);
    std::optional<std::string_view> match;
    for (const Spellings& spellings : kSpellings) {
      const bool known = std::find(spellings.names.begin(), spellings.names.end(), normal) != spellings.names.end();
      if (known && (special(spellings.field) || IsInput(schema, spellings.field, false))) match = spellings.field;
      if (match) break;
    }
    if (!match) {
      for (const ModeFields& mode : schema.Modes()) {
        for (const std::string& field : mode.inputFields) {
          if (!match && !Contains(mode.inputLists, field) && Normal(field) == normal) match = field;
        }
      }
    }
    if (!match || taken(*match)) continue;
    fields.push_back({std::string(*match), Quoted(header[i]), "", i});
    used[i] = 1;
  }

  // In the order of the header, as people read it against the extract.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const Suggested& a, const Suggested& b) { return a.column < b.column; });
  std::string text = "# A column map suggested for " + name +
                     " from its header row: check every line, then group with\n"
                     "#   quorvel group --map THIS_FILE --sort " +
                     name + "\n";
  const bool hasGroup = taken("Group");
  if (!method.empty()) {
    text += Line("group", Quoted(method));
  } else if (!hasGroup) {
    // The method whose input fields the columns name most.
    const ModeFields* best = nullptr;
    size_t bestCount = 0;
    for (const ModeFields& mode : schema.Modes()) {
      size_t count = 0;
      for (const Suggested& s : fields) count += s.field != "Id" && Contains(mode.inputFields, s.field);
      for (const std::string& field : named) count += field != "Id" && Contains(mode.inputFields, field);
      if (!best || count > bestCount) {
        best = &mode;
        bestCount = count;
      }
    }
    if (best) text += Line("group", Quoted(best->name), "guessed from the columns: check it");
  }
  if (!taken("SpellId")) text += "# No column looks like the spell's identifier: add SpellId = \"COLUMN\" below.\n";
  text += "\n[fields]\n";
  for (const Suggested& s : fields) text += Line(s.field, s.value, s.comment);

  // Date fields whose first values are in another form than the plug-in's.
  std::vector<std::pair<std::string, size_t>> sources;
  for (const Suggested& s : fields) sources.emplace_back(s.field, s.column);
  for (const std::string& field : named) {
    sources.emplace_back(field, static_cast<size_t>(std::find(header.begin(), header.end(), field) - header.begin()));
  }
  std::string dates;
  for (const auto& [field, column] : sources) {
    if (!IsDate(schema, field)) continue;
    std::vector<std::string_view> values;
    for (const auto& row : rows) {
      if (column < row.size() && !row[column].empty()) values.push_back(row[column]);
    }
    if (values.empty()) continue;
    std::string found;
    for (const char* formName : kCheckForms) {
      const DateForm form = *DateForm::Named(formName);
      char compact[8];
      if (std::all_of(values.begin(), values.end(), [&](std::string_view v) { return form.ToCompact(v, compact); })) {
        found = formName;
        break;
      }
    }
    if (found == "YYYYMMDD") continue;
    dates += found.empty() ? "# " + field + ": its first values are in no date form a map knows\n"
                           : Line(field, Quoted(found), "as its first values are written");
  }
  if (!dates.empty()) text += "\n[dates]\n" + dates;

  if (!named.empty()) {
    text += "\n# Named as fields already:";
    for (const std::string& field : named) text += " " + field;
    text += "\n";
  }
  std::string others;
  for (size_t i = 0; i < header.size(); ++i) {
    if (!used[i]) others += " " + header[i];
  }
  if (!others.empty()) text += "# Not mapped (kept in the output, not sent):" + others + "\n";
  return text;
}

}  // namespace quorvel::host
