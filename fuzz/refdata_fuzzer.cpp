// Loads reference folders whose files are arbitrary plaintext rows, enciphered on the fly: the
// loaders must end every table cleanly or raise a load error, never crash or overrun.
#include <cstdint>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "refdata/reference_database.h"
#include "refdata/reference_files.h"
#include "support/refdata_fixture.h"

// The input is the six plaintexts one after another, separated by 0x00 bytes; missing ones are
// empty. Splitting lets the fuzzer build rule rows that refer to the lists it made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::map<std::string, std::string> files = quorvel::testing::SplitPlaintexts(data, size);
  quorvel::testing::RefdataFixture folder(files);
  quorvel::ReferenceDatabase database;
  try {
    database.Load(folder.Path(), quorvel::kDefaultReferenceKey);
  } catch (const quorvel::LoadError&) {
  }
  return 0;
}
