// Files often named as inputs that are neither CSV nor JSON lines, known by their first bytes:
// gzip-compressed files, zip archives, spreadsheet workbooks. Stateless.
#ifndef QUORVEL_HOST_INTAKE_FOREIGN_FORMAT_H_
#define QUORVEL_HOST_INTAKE_FOREIGN_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::host {

class ForeignFormat {
 public:
  // How many first bytes Refusal needs to tell a workbook from another zip archive.
  static constexpr size_t kLook = 512;

  // Whether start (an input's first bytes) may begin a file of such a format: more of it is then
  // worth reading before Refusal is asked.
  static bool MayBe(std::string_view start);
  // What the input is, when start shows one of these formats, and what to do instead ("this is a
  // gzip-compressed file, ...": name and command, how the command is started, are for the
  // example); empty for any other start.
  static std::string Refusal(std::string_view start, const std::string& name, const std::string& command);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_FOREIGN_FORMAT_H_
