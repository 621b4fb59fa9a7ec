#include "host/refdata/refdata_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "base/default_key.h"
#include "host/base/atomic_file.h"
#include "host/base/exit_status.h"
#include "host/base/interrupt_watch.h"
#include "host/base/printable_text.h"
#include "host/refdata/check_page.h"
#include "host/refdata/refdata_check.h"
#include "host/refdata/reference_manifest.h"
#include "refdata/encrypted_csv_writer.h"
#include "refdata/file_description.h"
#include "refdata/plaintext_files.h"
#include "refdata/reference_database.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyVariable = "QUORVEL_REFDATA_KEY";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

bool MakeFolder(const char* command, const fs::path& folder, std::ostream& err) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder)) {
    err << "quorvel refdata " << command << ": cannot create the folder " << folder.string() << ": "
        << (error ? error.message() : "a file of that name is in the way") << "\n";
    return false;
  }
  return true;
}

// The line that says what pins the folder.
std::string Pinning(const PinCheck& pins) {
  std::string manifest = std::string(ReferenceManifest::kFileName) +
                         (pins.release.empty() ? "" : " of release \"" + PrintableText::Of(pins.release) + "\"");
  const std::string verdict = pins.problems.empty() ? "matches" : "does not match";
  if (pins.manifest && pins.expected) return "pinned by its " + manifest + " and --expect-digest: " + verdict;
  if (pins.manifest) return "pinned by its " + manifest + ": " + verdict;
  if (pins.expected) return "pinned by --expect-digest: " + verdict;
  return std::string("unpinned: no ") + ReferenceManifest::kFileName +
         " and no --expect-digest, so a changed file that still reads as a table goes unnoticed ('quorvel refdata "
         "encrypt' writes a manifest, and --expect-digest pins a folder without one)";
}

}  // namespace

RefdataTool::RefdataTool(std::string key, std::ostream& out, std::ostream& err)
    : key_(key.empty() ? std::string(kDefaultReferenceKey) : std::move(key)), out_(out), err_(err) {}

std::string RefdataTool::ChooseKey(const std::string& option) {
  if (!option.empty()) return option;
  const char* variable = std::getenv(kKeyVariable);
  if (variable && *variable) return variable;
  return kDefaultReferenceKey;
}

int RefdataTool::Encrypt(const std::string& source, const std::string& target, bool normalise,
                         const std::string& release) const {
  // Every file is read before anything is written: a folder is enciphered whole or not at all.
  std::string plaintexts[ReferenceFiles::kCount];
  bool clean = true;
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    const fs::path path = fs::path(source) / ReferenceFiles::kPlainNames[i];
    std::optional<std::string> data = ReadFile(path);
    if (!data || fs::is_directory(path)) {
      err_ << "quorvel refdata encrypt: cannot read " << path.string() << "\n";
      return kExitInput;
    }
    plaintexts[i] = std::move(*data);
    clean = CheckLineEnds(path.string(), plaintexts[i], normalise) && clean;
  }
  if (!clean) return kExitReferenceData;
  if (!MakeFolder("encrypt", target, err_)) return kExitUsage;
  // An interrupted run leaves no temporary file; the watch also names the command in notices.
  InterruptWatch watch("quorvel refdata encrypt");
  std::string unwatched;
  watch.Start(unwatched);
  const EncryptedCsvWriter writer(key_);
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    const fs::path path = fs::path(target) / ReferenceFiles::kNames[i];
    std::string error;
    if (!AtomicFile::WriteWhole(path.string(), writer.Encipher(std::move(plaintexts[i])), error, &watch)) {
      err_ << "quorvel refdata encrypt: " << error << "\n";
      return kExitUsage;
    }
  }
  // Last, from the files as written: a folder with a manifest is whole.
  std::string folder = target;
  if (folder.back() != '/') folder += '/';
  const FolderFiles files = ReferenceManifest::Read(folder);
  std::string error;
  if (files.digest.empty()) {
    err_ << "quorvel refdata encrypt: the files written cannot be read back for " << ReferenceManifest::kFileName
         << ": " << files.error << "\n";
    return kExitUsage;
  }
  if (!AtomicFile::WriteWhole(folder + ReferenceManifest::kFileName, ReferenceManifest::Text(files, release), error,
                              &watch)) {
    err_ << "quorvel refdata encrypt: " << error << "\n";
    return kExitUsage;
  }
  return kExitOk;
}

