// Reference data a user can trust, through the built command: damaged copies of the demo folder
// are refused by every command that prepares it (and grouped exactly as the plug-in would when
// the check is skipped), the folder digest names the files exactly, and the provenance file says
// what made an output.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "base/json.h"
#include "command/command_runner.h"
#include "refdata/encrypted_csv_writer.h"
#include "support/plugin_library.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

using testing::CommandResult;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;

const std::string kDemoPlain = QUORVEL_SOURCE_DIR "/refdata/demo/";
const std::string kDemoFolder = QUORVEL_BUILD_DIR "/refdata/demo/";
const std::vector<std::string> kFiles = {"ValidationLists.csv",      "Lists.csv",       "RuleDefs.csv",
                                         "TriggerAndRulesToHrg.csv", "Combination.csv", "Code.csv"};

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// The folder digest as the README describes it, computed here on its own.
std::string FolderDigest(const std::string& folder) {
  std::string stream;
  for (const std::string& plain : kFiles) {
    const std::string name = plain + ".enc";
    const std::string bytes = ReadFile(folder + "/" + name);
    stream += name;
    stream.push_back('\0');
    for (int i = 7; i >= 0; --i) stream.push_back(static_cast<char>((bytes.size() >> (8 * i)) & 0xFF));
    stream += bytes;
  }
  return Sha256Hex(stream);
}

std::map<std::string, std::string> DemoPlaintext() {
  std::map<std::string, std::string> files;
  for (const std::string& name : kFiles) files[name] = ReadFile(kDemoPlain + name);
  return files;
}

// Enciphers plaintext files into folder/, as 'refdata encrypt' does.
std::string Encipher(const std::string& folder, const std::map<std::string, std::string>& files) {
  fs::create_directories(folder);
  const EncryptedCsvWriter writer(kDefaultReferenceKey);
  for (const auto& [name, text] : files) {
    if (!writer.Write(folder + "/" + name + ".enc", text)) throw std::runtime_error("cannot write " + folder);
  }
  return folder;
}

std::string CopyDemo(const std::string& folder) {
  fs::create_directories(folder);
  for (const std::string& name : kFiles) fs::copy_file(kDemoFolder + name + ".enc", folder + "/" + name + ".enc");
  return folder;
}

