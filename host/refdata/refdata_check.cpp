#include "host/refdata/refdata_check.h"

#include <sys/stat.h>

#include <exception>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "host/refdata/folder_digest.h"
#include "host/refdata/reference_manifest.h"
#include "refdata/encrypted_csv_reader.h"
#include "refdata/reference_database.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

constexpr size_t kFiles = ReferenceDatabase::kTableFormats.size();
constexpr size_t kValidationLists = 0;
constexpr size_t kLists = 1;
constexpr size_t kRuleDefs = 2;
constexpr size_t kTriggers = 3;
constexpr size_t kCombination = 4;
constexpr int64_t kBlock = 8;
constexpr char kSeparator = ',';
// The tables the grouping methods read: their files must hold rows. The code descriptions are
// read by none, and a folder may have no procedure combinations.
constexpr size_t kTablesWithRows = 4;
// Files that may be empty: the code descriptions alone (a combination file has its header).
constexpr size_t kMayBeEmpty = 5;
// A wrong key reads every file as noise, which ends its table within the first lines.
constexpr int64_t kNoiseRows = 2;

constexpr const char* kTableNames[kFiles] = {"validation lists",       "code lists",
                                             "rule definitions",       "trigger tables",
                                             "procedure combinations", "code descriptions"};

// The names one file defines (lists, rule IDs) and the names it refers to in other files, each
// with the line that first names it, in file order: what the loader resolves while it reads.
struct Names {
  std::unordered_set<std::string> defined;
  std::vector<std::pair<std::string, int64_t>> references;
  std::unordered_set<std::string> referenced;

  void Refer(const std::string& name, int64_t line) {
    if (referenced.insert(name).second) references.emplace_back(name, line);
  }
};

std::string Fields(int32_t count) { return std::to_string(count) + (count == 1 ? " field" : " fields"); }

std::string Needed(const FileCheck& file) {
  return std::to_string(file.neededFields) + (file.neededAtLeast ? " or more" : "") + " are needed";
}

// What ended the table, without the line: "a blank line" or "2 fields where 3 are needed".
std::string StopReason(const FileCheck& file) {
  if (file.stopBlank) return "a blank line";
  return Fields(file.stopFields) + " where " + Needed(file);
}

// A byte that plain padding never holds: a printable character.
bool IsText(unsigned char c) { return (c > ' ' && c < 0x7F) || c >= 0x80; }
bool IsWhitespace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Records what an accepted row defines and names, as the file's loader reads it.
void Collect(size_t index, const EncryptedCsvReader& row, Names& names) {
  const int64_t line = row.RowNumber();
  switch (index) {
    case kLists:
      names.defined.insert(row.Field(0));
      break;
    case kRuleDefs: {
      RuleKind kind;
      if (row.Field(0).empty() || !ReferenceDatabase::FindRuleKind(row.Field(1), kind)) break;
      names.defined.insert(row.Field(0));
      const std::string& list = row.Field(6);
      if (!list.empty() && list != "Default") names.Refer(list, line);
      break;
    }
    case kTriggers:
      if (row.Field(4).empty()) break;
      names.Refer(row.Field(3), line);
      names.Refer(row.Field(6), line);
      break;
    case kCombination:
      if (row.Field(0).empty()) break;
      names.Refer(row.Field(1), line);
      break;
    default:
      break;
  }
}

// Looks at the row that ended the table and every row after it: what the loader never reads must
// be no more than the padding of the last block. Sets file.error when it is more.
void CheckAfterStop(EncryptedCsvReader& reader, FileCheck& file, int64_t rowStart, int64_t dataEnd) {
  const int64_t lastBlock = dataEnd - kBlock;
  for (bool first = true;; first = false) {
    const int32_t count = reader.FieldCount();
    bool data = count > 1;
    for (int32_t i = 0; i < count && !data; ++i) data = reader.Field(i).find(kSeparator) != std::string::npos;
    if (!data && count == 1) {
      const std::string& field = reader.Field(0);
      for (size_t j = 0; j < field.size() && !data; ++j) {
        const auto c = static_cast<unsigned char>(field[j]);
        data = IsText(c) || (!IsWhitespace(c) && rowStart + static_cast<int64_t>(j) < lastBlock);
      }
    }
    if (data && first) {
      file.error = "holds " + StopReason(file) + "; this row and the rows after it are not loaded";
      file.errorLine = file.stopLine;
      return;
    }
    if (data) {
      file.error = "holds data after the end of the table (line " + std::to_string(file.stopLine) + ": " +
                   StopReason(file) + "); the rows from line " + std::to_string(file.stopLine) + " on are not loaded";
      file.errorLine = reader.RowNumber();
      return;
    }
    rowStart = reader.Offset();
    if (reader.ReadRow() == 0) return;
  }
}

