#include "host/intake/foreign_format.h"

namespace quorvel::host {
namespace {

constexpr std::string_view kGzip = "\x1F\x8B";
constexpr std::string_view kZip = "PK\x03\x04";
constexpr std::string_view kCompoundDocument = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// The name of the first member of a zip archive, from its local file header.
std::string_view FirstMember(std::string_view start) {
  constexpr size_t kHeader = 30;
  if (start.size() < kHeader) return {};
  const size_t length =
      static_cast<unsigned char>(start[26]) | static_cast<size_t>(static_cast<unsigned char>(start[27])) << 8;
  return start.substr(kHeader, length);
}

bool IsWorkbook(std::string_view start) {
  const std::string_view member = FirstMember(start);
  // A workbook's parts are stored under these names, its content types first.
  return member == "[Content_Types].xml" || member.starts_with("xl/") || member.starts_with("_rels/") ||
         member.starts_with("docProps/") || start.find("xl/workbook.xml") != std::string_view::npos;
}

}  // namespace

bool ForeignFormat::MayBe(std::string_view start) {
  if (start.empty()) return false;
  for (std::string_view magic : {kGzip, kZip, kCompoundDocument}) {
    if (start.substr(0, magic.size()) == magic.substr(0, start.size())) return true;
  }
  return false;
}

std::string ForeignFormat::Refusal(std::string_view start, const std::string& name, const std::string& command) {
  if (start.starts_with(kGzip)) {
    return "this is a gzip-compressed file, not CSV or JSON lines: give its text on standard input, as in zcat " +
           name + " | " + command + " -";
  }
  if (start.starts_with(kZip)) {
    if (IsWorkbook(start)) {
      return "this is a spreadsheet workbook (.xlsx), not CSV: save the sheet as CSV (UTF-8) in the spreadsheet "
             "program and give that file";
    }
    return "this is a zip archive, not CSV or JSON lines: take the file out of it first, as in unzip -p " + name +
           " FILE | " + command + " -";
  }
  if (start.starts_with(kCompoundDocument)) {
    return "this is a spreadsheet workbook in the old binary form (.xls), not CSV: save the sheet as CSV (UTF-8) in "
           "the spreadsheet program and give that file";
  }
  return {};
}

}  // namespace quorvel::host