size_t LineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Replaces line number (1-based) of text by what edit makes of it.
template <typename Edit>
std::string EditLine(const std::string& text, size_t number, Edit edit) {
  std::vector<std::string> lines = Lines(text);
  lines[number - 1] = edit(lines[number - 1]);
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// 'refdata encrypt' of the demo plaintext into folder, with a release name.
std::string EncryptDemo(const std::string& folder, const std::string& release) {
  const CommandResult run = RunQuorvel({"refdata", "encrypt", "--release", release, kDemoPlain, folder});
  if (run.status != 0) throw std::runtime_error("encrypt failed: " + run.err);
  return folder;
}

void FlipByte(const std::string& path, size_t at) {
  std::string bytes = ReadFile(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every example request, one per line: the input of the grouping runs.
std::string AllExamples(const ScratchFolder& scratch) {
  std::string text;
  for (const char* example : {"apc", "nac", "em", "acc", "pcc", "ncc", "nrd"}) {
    text += ReadFile(QUORVEL_SOURCE_DIR "/examples/" + std::string(example) + ".jsonl");
  }
  return scratch.Write("examples.jsonl", text);
}

// What the plug-in itself makes of the input under folder: its replies, one per line, or
// nothing when it does not prepare.
struct PluginRun {
  bool prepared;
  std::string replies;
};
PluginRun GroupWithPlugin(testing::PluginLibrary& plugin, const std::string& folder, const std::string& input,
                          const char* key) {
  plugin.setReferenceKey(key);
  PluginRun run{plugin.prepare((folder + "/").c_str()), ""};
  if (!run.prepared) return run;
  for (const std::string& line : Lines(ReadFile(input))) run.replies += plugin.Process(line) + "\n";
  return run;
}

TEST(RefdataTrustTest, DamagedDemoFoldersAreRefusedAndGroupedAsThePluginWouldWhenTheCheckIsSkipped) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  const std::map<std::string, std::string> plain = DemoPlaintext();
  struct Case {
    std::string name;
    std::string folder;
    std::string says;  // in the check's message: the file and line
    std::string key;
  };
  std::vector<Case> cases;
  // A blank line, a short line and a ';' for a ',' in the middle of each kind of file.
  for (const std::string& file : kFiles) {
    const size_t middle = (LineCount(plain.at(file)) + 1) / 2;
    const std::string at = file + ".enc line " + std::to_string(middle);
    struct Damage {
      const char* name;
      std::string (*edit)(const std::string&);
      size_t reportedLine;
    };
    const Damage kDamages[] = {
        {"blank", [](const std::string&) { return std::string(); }, middle + 1},
        {"short", [](const std::string& line) { return line.substr(0, line.rfind(',')); }, middle},
        {"semicolon",
         [](const std::string& line) { return line.substr(0, line.find(',')) + ";" + line.substr(line.find(',') + 1); },
         middle},
    };
    for (const Damage& damage : kDamages) {
      std::map<std::string, std::string> files = plain;
      files[file] = EditLine(files[file], middle, damage.edit);
      const std::string name = file + "-" + damage.name;
      cases.push_back({name, Encipher(scratch.Path(name), files),
                       file + ".enc line " + std::to_string(damage.reportedLine) + ": ", ""});
    }
  }
  // Files cut short: by 3 bytes each; in half, the lists and the rules, which later files name.
  for (const std::string& file : kFiles) {
    const std::string name = file + "-cut3";
    const std::string folder = CopyDemo(scratch.Path(name));
    fs::resize_file(folder + "/" + file + ".enc", fs::file_size(folder + "/" + file + ".enc") - 3);
    cases.push_back({name, folder, file + ".enc line ", ""});
  }
  for (const std::string& file : {std::string("Lists.csv"), std::string("RuleDefs.csv")}) {
    const std::string name = file + "-half";
    const std::string folder = CopyDemo(scratch.Path(name));
    fs::resize_file(folder + "/" + file + ".enc", fs::file_size(folder + "/" + file + ".enc") / 2);
    cases.push_back({name, folder, file + ".enc line ", ""});
  }
  // An empty file, for every table a grouping method reads.
  for (size_t i = 0; i + 1 < kFiles.size(); ++i) {
    const std::string name = kFiles[i] + "-empty";
    const std::string folder = CopyDemo(scratch.Path(name));
    std::ofstream(folder + "/" + kFiles[i] + ".enc", std::ios::trunc);
    cases.push_back({name, folder, kFiles[i] + ".enc line 1: is empty", ""});
  }
  cases.push_back({"wrong key", kDemoFolder, "is the key right?", "not-the-demo-key"});

  testing::PluginLibrary plugin;
  for (const Case& c : cases) {
    std::vector<std::string> key;
    if (!c.key.empty()) key = {"--key", c.key};
    std::vector<std::string> args = {"refdata", "check", c.folder};
    args.insert(args.end(), key.begin(), key.end());
    const CommandResult check = RunQuorvel(args);
    EXPECT_EQ(2, check.status) << c.name << "\n" << check.err;
    EXPECT_NE(std::string::npos, check.err.find(c.says)) << c.name << "\n" << check.err;

    const std::string output = scratch.Path(c.name + ".out.jsonl");
    args = {"group", "--refdata", c.folder, "--output", output, input};
    args.insert(args.end(), key.begin(), key.end());
    const CommandResult group = RunQuorvel(args);
    EXPECT_EQ(2, group.status) << c.name << "\n" << group.err;
    EXPECT_NE(std::string::npos, group.err.find(c.says)) << c.name << "\n" << group.err;
    EXPECT_FALSE(fs::exists(output)) << c.name;
    EXPECT_FALSE(fs::exists(output + ".provenance.json")) << c.name;

    args = {"group", "--skip-refdata-check", "--quiet", "--refdata", c.folder, input};
    args.insert(args.end(), key.begin(), key.end());
    const CommandResult skipped = RunQuorvel(args);
    const PluginRun expected = GroupWithPlugin(plugin, c.folder, input, c.key.empty() ? nullptr : c.key.c_str());
    EXPECT_EQ(expected.prepared ? 0 : 2, skipped.status) << c.name << "\n" << skipped.err;
    EXPECT_EQ(expected.replies, skipped.out) << c.name;
  }
}

// Damage that reads as tables: each refused with its file and line, or, where it is only odd,
// warned of with them by the check and by every run, which then groups as the plug-in would.
TEST(RefdataTrustTest, DataThatReadsAsATableButIsDamagedIsRefusedOrWarnedOf) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  const std::map<std::string, std::string> plain = DemoPlaintext();
  struct Case {
    std::string name;
    std::string folder;
    int status;        // of check and group
    std::string says;  // with the file and line
  };
  std::vector<Case> cases;
  auto edited = [&](const std::string& name, const std::string& file, std::string text) {
    std::map<std::string, std::string> files = plain;
    files[file] = std::move(text);
    return Encipher(scratch.Path(name), files);
  };
  const std::string& triggers = plain.at("TriggerAndRulesToHrg.csv");
  cases.push_back({"misspelt rule set",
                   edited("misspelt", "TriggerAndRulesToHrg.csv",
                          EditLine(triggers, 413, [](const std::string& line) { return line.substr(1); })),
                   0,
                   "TriggerAndRulesToHrg.csv.enc line 413: rule set \"ore1\" with trigger kind \"OPCS\" (1 row) "
                   "is read by no grouping method, so its rows are never used; a misspelt \"Core1\"?"});
  const std::string hn12c = Lines(triggers)[412];
  cases.push_back({"a copy of a trigger row placed first",
                   edited("copied-first", "TriggerAndRulesToHrg.csv",
                          EditLine(triggers, 412, [&](const std::string& line) { return hn12c + "\n" + line; })),
                   0,
                   "TriggerAndRulesToHrg.csv.enc line 412: is repeated at line 414 in the same entry, with 1 other "
                   "rows of the entry between them"});
  cases.push_back({"a code twice in one list with two values",
                   edited("two-values", "Lists.csv", plain.at("Lists.csv") + "ACC_Supported,290,5\n"), 2,
                   "Lists.csv.enc line 513: list \"ACC_Supported\" gives code \"290\" the value 5 where line 300 "
                   "gives it 1"});
  std::string withoutSex;
  for (const std::string& line : Lines(plain.at("ValidationLists.csv"))) {
    if (!line.starts_with("SEX,")) withoutSex += line + "\n";
  }
  cases.push_back({"a validation list removed", edited("no-sex", "ValidationLists.csv", withoutSex), 0,
                   "ValidationLists.csv.enc: has no validation list \"SEX\", which an input check of the grouping "
                   "methods reads: that check is passed over"});
  cases.push_back({"procedure combinations with only their header",
                   edited("no-combinations", "Combination.csv", "Procedure,RuleId,Replacement\n"), 2,
                   "Combination.csv.enc line 2: holds no rows"});
  // A changed byte: its 8-byte block deciphers to noise. In any block of the combinations, the
  // damaged file is named, not the rules that a name turned to noise would then be missing from.
  std::vector<std::pair<std::string, size_t>> flips = {{"Lists.csv", 4000}};
  for (size_t at = 3; at < plain.at("Combination.csv").size(); at += 8) flips.emplace_back("Combination.csv", at);
  for (const auto& [file, at] : flips) {
    const std::string name = "flipped-" + file + "-" + std::to_string(at);
    const std::string folder = Encipher(scratch.Path(name), plain);
    FlipByte(folder + "/" + file + ".enc", at);
    cases.push_back({name, folder, 2, file + ".enc line "});
  }

  testing::PluginLibrary plugin;
  for (const Case& c : cases) {
    const CommandResult check = RunQuorvel({"refdata", "check", c.folder});
    EXPECT_EQ(c.status, check.status) << c.name << "\n" << check.err;
    EXPECT_NE(std::string::npos, check.err.find(c.folder + "/" + c.says)) << c.name << "\n" << check.err;
    const CommandResult group = RunQuorvel({"group", "--quiet", "--refdata", c.folder, input});
    EXPECT_EQ(c.status, group.status) << c.name << "\n" << group.err;
    EXPECT_NE(std::string::npos, group.err.find(c.says)) << c.name << "\n" << group.err;
    if (c.status == 0) {
      EXPECT_NE(std::string::npos, group.err.find("quorvel group: warning: ")) << c.name << "\n" << group.err;
      EXPECT_EQ(GroupWithPlugin(plugin, c.folder, input, nullptr).replies, group.out) << c.name;
    }
    // Never the raw noise of a damaged block on the terminal.
    for (const std::string& said : {check.err, group.err}) {
      EXPECT_TRUE(std::all_of(said.begin(), said.end(),
                              [](char ch) { return ch == '\n' || static_cast<unsigned char>(ch) >= 0x20; }))
          << c.name << "\n"
          << said;
    }
  }
}

TEST(RefdataTrustTest, IntactFoldersPass) {
  ScratchFolder scratch;
  std::map<std::string, std::string> noDescriptions = DemoPlaintext();
  noDescriptions["Code.csv"] = "";  // read by no grouping method
  for (const std::string& folder : {kDemoFolder, Encipher(scratch.Path("no-descriptions"), noDescriptions),
                                    std::string(QUORVEL_BUILD_DIR "/synthetic/small/refdata")}) {
    const CommandResult check = RunQuorvel({"refdata", "check", folder});
    EXPECT_EQ(0, check.status) << folder << "\n" << check.err;
    EXPECT_EQ("", check.err) << folder;
    EXPECT_EQ(6u, static_cast<size_t>(std::count(check.out.begin(), check.out.end(), ';'))) << check.out;
  }
}

TEST(RefdataTrustTest, DigestIsOfTheBytesOfTheSixFiles) {
  ScratchFolder scratch;
  auto digestOf = [](const std::string& folder) {
    const CommandResult check = RunQuorvel({"refdata", "check", folder});
    const size_t at = check.out.find("digest sha256:");
    return at == std::string::npos ? "<none>\n" + check.out + check.err : check.out.substr(at + 14, 64);
  };
  const std::string demo = digestOf(kDemoFolder);
  EXPECT_EQ(FolderDigest(kDemoFolder), demo) << "the layout the README gives";
  EXPECT_EQ(demo, digestOf(CopyDemo(scratch.Path("copy"))));
  std::set<std::string> seen = {demo};
  for (const std::string& file : kFiles) {
    const std::string folder = CopyDemo(scratch.Path("changed-" + file));
    const std::string path = folder + "/" + file + ".enc";
    std::string bytes = ReadFile(path);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const std::string changed = digestOf(folder);
    EXPECT_EQ(FolderDigest(folder), changed) << file;
    EXPECT_TRUE(seen.insert(changed).second) << "one byte of " << file << " changes the digest";
  }
  // The summary of a run names the folder by its digest, with the plug-in's version.
  const CommandResult group = RunQuorvel({"group", QUORVEL_SOURCE_DIR "/examples/em.jsonl"});
  EXPECT_NE(std::string::npos, group.err.find("(sha256:" + demo + "), plug-in ")) << group.err;
  EXPECT_NE(std::string::npos, group.err.find("Quorvel 1.1")) << group.err;
}

// A member of a parsed JSON object, as text or number.
uint64_t Count(const rapidjson::Value& record, const char* name) { return record[name].GetUint64(); }

// "Summary: 37 records", "spells: 21 valid, 16 invalid", "bad records: 1" of a run's summary.
uint64_t SummaryNumber(const std::string& summary, const std::string& before) {
  const size_t at = summary.find(before);
  return at == std::string::npos ? ~0ull : std::stoull(summary.substr(at + before.size()));
}

TEST(RefdataTrustTest, ProvenanceRecordsWhatMadeTheOutput) {
  ScratchFolder scratch;
  const std::string file = AllExamples(scratch);
  const std::string piped =
      scratch.Write("piped.jsonl", ReadFile(QUORVEL_SOURCE_DIR "/examples/em.jsonl") + "this is not a request\n");
  const std::string output = scratch.Path("out.jsonl");
  // A pipe on standard input, and the key in both of its forms, which the record leaves out.
  const std::string command = "cat '" + piped + "' | '" QUORVEL_BUILD_DIR "/quorvel' group --output '" + output +
                              "' --key=" + kDefaultReferenceKey + " - '" + file + "' 2>'" + scratch.Path("err") + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << ReadFile(scratch.Path("err"));
  const std::string summary = ReadFile(scratch.Path("err"));
  const std::string text = ReadFile(output + ".provenance.json");
  EXPECT_EQ(std::string::npos, text.find(kDefaultReferenceKey)) << text;
  rapidjson::Document record;
  record.Parse(text.c_str());
  ASSERT_TRUE(record.IsObject()) << text;

  EXPECT_EQ(SummaryNumber(summary, "Summary: "), Count(record, "records")) << summary;
  EXPECT_EQ(SummaryNumber(summary, "spells: "), Count(record, "validSpells")) << summary;
  EXPECT_EQ(SummaryNumber(summary, "valid, "), Count(record, "invalidSpells")) << summary;
  EXPECT_EQ(1u, Count(record, "badRecords"));
  EXPECT_EQ(SummaryNumber(summary, "bad records: "), Count(record, "badRecords")) << summary;
  EXPECT_EQ(0, record["exitStatus"].GetInt());

  const auto& arguments = record["commandLine"];
  std::vector<std::string> shown;
  for (const auto& argument : arguments.GetArray()) shown.push_back(argument.GetString());
  EXPECT_EQ((std::vector<std::string>{QUORVEL_BUILD_DIR "/quorvel", "group", "--output", output, "--key=(not recorded)",
                                      "-", file}),
            shown);
  EXPECT_EQ(QUORVEL_BUILD_DIR "/libquorvel.so", std::string(record["plugin"]["path"].GetString()));
  EXPECT_EQ("Quorvel 1.1 (Orvandel 2022-23)", std::string(record["plugin"]["version"].GetString()));
  const auto& reference = record["referenceData"];
  EXPECT_EQ(FolderDigest(kDemoFolder), reference["sha256"].GetString());
  EXPECT_EQ("passed", std::string(reference["integrityCheck"].GetString()));
  EXPECT_EQ("matched", std::string(reference["manifest"].GetString())) << "the build's demo folder has one";
  EXPECT_EQ("demo", std::string(reference["release"].GetString()));
  ASSERT_EQ(6u, reference["files"].Size());
  for (rapidjson::SizeType i = 0; i < 6; ++i) {
    const std::string name = reference["files"][i]["name"].GetString();
    EXPECT_EQ(kFiles[i] + ".enc", name);
    EXPECT_EQ(fs::file_size(kDemoFolder + name), reference["files"][i]["bytes"].GetUint64()) << name;
  }
  const auto& inputs = record["inputs"];
  ASSERT_EQ(2u, inputs.Size());
  EXPECT_EQ("standard input (pipe)", std::string(inputs[0]["kind"].GetString()));
  EXPECT_EQ(ReadFile(piped).size(), inputs[0]["bytes"].GetUint64());
  EXPECT_EQ(Sha256Hex(ReadFile(piped)), inputs[0]["sha256"].GetString()) << "what was read from the pipe";
  EXPECT_EQ("file", std::string(inputs[1]["kind"].GetString()));
  EXPECT_EQ(file, inputs[1]["path"].GetString());
  EXPECT_EQ(fs::file_size(file), inputs[1]["bytes"].GetUint64());
  EXPECT_EQ(Sha256Hex(ReadFile(file)), inputs[1]["sha256"].GetString());
  EXPECT_TRUE(inputs[1]["readToEnd"].GetBool());
  EXPECT_NE(std::string::npos, std::string(record["started"].GetString()).find('T'));
  EXPECT_EQ('Z', std::string(record["ended"].GetString()).back());

  // --provenance names the file, with the output on standard output; nothing else is left behind.
  const std::string named = scratch.Path("run.json");
  const CommandResult run =
      RunQuorvel({"group", "--quiet", "--provenance", named, "--key", kDefaultReferenceKey, file});
  ASSERT_EQ(0, run.status) << run.err;
  record.Parse(ReadFile(named).c_str());
  ASSERT_TRUE(record.IsObject());
  EXPECT_EQ(Lines(run.out).size(), Count(record, "records"));
  EXPECT_EQ("(not recorded)", std::string(record["commandLine"][6].GetString()));
  EXPECT_EQ("-", std::string(record["output"]["path"].GetString()));
  for (const auto& entry : fs::directory_iterator(scratch.Path())) {
    EXPECT_EQ(std::string::npos, entry.path().string().find(".partial")) << entry.path();
  }
  // A provenance file that would overwrite an input is refused before anything runs.
  EXPECT_EQ(1, RunQuorvel({"group", "--provenance", file, file}).status);
}

TEST(RefdataTrustTest, DecryptRefusesNoiseAndAnOutThatIsNotAFolder) {
  ScratchFolder scratch;
  const std::string out = scratch.Path("out");
  CommandResult run = RunQuorvel({"refdata", "decrypt", "--key", "not-the-demo-key", kDemoFolder, out});
  EXPECT_EQ(2, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("is the key right?")) << run.err;
  EXPECT_FALSE(fs::exists(out)) << "nothing written";
  const std::string existing = scratch.Write("existing", "keep me");
  for (const std::string& target : {std::string("-"), existing}) {
    run = RunQuorvel({"refdata", "decrypt", kDemoFolder, target});
    EXPECT_EQ(1, run.status) << target << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.err.find("OUT must be a folder")) << run.err;
  }
  EXPECT_EQ("keep me", ReadFile(existing));
  EXPECT_EQ(0, RunQuorvel({"refdata", "decrypt", kDemoFolder, out}).status);
  EXPECT_EQ(ReadFile(kDemoPlain + "Lists.csv"), ReadFile(out + "/Lists.csv"));
}