FileCheck CheckFile(const std::string& folder, size_t index, const std::string& key, Names& names) {
  const TableFormat& format = ReferenceDatabase::kTableFormats[index];
  FileCheck file;
  file.file = format.file;
  file.neededFields = format.fields;
  file.neededAtLeast = format.atLeast;
  const std::string path = folder + format.file;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    file.error = "cannot be opened: it is missing or not a file";
    return file;
  }
  file.bytes = static_cast<uint64_t>(info.st_size);
  EncryptedCsvReader reader;
  if (!reader.Open(path, key, ReaderOptions{format.skipHeader, ',', '"'})) {
    file.error = "cannot be opened";
    return file;
  }
  file.opened = true;
  int64_t rowStart = 0;  // where the row last read begins
  bool lastRowEnded = true;
  file.lastLine = reader.RowNumber();  // a skipped header is line 1
  for (;;) {
    rowStart = reader.Offset();
    const int32_t count = reader.ReadRow();
    if (format.Accepts(count)) {
      ++file.rows;
      file.lastLine = reader.RowNumber();
      lastRowEnded = reader.RowEndedByLineFeed();
      Collect(index, reader, names);
      continue;
    }
    if (count > 0) {
      file.endOfData = false;
      file.stopLine = reader.RowNumber();
      file.stopFields = count;
      file.stopBlank = count == 1 && reader.Field(0).empty();
    }
    break;
  }
  const auto size = static_cast<int64_t>(file.bytes);
  // The reader leaves out a last partial block; what it holds is lost.
  if (size % kBlock != 0) {
    file.error = "is " + std::to_string(size) + " bytes, not a whole number of " + std::to_string(kBlock) +
                 "-byte blocks: it is cut short or damaged, and its last " + std::to_string(size % kBlock) +
                 " bytes cannot be read";
    file.errorLine = file.endOfData ? file.lastLine + 1 : file.stopLine;
    return file;
  }
  if (size == 0 && index < kMayBeEmpty) {
    file.error = std::string("is empty: the ") + kTableNames[index] + " need it";
    file.errorLine = 1;
    return file;
  }
  if (file.endOfData && reader.Offset() > rowStart) {
    // Bytes were read but no row came of them: a last line without a line feed whose last field
    // is empty, which the reader drops.
    file.error =
        "has no line feed at the end of its last line, which ends in an empty field and so is not read: "
        "the file may be cut short";
    file.errorLine = file.lastLine + 1;
    return file;
  }
  if (file.endOfData && !lastRowEnded) {
    // Whoever enciphers a file pads it after its last line feed; a row that runs to the end of
    // the data is cut off, or holds the padding.
    file.error = "has no line feed at the end of its last line: the file may be cut short";
    file.errorLine = file.lastLine;
    return file;
  }
  if (!file.endOfData) {
    CheckAfterStop(reader, file, rowStart, size);
    // A last row of padding alone is how a whole-block file ends, not a table cut short.
    if (file.error.empty() && !file.stopBlank && rowStart >= size - kBlock) file.endOfData = true;
  }
  if (file.error.empty() && file.rows == 0 && index < kTablesWithRows) {
    file.error = std::string("holds no rows: the ") + kTableNames[index] + " need some";
    file.errorLine = file.endOfData ? file.lastLine + 1 : file.stopLine;
  }
  return file;
}

