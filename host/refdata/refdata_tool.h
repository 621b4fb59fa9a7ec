// The reference-folder tool behind "quorvel refdata": enciphers a folder of the six plaintext
// reference files, deciphers one back for inspection, and checks that a folder loads. Each call
// works on its own files and streams; one object is not to be used from two threads at once.
#ifndef QUORVEL_HOST_REFDATA_REFDATA_TOOL_H_
#define QUORVEL_HOST_REFDATA_REFDATA_TOOL_H_

#include <ostream>
#include <string>

namespace quorvel::host {

class RefdataTool {
 public:
  // key deciphers and enciphers every file; it is never written to out or err.
  RefdataTool(std::string key, std::ostream& out, std::ostream& err);

  // The key to use: the --key text, else the environment variable QUORVEL_REFDATA_KEY, else the
  // built-in default.
  static std::string ChooseKey(const std::string& option);

  // Enciphers source/<name> into target/<name>.enc for the six files, the last block padded with
  // spaces, and then writes target/MANIFEST.json (ReferenceManifest) naming release when it is not
  // empty. A file whose last line has no line feed gets one first, so the padding cannot run
  // into its last field. A byte-order mark or CRLF line ends are refused, naming file and line,
  // unless normalise is set, which strips them. Returns an exit status: 0, 2 for such a file
  // (nothing is written), 3 when a file cannot be read, 1 when one cannot be written.
  int Encrypt(const std::string& source, const std::string& target, bool normalise = false,
              const std::string& release = {}) const;

  // Deciphers source/<name>.enc into target/<name> for the six files, leaving out the padding
  // after the last line feed. Returns 0; 1 when target is "-" or an existing file, or a file cannot
  // be written; 2 when no row reads under the key (nothing is written); 3 when a file cannot be read.
  int Decrypt(const std::string& source, const std::string& target) const;

  // Checks the folder's integrity (RefdataCheck, with expectDigest) and loads it as the plug-in's
  // preparation does; prints per file the rows read, the table sizes and where the table ends, then
  // the folder's digest and what pins it (its manifest, the digest expected, or nothing: unpinned);
  // every problem goes to err with its file and line. With report, also writes the check's page
  // there (whole or not at all), passed or failed. Returns 0, or 2 when the folder is not a readable
  // folder, fails the check or its pins, or does not load (as for any command that prepares the
  // plug-in); 1 when report cannot be written or would replace one of the folder's files.
  int Check(const std::string& folder, const std::string& expectDigest = {}, const std::string& report = {}) const;

 private:
  // Reports a byte-order mark or CRLF line ends in the plaintext read from path and returns false,
  // or with normalise strips them (saying so) and returns true.
  bool CheckLineEnds(const std::string& path, std::string& plaintext, bool normalise) const;

  std::string key_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REFDATA_REFDATA_TOOL_H_