TEST(RefdataTrustTest, EncryptRefusesCrlfAndByteOrderMarksUnlessNormalised) {
  ScratchFolder scratch;
  const std::string plainFolder = scratch.Path("plain");
  fs::create_directory(plainFolder);
  for (const std::string& name : kFiles) {
    std::string text = ReadFile(kDemoPlain + name);
    if (name == "Lists.csv") text = EditLine(text, 3, [](const std::string& line) { return line + "\r"; });
    if (name == "Code.csv") text = "\xEF\xBB\xBF" + text;
    scratch.Write("plain/" + name, text);
  }
  const std::string out = scratch.Path("enc");
  CommandResult run = RunQuorvel({"refdata", "encrypt", plainFolder, out});
  EXPECT_EQ(2, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("Lists.csv line 3 ends in a carriage return")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("Code.csv line 1 starts with a UTF-8 byte-order mark")) << run.err;
  EXPECT_FALSE(fs::exists(out)) << "nothing written";
  run = RunQuorvel({"refdata", "encrypt", "--normalise", plainFolder, out});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(FolderDigest(kDemoFolder), FolderDigest(out)) << "the demo files, once normalised";
}

TEST(RefdataTrustTest, AFolderWithItsManifestPassesAndOneByteChangedAnywhereFails) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  const std::string pinned = EncryptDemo(scratch.Path("pinned"), "Demo 2024-25 r1");
  const CommandResult intact = RunQuorvel({"refdata", "check", pinned});
  EXPECT_EQ(0, intact.status) << intact.err;
  EXPECT_NE(std::string::npos, intact.out.find("pinned by its MANIFEST.json of release \"Demo 2024-25 r1\": matches"))
      << intact.out;
  EXPECT_EQ(FolderDigest(kDemoFolder), FolderDigest(pinned)) << "the same six files as the build's";
  EXPECT_EQ(0, RunQuorvel({"group", "--quiet", "--refdata", pinned, input}).status);

  struct Case {
    std::string name;
    std::string folder;
    std::string says;  // the file named, in the check's message
  };
  std::vector<Case> cases;
  // One byte at the start, in the middle and in the last block of every file.
  for (const std::string& plain : kFiles) {
    const std::string file = plain + ".enc";
    const size_t size = fs::file_size(pinned + "/" + file);
    for (const size_t at : {size_t{0}, size / 2, size - 1}) {
      const std::string name = plain + "-byte-" + std::to_string(at);
      fs::copy(pinned, scratch.Path(name));
      FlipByte(scratch.Path(name) + "/" + file, at);
      cases.push_back({name, scratch.Path(name), name + "/" + file + ": has the SHA-256 "});
    }
  }
  // The validation lists of another folder: they read as well as the demo's own.
  fs::copy(pinned, scratch.Path("other-lists"));
  fs::copy_file(QUORVEL_BUILD_DIR "/synthetic/small/refdata/ValidationLists.csv.enc",
                scratch.Path("other-lists") + "/ValidationLists.csv.enc", fs::copy_options::overwrite_existing);
  cases.push_back({"other-lists", scratch.Path("other-lists"), "other-lists/ValidationLists.csv.enc: is "});
  // Trigger rows in another order: each row as it was, the folder's manifest as it was.
  std::map<std::string, std::string> reordered = DemoPlaintext();
  std::vector<std::string> triggers = Lines(reordered["TriggerAndRulesToHrg.csv"]);
  std::swap(triggers[411], triggers[412]);
  reordered["TriggerAndRulesToHrg.csv"].clear();
  for (const std::string& line : triggers) reordered["TriggerAndRulesToHrg.csv"] += line + "\n";
  Encipher(scratch.Path("reordered"), reordered);
  fs::copy_file(pinned + "/MANIFEST.json", scratch.Path("reordered/MANIFEST.json"));
  cases.push_back({"reordered", scratch.Path("reordered"), "reordered/TriggerAndRulesToHrg.csv.enc: has the SHA-256 "});
  // A manifest that is not the files' own.
  fs::copy(pinned, scratch.Path("manifest"));
  std::string manifest = ReadFile(pinned + "/MANIFEST.json");
  manifest.replace(manifest.find(FolderDigest(pinned)), 64, std::string(64, '0'));
  scratch.Write("manifest/MANIFEST.json", manifest);
  cases.push_back({"manifest", scratch.Path("manifest"), "manifest/MANIFEST.json: gives the folder digest 000"});
  fs::copy(pinned, scratch.Path("no-manifest"));
  scratch.Write("no-manifest/MANIFEST.json", "{\"files\":[]}");
  cases.push_back({"no-manifest", scratch.Path("no-manifest"), "no-manifest/MANIFEST.json: is no manifest"});

  for (const Case& c : cases) {
    const CommandResult check = RunQuorvel({"refdata", "check", c.folder});
    EXPECT_EQ(2, check.status) << c.name << "\n" << check.err;
    EXPECT_NE(std::string::npos, check.err.find(c.says)) << c.name << "\n" << check.err;
    EXPECT_NE(std::string::npos, check.out.find(": does not match")) << c.name << "\n" << check.out;
    // Refused as well when the integrity check is skipped: the pins hold.
    for (const bool skip : {false, true}) {
      std::vector<std::string> args = {"group", "--quiet", "--refdata", c.folder, input};
      if (skip) args.push_back("--skip-refdata-check");
      const CommandResult group = RunQuorvel(args);
      EXPECT_EQ(2, group.status) << c.name << (skip ? " skipped" : "") << "\n" << group.err;
      EXPECT_NE(std::string::npos, group.err.find(c.says)) << c.name << "\n" << group.err;
      EXPECT_EQ("", group.out) << c.name;
    }
  }
  // compare and serve prepare through the same check.
  const Case& changed = cases[1];
  CommandResult compare = RunQuorvel({"compare", "--quiet", "--refdata", pinned, "--refdata", changed.folder, input});
  EXPECT_EQ(2, compare.status) << compare.err;
  EXPECT_NE(std::string::npos, compare.err.find(changed.says)) << compare.err;
  CommandResult serve =
      RunQuorvel({"serve", "--port", "0", "--refdata", changed.folder}, testing::RunOptions{.timeoutSeconds = 30});
  EXPECT_EQ(2, serve.status) << serve.err;
  EXPECT_NE(std::string::npos, serve.err.find(changed.says)) << serve.err;
}

