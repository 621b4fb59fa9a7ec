// Reference folders for tests: plaintext reference files enciphered the way the real ones are, in a
// fresh temporary folder that lives as long as the fixture. Not for sharing between threads.
#ifndef QUORVEL_TESTS_SUPPORT_REFDATA_FIXTURE_H_
#define QUORVEL_TESTS_SUPPORT_REFDATA_FIXTURE_H_

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/default_key.h"
#include "refdata/encrypted_csv_writer.h"
#include "refdata/reference_files.h"

namespace quorvel::testing {

// A fuzz input read as the six plaintexts one after another, separated by 0x00 bytes, by file name;
// the ones it does not reach are missing (a fixture writes them empty).
inline std::map<std::string, std::string> SplitPlaintexts(const uint8_t* data, size_t size) {
  std::map<std::string, std::string> files;
  size_t file = 0;
  std::string current;
  for (size_t i = 0; i < size && file < ReferenceFiles::kCount; ++i) {
    if (data[i] == 0) {
      files[ReferenceFiles::kPlainNames[file++]] = current;
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (file < ReferenceFiles::kCount) files[ReferenceFiles::kPlainNames[file]] = current;
  return files;
}

// Enciphers plaintext as the reference files are enciphered, exactly as given: padded with spaces
// to whole blocks, a last line without a line feed left so, for tests of how such files read.
inline std::string Encipher(const std::string& plaintext, const std::string& key = kDefaultReferenceKey) {
  return EncryptedCsvWriter(key, EncryptedCsvWriter::LastLine::kAsGiven).Encipher(plaintext);
}

// Writes plaintext reference files, enciphered with little-endian halves under key, into a fresh
// temporary folder (removed by the destructor). files maps a file name without ".enc" (for example
// "Lists.csv") to its plaintext; every one of the six files not given is written empty, unless its
// name is in omit. Plaintext is enciphered as Encipher does.
class RefdataFixture {
 public:
  explicit RefdataFixture(const std::map<std::string, std::string>& files, const std::vector<std::string>& omit = {},
                          const std::string& key = kDefaultReferenceKey) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-refdata-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern + "/";
    std::map<std::string, std::string> all = files;
    for (const char* name : ReferenceFiles::kPlainNames) {
      if (std::find(omit.begin(), omit.end(), name) == omit.end()) all.emplace(name, "");
    }
    for (const std::string& name : omit) all.erase(name);
    const EncryptedCsvWriter writer(key, EncryptedCsvWriter::LastLine::kAsGiven);
    for (const auto& [name, plaintext] : all) {
      const std::string path = path_ + name + ".enc";
      if (!writer.Write(path, plaintext)) throw std::runtime_error("cannot write " + path);
    }
  }
  // Lets RefdataFixture f({{"Lists.csv", "..."}}) pick the files, not the copy constructor.
  explicit RefdataFixture(std::initializer_list<std::pair<const std::string, std::string>> files)
      : RefdataFixture(std::map<std::string, std::string>(files)) {}
  RefdataFixture(const RefdataFixture&) = delete;
  RefdataFixture& operator=(const RefdataFixture&) = delete;
  ~RefdataFixture() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& Path() const { return path_; }  // ends with '/'

 private:
  std::string path_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_SUPPORT_REFDATA_FIXTURE_H_