bool RefdataTool::CheckLineEnds(const std::string& path, std::string& plaintext, bool normalise) const {
  const bool bom = plaintext.starts_with(kByteOrderMark);
  const size_t firstCrLf = plaintext.find("\r\n");
  if (!bom && firstCrLf == std::string::npos) return true;
  if (!normalise) {
    if (bom) {
      err_ << "quorvel refdata encrypt: " << path << " line 1 starts with a UTF-8 byte-order mark, which the "
           << "plug-in would read as part of the first field; --normalise strips it\n";
    }
    if (firstCrLf != std::string::npos) {
      const auto line =
          1 + std::count(plaintext.begin(), plaintext.begin() + static_cast<std::ptrdiff_t>(firstCrLf), '\n');
      err_ << "quorvel refdata encrypt: " << path << " line " << line << " ends in a carriage return (CRLF line "
           << "ends), which the plug-in keeps in the last field (\"1\\r\" is not an integer to it); --normalise "
           << "strips them\n";
    }
    return false;
  }
  if (bom) plaintext.erase(0, kByteOrderMark.size());
  size_t stripped = 0;
  size_t kept = 0;
  for (size_t i = 0; i < plaintext.size(); ++i) {
    if (plaintext[i] == '\r' && i + 1 < plaintext.size() && plaintext[i + 1] == '\n') {
      ++stripped;
      continue;
    }
    plaintext[kept++] = plaintext[i];
  }
  plaintext.resize(kept);
  err_ << "quorvel refdata encrypt: " << path << ": " << (bom ? "byte-order mark removed" : "")
       << (bom && stripped ? ", " : "") << (stripped ? std::to_string(stripped) + " CRLF line ends made LF" : "")
       << "\n";
  return true;
}

int RefdataTool::Decrypt(const std::string& source, const std::string& target) const {
  // The plaintext goes to files in a folder; a file of that name would be lost to it.
  std::error_code error;
  if (target == "-" || (fs::exists(target, error) && !fs::is_directory(target, error))) {
    err_ << "quorvel refdata decrypt: OUT must be a folder to write the six plaintext files to; " << target
         << (target == "-" ? " is standard output" : " is an existing file") << "\n";
    return kExitUsage;
  }
  // Deciphered as the loader and the check decipher them.
  std::string folder = source;
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::vector<PlaintextFiles::File> files = PlaintextFiles::Read(folder, key_, ReferenceFiles::kNames);
  // Under a wrong key the plaintext would be noise: nothing is written.
  std::array<std::string_view, ReferenceFiles::kCount> texts;
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) texts[i] = {files[i].text.data(), files[i].text.size()};
  if (FileDescription::WrongKey(texts)) {
    err_ << "quorvel refdata decrypt: nothing written: " << folder << ": " << FileDescription::kKeyProblem << "\n";
    return kExitReferenceData;
  }
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    if (!files[i].opened) {
      err_ << "quorvel refdata decrypt: cannot read " << folder << ReferenceFiles::kNames[i] << ": it "
           << files[i].problem << "\n";
      return kExitInput;
    }
    if (files[i].bytes % 8 != 0) {
      err_ << "quorvel refdata decrypt: " << folder << ReferenceFiles::kNames[i] << " ends in " << files[i].bytes % 8
           << " bytes that are not a whole block; they are left out\n";
    }
  }
  if (!MakeFolder("decrypt", target, err_)) return kExitUsage;
  InterruptWatch watch("quorvel refdata decrypt");
  std::string unwatched;
  watch.Start(unwatched);
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    std::string_view plaintext(files[i].text.data(), files[i].text.size());
    // Spaces after the last line feed are the padding, not a row.
    const size_t lastLineFeed = plaintext.find_last_of('\n');
    if (lastLineFeed != std::string_view::npos &&
        plaintext.find_first_not_of(' ', lastLineFeed + 1) == std::string_view::npos) {
      plaintext = plaintext.substr(0, lastLineFeed + 1);
    }
    const fs::path path = fs::path(target) / ReferenceFiles::kPlainNames[i];
    std::string error;
    if (!AtomicFile::WriteWhole(path.string(), plaintext, error, &watch)) {
      err_ << "quorvel refdata decrypt: " << error << "\n";
      return kExitUsage;
    }
  }
  return kExitOk;
}

