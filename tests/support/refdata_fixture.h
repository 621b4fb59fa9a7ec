// Reference folders for tests: plaintext reference files enciphered the way the real ones are, in a
// fresh temporary folder that lives as long as the fixture. Not for sharing between threads.
#ifndef QUORVEL_TESTS_SUPPORT_REFDATA_FIXTURE_H_
#define QUORVEL_TESTS_SUPPORT_REFDATA_FIXTURE_H_

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "refdata/blowfish.h"

namespace quorvel::testing {

// Enciphers plaintext (padded with spaces to whole blocks) as the reference files are enciphered.
inline std::string Encipher(const std::string& plaintext, const std::string& key = "K_9058marigold") {
  std::string data = plaintext;
  data.append((8 - data.size() % 8) % 8, ' ');
  Blowfish cipher;
  cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data()), key.size());
  cipher.EncryptBlocksLittleEndian(reinterpret_cast<uint8_t*>(data.data()), data.size() / 8);
  return data;
}

// Writes plaintext reference files, enciphered with little-endian halves under key, into a fresh
// temporary folder (removed by the destructor). files maps a file name without ".enc" (for example
// "Lists.csv") to its plaintext; every one of the six files not given is written empty, unless its
// name is in omit. Plaintext is padded to whole blocks with spaces.
class RefdataFixture {
 public:
  explicit RefdataFixture(const std::map<std::string, std::string>& files,
                          const std::vector<std::string>& omit = {},
                          const std::string& key = "K_9058marigold") {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-refdata-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern + "/";
    std::map<std::string, std::string> all = files;
    for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                             "Combination.csv", "Code.csv"}) {
      if (std::find(omit.begin(), omit.end(), name) == omit.end()) all.emplace(name, "");
    }
    for (const std::string& name : omit) all.erase(name);
    for (const auto& [name, plaintext] : all) {
      std::ofstream out(path_ + name + ".enc", std::ios::binary);
      out << Encipher(plaintext, key);
      if (!out) throw std::runtime_error("cannot write " + path_ + name + ".enc");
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
