// The replies on reference data of real size are pinned too: for the synthetic folders the build
// generates (build/synthetic/small/ and large/, from bench/generate_refdata.py and
// bench/generate_requests.py), every generated admitted patient care request's CS_Process and
// CS_Explain replies are checked against the length and fingerprint recorded in
// tests/golden/synthetic/. The same files also pin the generated folder and requests themselves,
// so a generator that stopped being deterministic fails here first, not as thousands of replies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fingerprint.h"
#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::Fingerprint;
using testing::PluginLibrary;

const std::filesystem::path kGolden = QUORVEL_SOURCE_DIR "/tests/golden/synthetic";
const std::filesystem::path kSynthetic = QUORVEL_BUILD_DIR "/synthetic";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A digest file: "# file NAME BYTES FINGERPRINT" for each generated file, then one line per request,
// "NUMBER PROCESS_LENGTH PROCESS_FINGERPRINT EXPLAIN_LENGTH EXPLAIN_FINGERPRINT".
void CheckSize(const std::string& size) {
  const std::filesystem::path folder = kSynthetic / size;
  const std::vector<std::string> digests = Lines(ReadFile(kGolden / (size + ".digests")));
  ASSERT_FALSE(digests.empty());
  std::vector<std::string> requests;
  size_t line = 0;
  for (; line < digests.size() && digests[line].starts_with("# file "); ++line) {
    std::istringstream fields(digests[line].substr(7));
    std::string name, fingerprint;
    size_t bytes = 0;
    fields >> name >> bytes >> fingerprint;
    const std::string text = ReadFile(folder / name);
    ASSERT_EQ(bytes, text.size()) << folder / name << " is not what the generator made when the digests were taken";
    ASSERT_EQ(fingerprint, Fingerprint(text))
        << folder / name << " is not what the generator made when the digests were taken";
    if (name == "mixed.jsonl") requests = Lines(text);
  }
  ASSERT_EQ(digests.size() - line, requests.size()) << "a digest per request";

  PluginLibrary lib;
  lib.setReferenceKey(nullptr);
  ASSERT_TRUE(lib.prepare((folder / "refdata/").c_str())) << lib.lastError();
  size_t mismatches = 0;
  for (size_t i = 0; i < requests.size(); ++i, ++line) {
    std::istringstream fields(digests[line]);
    size_t number = 0, processLength = 0, explainLength = 0;
    std::string processFingerprint, explainFingerprint;
    fields >> number >> processLength >> processFingerprint >> explainLength >> explainFingerprint;
    ASSERT_EQ(i + 1, number);
    const std::string reply = lib.Process(requests[i]);
    const std::string explained = lib.Explain(requests[i]);
    const bool same = reply.size() == processLength && Fingerprint(reply) == processFingerprint &&
                      explained.size() == explainLength && Fingerprint(explained) == explainFingerprint;
    if (!same && ++mismatches <= 5) {
      ADD_FAILURE() << size << " request " << number << ": reply of " << reply.size() << " bytes, fingerprint "
                    << Fingerprint(reply) << " (golden " << processLength << ", " << processFingerprint
                    << "); explanation of " << explained.size() << " bytes, fingerprint " << Fingerprint(explained)
                    << " (golden " << explainLength << ", " << explainFingerprint << ")\nrequest: " << requests[i]
                    << "\nreply: " << reply.substr(0, 2000);
    }
  }
  EXPECT_EQ(0u, mismatches);
}

TEST(SyntheticRepliesTest, EveryRequestOnTheSmallFolderGivesItsGoldenReplies) { CheckSize("small"); }

TEST(SyntheticRepliesTest, EveryRequestOnTheLargeFolderGivesItsGoldenReplies) { CheckSize("large"); }

}  // namespace
}  // namespace quorvel
