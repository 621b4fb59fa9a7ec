#include "host/refdata/reference_manifest.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/json.h"
#include "host/base/json_value.h"
#include "host/base/printable_text.h"
#include "host/refdata/folder_digest.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

constexpr int kManifestVersion = 1;
constexpr size_t kMostManifestBytes = 1 << 20;

std::string Shown(std::string_view text) { return "\"" + PrintableText::Of(text) + "\""; }

}  // namespace

FolderFiles ReferenceManifest::Read(const std::string& folder) {
  FolderFiles files;
  files.digest = FolderDigest::Compute(folder, files.sizes, files.error, &files.sha256);
  return files;
}

std::string ReferenceManifest::Text(const FolderFiles& files, const std::string& release) {
  json::StringBuffer buffer;
  json::PrettyWriter<json::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  auto text = [&](const std::string& s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  json.StartObject();
  json.Key("manifestVersion");
  json.Int(kManifestVersion);
  if (!release.empty()) {
    json.Key("release");
    text(release);
  }
  json.Key("sha256");
  text(files.digest);
  json.Key("files");
  json.StartArray();
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    json.StartObject();
    json.Key("name");
    json.String(ReferenceFiles::kNames[i]);
    json.Key("bytes");
    json.Uint64(files.sizes[i]);
    json.Key("sha256");
    text(files.sha256[i]);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

bool ReferenceManifest::Present(const std::string& folder) {
  struct stat info;
  return lstat((folder + kFileName).c_str(), &info) == 0;
}

std::string ReferenceManifest::NormalDigest(const std::string& expectDigest) {
  std::string hex = expectDigest;
  if (hex.size() > 7 && (hex.compare(0, 7, "sha256:") == 0 || hex.compare(0, 7, "SHA256:") == 0)) hex.erase(0, 7);
  if (hex.size() != 64) return {};
  for (char& c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return hex;
}

PinCheck ReferenceManifest::Check(const std::string& folder, const FolderFiles& files,
                                  const std::string& expectDigest) {
  PinCheck pins;
  auto problem = [&pins](std::string file, std::string what) { pins.problems.push_back({file, what}); };
  if (!expectDigest.empty()) {
    pins.expected = true;
    const std::string expected = NormalDigest(expectDigest);
    if (expected.empty()) {
      problem("", "--expect-digest " + Shown(expectDigest) + " is no SHA-256 digest (64 hexadecimal digits)");
    } else if (files.digest.empty()) {
      problem("",
              "its digest cannot be taken (" + files.error + "), so it cannot be the sha256:" + expected + " expected");
    } else if (files.digest != expected) {
      problem("", "its digest is sha256:" + files.digest + ", not the sha256:" + expected +
                      " expected (--expect-digest): it is not the reference data expected");
    }
  }
  if (!Present(folder)) return pins;
  pins.manifest = true;
  std::ifstream in(folder + kFileName, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    problem(kFileName, "cannot be read");
    return pins;
  }
  if (text.size() > kMostManifestBytes) {
    problem(kFileName, "is " + std::to_string(text.size()) + " bytes: it is no manifest of a reference folder");
    return pins;
  }
  json::Document manifest;
  manifest.Parse(text.c_str(), text.size());
  const rapidjson::Value* listed = JsonValue::Member(manifest, "files");
  const rapidjson::Value* digest = JsonValue::Member(manifest, "sha256");
  if (manifest.HasParseError() || !manifest.IsObject() || !listed || !listed->IsArray() || !digest ||
      !digest->IsString()) {
    problem(kFileName,
            "is no manifest of a reference folder (it needs \"sha256\" and \"files\"): it cannot be checked");
    return pins;
  }
  pins.release = std::string(JsonValue::Text(manifest, "release"));
  const std::string says =
      pins.release.empty() ? "the manifest says" : "the manifest of release " + Shown(pins.release) + " says";
  for (size_t i = 0; i < ReferenceFiles::kCount; ++i) {
    const std::string name = ReferenceFiles::kNames[i];
    const rapidjson::Value* entry = nullptr;
    for (const rapidjson::Value& each : listed->GetArray()) {
      if (JsonValue::Text(each, "name") == name) entry = &each;
    }
    const rapidjson::Value* bytes = entry ? JsonValue::Member(*entry, "bytes") : nullptr;
    const std::string_view sha256 = entry ? JsonValue::Text(*entry, "sha256") : std::string_view();
    if (!entry || !bytes || !bytes->IsUint64() || sha256.empty()) {
      problem(kFileName, "does not list " + name + " with its \"bytes\" and \"sha256\": it cannot be checked");
      continue;
    }
    // A file that cannot be read is named by the integrity check or the preparation.
    if (files.digest.empty()) continue;
    if (files.sizes[i] != bytes->GetUint64()) {
      problem(name, "is " + std::to_string(files.sizes[i]) + " bytes where " + says + " " +
                        std::to_string(bytes->GetUint64()) + ": it is not the file the manifest was made with");
    } else if (files.sha256[i] != sha256) {
      problem(name, "has the SHA-256 " + files.sha256[i] + " where " + says + " " + PrintableText::Of(sha256) +
                        ": it is not the file the manifest was made with");
    }
  }
  for (const rapidjson::Value& each : listed->GetArray()) {
    const std::string_view name = JsonValue::Text(each, "name");
    bool known = false;
    for (const char* file : ReferenceFiles::kNames) known = known || name == file;
    if (!known) problem(kFileName, "lists " + Shown(name) + ", which is no reference file");
  }
  if (!files.digest.empty() && pins.problems.empty() && digest->GetString() != files.digest) {
    problem(kFileName, "gives the folder digest " + PrintableText::Of(JsonValue::Text(digest)) +
                           ", which is not that of the files it lists (sha256:" + files.digest +
                           "): the manifest is damaged");
  }
  return pins;
}

}  // namespace quorvel::host
