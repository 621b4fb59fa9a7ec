// The integrity check of a reference folder. The plug-in's loader ends a table silently at the
// first row with another number of fields, reads a file cut short as far as it goes, and takes
// data that is consistent in form only; this check reads the six files exactly as the loader does
// (the same deciphering, the same row splitter, the same description of each file) and says where
// and why each table ends. It fails the folder (errors) where the plug-in would group otherwise
// than the data's author meant: data after the end of a table, a file that is not whole 8-byte
// blocks or whose last line has no line feed (both signs of a file cut short), a table's file
// empty, a name one file gives that the file defining it lacks, a value the loader cannot read, a
// list or rule name that is not text, a code listed twice in one list with two values, or nothing
// read under the key. It warns of what may be meant: a trigger row that repeats an earlier one of
// its entry (with other rows between them, those are tried only after it), a trigger table that
// no grouping method reads, a validation list that an input check reads missing, a rule row of no
// known kind. It also gives the folder's digest and
// what pins it. Run reads the files on threads of its own and returns a plain value.
#ifndef QUORVEL_HOST_REFDATA_REFDATA_CHECK_H_
#define QUORVEL_HOST_REFDATA_REFDATA_CHECK_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/refdata/reference_manifest.h"

namespace quorvel::host {

// What the check found in one file.
struct FileCheck {
  std::string file;  // the name, without the folder
  bool opened = false;
  uint64_t bytes = 0;      // its size
  int64_t rows = 0;        // rows the loader takes
  bool endOfData = true;   // the table ends at the end of the data; else at stopLine
  int64_t stopLine = 0;    // the line whose field count ended the table
  int32_t stopFields = 0;  // how many fields it holds; 1 with an empty field: a blank line
  bool stopBlank = false;
  int32_t neededFields = 0;
  bool neededAtLeast = false;
  int64_t lastLine = 0;   // the line of the last row the loader takes (a header counts as line 1)
  std::string error;      // why the file cannot be read as its table, or empty
  int64_t errorLine = 0;  // where, 0 for the file as a whole
};

// One thing the check found in the data, with the file and line it is about. Its text holds no
// raw deciphered bytes: what is not printable is escaped.
struct CheckFinding {
  bool error = true;  // false: a warning, which does not fail the folder
  std::string file;   // "Lists.csv.enc"
  int64_t line = 0;   // 0: the file as a whole
  std::string what;
};

class RefdataCheck {
 public:
  struct Result {
    std::string folder;              // as checked, ending with its separator
    std::array<FileCheck, 6> files;  // in load order
    std::vector<CheckFinding> findings;
    std::string digest;  // of the six enciphered files; empty when one cannot be read
    std::array<uint64_t, 6> sizes{};
    // Set when no file reads under the key: the files' own errors are then noise and not listed.
    std::string keyProblem;
    // What the folder's manifest and the digest expected of it say.
    PinCheck pins;

    bool Passed() const { return Errors().empty(); }
    // Every problem as "FOLDER/FILE line N: what": the pins' problems, then the key problem alone
    // when there is one, else each file's.
    std::vector<std::string> Errors() const;
    // Every warning, in the same form.
    std::vector<std::string> Warnings() const;
  };

  // Checks folder (a separator is added when it has none) with key; with expectDigest, the
  // folder's digest must be that one (ReferenceManifest::Check).
  static Result Run(const std::string& folder, const std::string& key, const std::string& expectDigest = {});

  // Where and why the file's table ends, for reports: "read to the end of the data" or "ends at
  // line 27: a blank line" / "ends at line 27: 2 fields where 3 are needed".
  static std::string DescribeEnd(const FileCheck& file);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REFDATA_REFDATA_CHECK_H_
