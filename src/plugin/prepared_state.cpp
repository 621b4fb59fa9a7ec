#include "plugin/prepared_state.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>
#include <vector>

#include "refdata/file_description.h"

namespace quorvel {
namespace {

// The integrity check tells a wrong key by the same rule and says it in the same words.
constexpr const char* kKeyProblem = FileDescription::kKeyProblem;

// Whether the folder read as noise: each of the table files was read and starts as noise, which a
// file deciphered with the key it was enciphered with never does.
bool ReadNoise(const std::array<FileLoadSummary, 6>& files) {
  for (size_t i = 0; i < FileDescription::kTableFiles; ++i) {
    if (!files[i].problem.empty() || files[i].bytes == 0 || !files[i].controlBytes) return false;
  }
  return true;
}

// What is wrong with the folder text itself, or "" when it names a folder ending with '/'.
std::string FolderProblem(const std::string& folder) {
  if (folder.empty()) return "the reference folder given is an empty text (give the folder, ending with '/')";
  std::string bare = folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(bare, error);
  if (status.type() == std::filesystem::file_type::not_found) return "reference folder " + folder + " does not exist";
  if (error) return "reference folder " + folder + " cannot be reached: " + error.message();
  if (status.type() != std::filesystem::file_type::directory) return bare + " is not a folder";
  if (folder.back() != '/') {
    return "reference folder " + folder + " does not end with '/': the file names are appended to it as given, as in " +
           folder + ReferenceDatabase::kFileNames[0];
  }
  return {};
}

// Why the load read too little: the folder, else the files that are missing and each file that
// could not be read.
std::string FilesProblem(const std::string& folder, const std::array<FileLoadSummary, 6>& files) {
  std::string why = FolderProblem(folder);
  if (!why.empty()) return why;
  std::string missing;
  for (const FileLoadSummary& file : files) {
    if (file.problem == "is missing") missing += (missing.empty() ? "" : ", ") + std::string(file.file);
  }
  if (!missing.empty()) why = folder + " lacks " + missing;
  for (const FileLoadSummary& file : files) {
    if (file.problem.empty() || file.problem == "is missing") continue;
    if (!why.empty()) why += "; ";
    why += folder + file.file + " " + file.problem;
  }
  return why;
}

// The modes that could not bind, grouped by what each lacked, in name order.
std::string ModesProblem(const std::vector<std::pair<std::string, std::string>>& failures) {
  std::vector<std::pair<std::string, std::string>> byCause;  // cause, modes
  for (const auto& failure : failures) {
    const std::string& cause = failure.second;
    auto same = std::find_if(byCause.begin(), byCause.end(), [&](const auto& entry) { return entry.first == cause; });
    if (same == byCause.end()) {
      byCause.emplace_back(cause, failure.first);
    } else {
      same->second += ", " + failure.first;
    }
  }
  std::string why;
  for (const auto& [cause, modes] : byCause) {
    if (!why.empty()) why += "; ";
    why += modes + " cannot be prepared: " + cause;
  }
  return why;
}

}  // namespace

PreparedState::Outcome PreparedState::Prepare(const char* folder, const std::string& key, std::string& why) {
  why.clear();
  if (!folder) {
    why = "no reference folder was given (the folder is a null pointer)";
    return Outcome::kNotLoaded;
  }
  bool loaded = false;
  try {
    loaded = referenceData.Load(folder, key);
  } catch (const LoadError& error) {
    // A file that could not be read is the cause even when a later table then failed for want of
    // it; and noise can happen to read as a row with a bad integer, when the key is the cause.
    const std::string files = FilesProblem(folder, referenceData.loadSummary);
    if (!files.empty()) {
      why = files;
      return Outcome::kNotLoaded;
    }
    why = ReadNoise(referenceData.loadSummary) ? kKeyProblem : error.what();
    return Outcome::kNotLoaded;
  }
  if (!loaded) {
    why = FilesProblem(folder, referenceData.loadSummary);
    return Outcome::kNotLoaded;
  }
  for (IModeProcessor* mode : std::initializer_list<IModeProcessor*>{
           &renalProcessor, &nacProcessor, &apcProcessor, &nccProcessor, &accProcessor, &emProcessor, &pccProcessor}) {
    modes.emplace(mode->GetName(), mode);
  }
  // Every mode is prepared, in name order, even after one has failed.
  std::vector<std::pair<std::string, std::string>> failures;
  for (auto& [name, mode] : modes) {
    referenceData.WatchMisses(true);
    if (mode->Prepare(referenceData)) {
      preparedModes.insert(name);
    } else {
      const std::string& missing = referenceData.LastMiss();
      failures.emplace_back(name, missing.empty() ? "a table it binds lacks an entry it needs" : missing);
    }
  }
  referenceData.WatchMisses(false);
  if (failures.empty()) return Outcome::kPrepared;
  why = ReadNoise(referenceData.loadSummary) ? kKeyProblem : ModesProblem(failures);
  return Outcome::kPartly;
}

bool PreparedState::Covers(const PreparedState& other) const {
  return std::includes(preparedModes.begin(), preparedModes.end(), other.preparedModes.begin(),
                       other.preparedModes.end());
}

}  // namespace quorvel
