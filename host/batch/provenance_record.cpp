#include "host/batch/provenance_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "base/json.h"
#include "host/base/atomic_file.h"
#include "refdata/reference_files.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace quorvel::host {
namespace {

std::string KindOf(mode_t mode, bool terminal) {
  if (S_ISREG(mode)) return "file";
  if (S_ISFIFO(mode)) return "pipe";
  if (S_ISCHR(mode)) return terminal ? "terminal" : "device";
  if (S_ISSOCK(mode)) return "socket";
  return "unknown";
}

}  // namespace

std::vector<ProvenanceRecord::Input> ProvenanceRecord::DescribeInputs(const InputSet& inputs,
                                                                      const InputDigests& digests) {
  std::vector<Input> described;
  for (size_t i = 0; i < inputs.Count(); ++i) {
    Input input;
    input.path = inputs.Path(i);
    input.standardInput = inputs.IsStandardInput(i);
    struct stat info;
    const int rc = input.standardInput ? fstat(STDIN_FILENO, &info) : stat(input.path.c_str(), &info);
    if (rc == 0) {
      input.kind = KindOf(info.st_mode, input.standardInput && isatty(STDIN_FILENO));
      input.regularFile = S_ISREG(info.st_mode);
      if (input.regularFile) input.size = static_cast<uint64_t>(info.st_size);
    } else {
      input.kind = "unknown";
    }
    input.digest = digests.Of(i);
    described.push_back(std::move(input));
  }
  return described;
}

std::string ProvenanceRecord::UtcTime(Clock::time_point time) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

std::string ProvenanceRecord::ToJson() const {
  json::StringBuffer buffer;
  json::PrettyWriter<json::StringBuffer> json(buffer);
  json.SetIndent(' ', 2);
  auto text = [&](const std::string& s) { json.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  auto key = [&](const char* name) { json.Key(name); };
  json.StartObject();
  key("commandLine");
  json.StartArray();
  for (const std::string& argument : commandLine) text(argument);
  json.EndArray();
  key("quorvelVersion");
  text(commandVersion);
  key("plugin");
  json.StartObject();
  key("path");
  text(pluginPath);
  key("version");
  text(pluginVersion);
  json.EndObject();
  key("referenceData");
  json.StartObject();
  key("folder");
  text(referenceFolder);
  key("sha256");
  text(referenceDigest);
  key("integrityCheck");
  text(referenceChecked ? "passed" : "skipped");
  key("manifest");
  text(referenceManifest ? "matched" : "none");
  if (!referenceRelease.empty()) {
    key("release");
    text(referenceRelease);
  }
  key("files");
  json.StartArray();
  for (size_t i = 0; i < referenceSizes.size(); ++i) {
    json.StartObject();
    key("name");
    text(ReferenceFiles::kNames[i]);
    key("bytes");
    json.Uint64(referenceSizes[i]);
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  key("inputs");
  json.StartArray();
  for (const Input& input : inputs) {
    json.StartObject();
    key("path");
    text(input.standardInput ? "-" : input.path);
    key("kind");
    text(input.standardInput ? "standard input (" + input.kind + ")" : input.kind);
    // The size of a file; of anything else, what was read from it.
    key("bytes");
    json.Uint64(input.regularFile ? input.size : input.digest.bytesRead);
    key("bytesRead");
    json.Uint64(input.digest.bytesRead);
    key("sha256");
    text(input.digest.sha256);
    key("readToEnd");
    json.Bool(input.digest.readToEnd);
    if (!input.regularFile) {
      key("note");
      text("not a file: bytes and sha256 describe what was read");
    }
    json.EndObject();
  }
  json.EndArray();
  key("output");
  json.StartObject();
  key("path");
  text(outputPath);
  key("format");
  text(format);
  json.EndObject();
  key("records");
  json.Uint64(records);
  key("validSpells");
  json.Uint64(validSpells);
  key("invalidSpells");
  json.Uint64(invalidSpells);
  key("badRecords");
  json.Uint64(badRecords);
  key("started");
  text(UtcTime(started));
  key("ended");
  text(UtcTime(ended));
  key("exitStatus");
  json.Int(exitStatus);
  json.EndObject();
  std::string document(buffer.GetString(), buffer.GetSize());
  document.push_back('\n');
  return document;
}

bool ProvenanceRecord::Write(const std::string& path, std::string& error, InterruptWatch* watch) const {
  return AtomicFile::WriteWhole(path, ToJson(), error, watch, "the provenance file");
}

}  // namespace quorvel::host