// The first name that file `from` refers to and file `to` does not define, reported on `to`: the
// loader stops there with an error that names `from`, though the cause is usually `to` cut short.
void CheckReferences(RefdataCheck::Result& result, const Names (&names)[kFiles], size_t from, size_t to,
                     const char* what) {
  FileCheck& target = result.files[to];
  if (!target.opened || !target.error.empty() || !result.files[from].error.empty()) return;
  for (const auto& [name, line] : names[from].references) {
    if (names[to].defined.count(name)) continue;
    target.error = "the data ends without the " + std::string(what) + " \"" + name + "\" that " +
                   result.files[from].file + " line " + std::to_string(line) +
                   " names, where the load stops: the file may be cut short";
    target.errorLine = target.lastLine;
    return;
  }
}

}  // namespace

RefdataCheck::Result RefdataCheck::Run(const std::string& folder, const std::string& key,
                                       const std::string& expectDigest) {
  Result result;
  result.folder = folder;
  if (result.folder.empty() || result.folder.back() != '/') result.folder.push_back('/');
  Names names[kFiles];
  auto check = [&result, &names, &key](size_t i) {
    try {
      result.files[i] = CheckFile(result.folder, i, key, names[i]);
    } catch (const std::exception& e) {
      result.files[i] = FileCheck{};
      result.files[i].file = ReferenceFiles::kNames[i];
      result.files[i].error = std::string("cannot be checked: ") + e.what();
    }
  };
  // Each file on a thread of its own (or on this one when no thread can be started); the digest
  // reads the files in order meanwhile.
  std::thread workers[kFiles];
  for (size_t i = 0; i < kFiles; ++i) {
    try {
      workers[i] = std::thread(check, i);
    } catch (const std::system_error&) {
      check(i);
    }
  }
  try {
    // Each file's own digest only when a manifest lists them.
    FolderFiles files;
    if (ReferenceManifest::Present(result.folder)) {
      files = ReferenceManifest::Read(result.folder);
    } else {
      files.digest = FolderDigest::Compute(result.folder, files.sizes, files.error);
    }
    result.digest = files.digest;
    result.sizes = files.sizes;
    result.pins = ReferenceManifest::Check(result.folder, files, expectDigest);
  } catch (const std::exception& e) {
    result.digest.clear();
    result.pins.problems.push_back({"", std::string("its digest cannot be taken: ") + e.what()});
  }
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }

  bool noise = true;
  for (size_t i = 0; i < kTablesWithRows; ++i) {
    const FileCheck& file = result.files[i];
    noise = noise && file.opened && file.bytes > 0 && !file.error.empty() && file.rows <= kNoiseRows;
  }
  if (noise) {
    const FileCheck& first = result.files[kValidationLists];
    std::string where = first.file + " line " + std::to_string(first.errorLine ? first.errorLine : 1);
    if (!first.endOfData) where += " holds " + StopReason(first);
    result.keyProblem = "no file reads as reference data under this key (" + where +
                        "): is the key right? Files enciphered with another key read as noise";
    return result;
  }
  // In load order, so the first reported is where the load would stop.
  CheckReferences(result, names, kRuleDefs, kLists, "list");
  CheckReferences(result, names, kTriggers, kRuleDefs, "rule");
  CheckReferences(result, names, kCombination, kRuleDefs, "rule");
  return result;
}

std::vector<std::string> RefdataCheck::Result::Errors() const {
  std::vector<std::string> errors;
  for (const PinCheck::Problem& problem : pins.problems) errors.push_back(folder + problem.file + ": " + problem.what);
  if (!keyProblem.empty()) {
    errors.push_back(folder + ": " + keyProblem);
    return errors;
  }
  for (const FileCheck& file : files) {
    if (file.error.empty()) continue;
    std::string where = folder + file.file;
    if (file.errorLine > 0) where += " line " + std::to_string(file.errorLine);
    errors.push_back(where + ": " + file.error);
  }
  return errors;
}

std::string RefdataCheck::DescribeEnd(const FileCheck& file) {
  if (!file.opened) return "cannot be opened";
  if (file.endOfData) return "read to the end of the data";
  return "ends at line " + std::to_string(file.stopLine) + ": " + StopReason(file);
}

}  // namespace quorvel::host
