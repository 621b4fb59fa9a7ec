// The report page of quorvel refdata check (--report): whether the folder passed, its digest, each
// file with its size, rows, what the load made of it, where its table ends and its own SHA-256,
// and every failure with its file and line. It reads the check's result through Page alone, and
// lists the failures as the result words them (Result::Errors), so whatever the check finds shows
// on the page. Stateless.
#ifndef QUORVEL_HOST_REFDATA_CHECK_PAGE_H_
#define QUORVEL_HOST_REFDATA_CHECK_PAGE_H_

#include <array>
#include <chrono>
#include <string>

#include "host/refdata/refdata_check.h"

namespace quorvel::host {

class CheckPage {
 public:
  // What loading the folder as the plug-in's preparation does made of it.
  struct Load {
    bool attempted = false;  // not when nothing reads under the key
    bool loaded = false;
    std::string error;                  // the load's own message, with file and row
    std::array<std::string, 6> tables;  // per file: "3 lists, 255 codes"
  };

  // The page, a whole HTML document; digests: each file's SHA-256 (FileDigests), checked: when.
  static std::string Page(const RefdataCheck::Result& check, const Load& load,
                          const std::array<std::string, 6>& digests, std::chrono::system_clock::time_point checked);

  // The SHA-256 of each of the six files of folder (ending with its separator), in load order;
  // empty for a file that cannot be read.
  static std::array<std::string, 6> FileDigests(const std::string& folder);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REFDATA_CHECK_PAGE_H_