int RefdataTool::Check(const std::string& folder, const std::string& expectDigest, const std::string& report) const {
  std::error_code error;
  const bool isFolder = !folder.empty() && fs::is_directory(folder, error);
  if (isFolder) fs::directory_iterator listing(folder, error);  // fails when the folder cannot be read
  if (!isFolder || error) {
    // The same failure as a --refdata folder that is not one: the reference data cannot be prepared.
    err_ << "quorvel refdata check: " << folder << " is not a readable folder\n";
    return kExitReferenceData;
  }
  // The plug-in wants the separator at the end of the folder; a user should not have to.
  std::string path = folder;
  if (path.back() != '/') path += '/';
  if (report == "-") {
    err_ << "quorvel refdata check: --report must be a file of its own, not standard output\n";
    return kExitUsage;
  }
  if (!report.empty()) {
    for (const char* name : ReferenceFiles::kNames) {
      std::error_code ignored;
      if (fs::equivalent(report, path + name, ignored)) {
        err_ << "quorvel refdata check: the report " << report << " is " << path << name
             << "; writing it would destroy the reference file\n";
        return kExitUsage;
      }
    }
  }
  const auto checked = std::chrono::system_clock::now();
  const RefdataCheck::Result check = RefdataCheck::Run(path, key_, expectDigest);
  // Under a wrong key the tables would be noise: their sizes say nothing.
  CheckPage::Load load;
  load.attempted = check.keyProblem.empty();
  ReferenceDatabase db;
  if (load.attempted) {
    try {
      load.loaded = db.Load(path, key_);
    } catch (const LoadError& e) {
      load.error = path + e.File() + " row " + std::to_string(e.Row()) + ": " + e.what();
    } catch (const std::exception& e) {
      load.error = path + ": " + e.what();
    }
  }
  const ReferenceDatabase::Sizes counts = db.Count();
  load.tables = {
      std::to_string(counts.validationLists) + " validation lists",
      std::to_string(counts.lists) + " lists, " + std::to_string(counts.listCodes) + " codes",
      std::to_string(counts.ruleIds) + " rule IDs",
      std::to_string(counts.ruleSets) + " rule sets, " + std::to_string(counts.triggerTables) + " trigger tables, " +
          std::to_string(counts.triggerValues) + " trigger values",
      std::to_string(counts.combinationCodes) + " procedure codes",
      std::to_string(counts.codeDescriptions) + " code descriptions",
  };
  for (size_t i = 0; i < check.files.size(); ++i) {
    const FileCheck& file = check.files[i];
    std::ostringstream line;
    line.width(30);
    line << std::left << file.file;
    if (file.opened) {
      line.width(10);
      line << std::right << file.rows << " rows  ";
      if (load.attempted) line << load.tables[i] << "; ";
      line << RefdataCheck::DescribeEnd(file);
    } else {
      line << "cannot be opened";
    }
    out_ << line.str() << "\n";
  }
  if (!check.digest.empty()) out_ << "digest sha256:" << check.digest << "\n";
  out_ << Pinning(check.pins) << "\n";
  const std::vector<std::string> problems = check.Errors();
  for (const std::string& problem : problems) err_ << "quorvel refdata check: " << problem << "\n";
  for (const std::string& warning : check.Warnings()) err_ << "quorvel refdata check: warning: " << warning << "\n";
  // The check names the damaged file; the load's own error would name the file where it stopped,
  // often the one after it, so it is said only when the check found nothing.
  if (problems.empty() && !load.error.empty()) {
    err_ << "quorvel refdata check: " << PrintableText::Of(load.error) << "\n";
  }
  int status = kExitOk;
  if (!problems.empty() || !load.error.empty()) {
    status = kExitReferenceData;
  } else if (!load.loaded) {
    err_ << "quorvel refdata check: " << path << " does not load: a reference file cannot be opened\n";
    status = kExitReferenceData;
  }
  if (report.empty()) return status;
  // The page says what standard error says: the load's error only when the check found nothing.
  if (!problems.empty()) load.error.clear();
  // A failed check is what the page is most often for: it is written either way.
  const std::string page = CheckPage::Page(check, load, CheckPage::FileDigests(path), checked);
  std::string writeError;
  if (!AtomicFile::WriteWhole(report, page, writeError, nullptr, "the report")) {
    err_ << "quorvel refdata check: " << writeError << "\n";
    return status == kExitOk ? kExitUsage : status;
  }
  return status;
}

}  // namespace quorvel::host