TEST(RefdataTrustTest, ExpectDigestPinsAFolderWithoutAManifest) {
  ScratchFolder scratch;
  const std::string input = AllExamples(scratch);
  // The six files alone, without the manifest the build writes beside them.
  const std::string bare = CopyDemo(scratch.Path("bare"));
  const std::string digest = FolderDigest(bare);
  const CommandResult unpinned = RunQuorvel({"refdata", "check", bare});
  EXPECT_EQ(0, unpinned.status) << unpinned.err;
  EXPECT_NE(std::string::npos, unpinned.out.find("unpinned: no MANIFEST.json and no --expect-digest")) << unpinned.out;

  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& given : {"sha256:" + digest, upper}) {
    const CommandResult check = RunQuorvel({"refdata", "check", "--expect-digest", given, bare});
    EXPECT_EQ(0, check.status) << given << "\n" << check.err;
    EXPECT_NE(std::string::npos, check.out.find("pinned by --expect-digest: matches")) << check.out;
  }
  const std::string other = std::string(63, '0') + "1";
  const CommandResult check = RunQuorvel({"refdata", "check", "--expect-digest", other, bare});
  EXPECT_EQ(2, check.status) << check.err;
  EXPECT_NE(std::string::npos, check.err.find("its digest is sha256:" + digest + ", not the sha256:" + other))
      << check.err;
  const CommandResult group = RunQuorvel({"group", "--quiet", "--refdata", bare, "--expect-digest", other, input});
  EXPECT_EQ(2, group.status) << group.err;
  EXPECT_EQ(0, RunQuorvel({"group", "--quiet", "--refdata", bare, "--expect-digest", digest, input}).status);
  // With the manifest too, both hold.
  EXPECT_EQ(2, RunQuorvel({"group", "--quiet", "--expect-digest", other, input}).status);
  // compare pins each side: old, then new.
  const std::string copy = CopyDemo(scratch.Path("copy"));
  EXPECT_EQ(0, RunQuorvel({"compare", "--quiet", "--refdata", bare, "--refdata", copy, "--expect-digest", digest,
                           "--expect-digest", digest, input})
                   .status);
  EXPECT_EQ(2, RunQuorvel({"compare", "--quiet", "--refdata", bare, "--refdata", copy, "--expect-digest", digest,
                           "--expect-digest", other, input})
                   .status);
  // Not a digest at all: a usage error.
  const CommandResult malformed = RunQuorvel({"group", "--expect-digest", "sha256:abc", input});
  EXPECT_EQ(1, malformed.status);
  EXPECT_NE(std::string::npos, malformed.err.find("64 hexadecimal digits")) << malformed.err;
}

}  // namespace
}  // namespace quorvel
