#include "host/render/code_names.h"

#include "base/json.h"
#include "host/base/host_paths.h"
#include "host/base/json_value.h"

namespace quorvel::host {

void CodeNames::AddOptions(CLI::App& command) {
  command
      .add_option("--labels", files_,
                  "A CSV file of names for HRGs, diagnoses and procedures (code,description a row), shown beside "
                  "the codes; repeat for several (a later name for a code wins)")
      // One file per --labels, so that the inputs after it stay inputs.
      ->allow_extra_args(false);
}

void CodeNames::AddDescriptions(std::string_view answer, CodeLabels& labels) {
  json::Document document;
  document.Parse(answer.data(), answer.size());
  if (document.HasParseError() || !document.IsObject()) return;
  const rapidjson::Value* descriptions = JsonValue::Member(document, "Descriptions");
  if (!descriptions || !descriptions->IsArray()) return;
  for (const auto& description : descriptions->GetArray()) {
    const std::string_view code = JsonValue::Text(description, "Code");
    if (!code.empty()) labels.Add(code, JsonValue::Text(description, "Description"));
  }
}

std::string CodeNames::Load(const PluginSetup& setup) {
  AddDescriptions(setup.Plugin().Describe(""), labels_);
  std::string folder = setup.ReferenceFolder();
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  if (setup.DemoData() && HostPaths::IsFile(folder + kDemoLabels)) {
    if (std::string error = labels_.Load(folder + kDemoLabels); !error.empty()) return error;
  }
  for (const std::string& file : files_) {
    if (std::string error = labels_.Load(file); !error.empty()) return error;
  }
  return {};
}

}  // namespace quorvel::host
