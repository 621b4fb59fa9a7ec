// Holds the integrity check to the loader on reference folders whose files are arbitrary
// plaintext rows, enciphered on the fly: a folder the check passes must load without an error,
// with every file read, and with exactly the rows the check counted in each; and whatever the
// check says is printable text, whatever the files hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "host/base/printable_text.h"
#include "host/refdata/refdata_check.h"
#include "refdata/reference_database.h"
#include "refdata/reference_files.h"
#include "support/refdata_fixture.h"

namespace {

[[noreturn]] void Disagree(const std::string& what) {
  std::fprintf(stderr, "the check passed a folder the loader does not read as it counted: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// The input is the six plaintexts one after another, separated by 0x00 bytes; missing ones are
// empty. The seeds are folders that pass, so that changes to them explore the edge of passing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::map<std::string, std::string> files = quorvel::testing::SplitPlaintexts(data, size);
  quorvel::testing::RefdataFixture folder(files);
  const quorvel::host::RefdataCheck::Result check =
      quorvel::host::RefdataCheck::Run(folder.Path(), quorvel::kDefaultReferenceKey);
  for (const std::vector<std::string>& said : {check.Errors(), check.Warnings()}) {
    for (const std::string& message : said) {
      if (quorvel::host::PrintableText::FirstUnprintable(message) != std::string::npos) {
        std::fprintf(stderr, "the check says a byte that is no text: %s\n",
                     quorvel::host::PrintableText::Of(message).c_str());
        std::abort();
      }
    }
  }
  quorvel::ReferenceDatabase database;
  bool loaded = false;
  try {
    loaded = database.Load(folder.Path(), quorvel::kDefaultReferenceKey);
  } catch (const quorvel::LoadError& error) {
    if (check.Passed()) Disagree(std::string("the load stopped: ") + error.what());
    return 0;
  }
  if (!check.Passed()) return 0;
  if (!loaded) Disagree("a file did not load");
  for (size_t i = 0; i < quorvel::ReferenceFiles::kCount; ++i) {
    if (database.loadSummary[i].rows != check.files[i].rows) {
      Disagree(std::string(quorvel::ReferenceFiles::kNames[i]) + ": the check counted " +
               std::to_string(check.files[i].rows) + " rows, the loader read " +
               std::to_string(database.loadSummary[i].rows));
    }
  }
  return 0;
}
