// What pins a reference folder's data to one release: the manifest "refdata encrypt" writes beside
// the six files (MANIFEST.json: each file's size and SHA-256, the folder digest and the release's
// name), and a digest the user expects. A folder whose files are not those its manifest lists, or
// whose digest is not the one expected, is refused by every command that prepares it, naming the
// file. Stateless; safe on any thread.
#ifndef QUORVEL_HOST_REFDATA_REFERENCE_MANIFEST_H_
#define QUORVEL_HOST_REFDATA_REFERENCE_MANIFEST_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::host {

// The six files of a folder as they are: what a manifest is made from and checked against.
struct FolderFiles {
  std::string digest;               // FolderDigest of the six; empty when one cannot be read
  std::array<uint64_t, 6> sizes{};  // in load order
  std::array<std::string, 6> sha256;
  std::string error;  // why the files cannot be read, when digest is empty
};

// What the pins of a folder say, a plain value for reports.
struct PinCheck {
  bool manifest = false;  // the folder has a MANIFEST.json
  std::string release;    // the release the manifest names, or empty
  bool expected = false;  // a digest was expected of it
  // Each problem with the file it is about ("Lists.csv.enc", "MANIFEST.json", or "" for the folder).
  struct Problem {
    std::string file;
    std::string what;
  };
  std::vector<Problem> problems;

  bool Pinned() const { return manifest || expected; }
};

class ReferenceManifest {
 public:
  static constexpr const char* kFileName = "MANIFEST.json";

  // Reads the six files of folder (ending with its separator) with their digests.
  static FolderFiles Read(const std::string& folder);

  // The manifest of files, with the release's name when it is not empty.
  static std::string Text(const FolderFiles& files, const std::string& release);

  // Whether folder has a manifest at all (so that its files must be digested one by one).
  static bool Present(const std::string& folder);

  // Checks files against folder's manifest, when it has one, and against expectDigest, when it is
  // not empty ("sha256:HEX" or HEX, in either case). Files that cannot be read are no problem of
  // the manifest's: the integrity check or the preparation says which and why.
  static PinCheck Check(const std::string& folder, const FolderFiles& files, const std::string& expectDigest);

  // expectDigest as 64 lower-case hexadecimal digits; empty when it is not a SHA-256 digest.
  static std::string NormalDigest(const std::string& expectDigest);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REFDATA_REFERENCE_MANIFEST_H_
