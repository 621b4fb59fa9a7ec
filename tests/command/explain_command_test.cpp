// quorvel explain and quorvel group --trace as users run them: the built command in a child
// process, on the demo reference data.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "command/command_runner.h"
#include "host/plugin/explain_reply.h"

namespace quorvel {
namespace {

using testing::CommandResult;
using testing::Lines;
using testing::ReadFile;
using testing::RunQuorvel;
using testing::ScratchFolder;

const std::string kExamples = QUORVEL_SOURCE_DIR "/examples/";
const std::string kGolden = QUORVEL_SOURCE_DIR "/tests/golden/";
// A stand-in that forwards every export but CS_Explain to the real plug-in.
const std::string kWithoutExplain = QUORVEL_BUILD_DIR "/libquorvel_forward_shim.so";

constexpr const char* kHipReplacement =
    R"({"Group":"APC","Spell":{"Id":"HIP","Episodes":[{"Id":"1","PROCODET":"RZZ","Age":"71","SEX":"2","CLASSPAT":"1",)"
    R"("ADMISORC":"19","ADMIMETH":"11","DISDEST":"19","DISMETH":"1","EpiDur":"4","MAINSPEF":"110","TRETSPEF":"110",)"
    R"("NEOCARE":"8","Diagnosis":["M161"],"Procedure":["W371","Z943"]}]}})";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The demo data comes with names for its HRGs and codes, which the headings show.
TEST(ExplainCommandTest, TreeShowsTheStepsTheDecidingRowsAndTheWhyNot) {
  ScratchFolder folder;
  const std::string input = folder.Write("hip.jsonl", std::string(kHipReplacement) + "\n");
  const CommandResult result = RunQuorvel({"explain", "--why-not", "HN12A", "--why-not", "HD26C", input});
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(result.out.starts_with(input +
                                     " line 1: APC spell HIP HN12C (P), valid \xE2\x80\x94 Hip replacement, without "
                                     "major complications\n"))
      << result.out;
  const std::vector<std::string> kLines = {
      // Asked for, so answered first.
      "  why not HN12A? \xE2\x80\x94 Hip replacement, with major complications",
      "    episode 1 (Id 1), Procedure HRG, Core1 OPCS W371:",
      "      line 412: a rule of the outcome failed",
      "  why not HD26C? \xE2\x80\x94 Hip arthritis treated without surgery",
      "      line 400: held: the look-up gave it; a later choice took another HRG",
      "  episode 1 (Id 1): HN12C (P), valid \xE2\x80\x94 Hip replacement, without major complications",
      "    Procedure HRG",
      "      dominant procedure: W371 at 0 (rank 7), over Z943 at 1 (not in ProcHier)",
      "      Core1 OPCS W371: HN12C (TriggerAndRulesToHrg.csv line 413)",
      "          HN12A (line 412), rule APC_CCMajor: fails",
      "            APC_CCMajor (RuleDefs.csv line 16) SumListValues DiagnosisCC 2-99 in APC_CC, at least 3: "
      "fails, sum 0",
      "      ProcHRG = HN12C",
      "      HRG: ProcHRG HN12C (P), over DiagHRG HD26C (D)",
      "      HRG = HN12C",
      "    Spell fields",
      "      SpellReportFlag = 1 (was 0)",
  };
  size_t at = 0;
  for (const std::string& line : kLines) {
    const size_t found = result.out.find("\n" + line + "\n", at);
    EXPECT_NE(std::string::npos, found) << "missing, or out of order: " << line << "\n" << result.out;
    if (found != std::string::npos) at = found;
  }
  EXPECT_FALSE(Contains(result.out, "\x1b[")) << "no colour off a terminal";
}

// --labels names codes as the user's files do (a later file wins over the demo labels); a labels
// file that cannot be used stops the command before anything is printed.
TEST(ExplainCommandTest, LabelFilesNameTheHrgsAndOneThatCannotBeReadExitsThree) {
  ScratchFolder folder;
  const std::string input = folder.Write("hip.jsonl", std::string(kHipReplacement) + "\n");
  const std::string labels = folder.Write("names.csv", "code,description\nhn12c,\"Hip, primary\"\n");
  const CommandResult named = RunQuorvel({"explain", "--quiet", "--labels", labels, input});
  ASSERT_EQ(0, named.status) << named.err;
  EXPECT_TRUE(Contains(named.out, "  episode 1 (Id 1): HN12C (P), valid \xE2\x80\x94 Hip, primary\n")) << named.out;

  const std::string broken = folder.Write("broken.csv", "code,description\nHN12C,Hip,primary\n");
  const CommandResult refused = RunQuorvel({"explain", "--quiet", "--labels", broken, input});
  EXPECT_EQ(3, refused.status);
  EXPECT_TRUE(Contains(refused.err, "labels file " + broken + " line 2: 3 cells")) << refused.err;
  EXPECT_EQ("", refused.out);
}

// --why-not takes HRGs as a coder types them: any case, several to a value.
TEST(ExplainCommandTest, WhyNotTakesCodesInAnyCaseAndSeveralSeparatedByCommas) {
  ScratchFolder folder;
  const std::string input = folder.Write("hip.jsonl", std::string(kHipReplacement) + "\n");
  const CommandResult apart = RunQuorvel({"explain", "--quiet", "--why-not", "HN12A", "--why-not", "HD26C", input});
  ASSERT_EQ(0, apart.status) << apart.err;
  const CommandResult together = RunQuorvel({"explain", "--quiet", "--why-not", "hn12a, Hd26c,HN12A", input});
  ASSERT_EQ(0, together.status) << together.err;
  EXPECT_EQ(apart.out, together.out);
}

// --json prints what CS_Explain answers, one line per record: the reply of group with the trace as
// its last member.
TEST(ExplainCommandTest, JsonGivesTheGroupReplyWithItsTraceForEveryRecord) {
  for (const char* name : {"apc", "nac", "em", "nrd"}) {
    const CommandResult result = RunQuorvel({"explain", "--quiet", "--json", kExamples + name + ".jsonl"});
    ASSERT_EQ(0, result.status) << result.err;
    const std::vector<std::string> golden = Lines(ReadFile(kGolden + name + ".replies.jsonl"));
    const std::vector<std::string> explained = Lines(result.out);
    ASSERT_EQ(golden.size(), explained.size()) << name;
    for (size_t i = 0; i < golden.size(); ++i) {
      std::string reply;
      std::string_view trace;
      ASSERT_TRUE(host::ExplainReply::Split(explained[i], reply, trace)) << name << " line " << i + 1;
      EXPECT_EQ(golden[i], reply) << name << " line " << i + 1;
    }
  }
}

TEST(ExplainCommandTest, CsvIsReadAsGroupReadsItAndBadRecordsAreSaid) {
  ScratchFolder folder;
  std::string csv = ReadFile(kExamples + "apc_episodes.csv");
  csv += "APC,CSV-SHORT,1,RZZ\n";
  const std::string input = folder.Write("spells.csv", csv);
  const CommandResult tree = RunQuorvel({"explain", "--quiet", input});
  ASSERT_EQ(0, tree.status) << tree.err;
  EXPECT_TRUE(Contains(tree.out, "spells.csv line 2: APC spell CSV-MED-01")) << tree.out;
  EXPECT_TRUE(Contains(tree.out, "spells.csv line 7: not explained: ")) << tree.out;
  const CommandResult json = RunQuorvel({"explain", "--quiet", "--json", input});
  const std::vector<std::string> lines = Lines(json.out);
  // Three spells, then the short row.
  ASSERT_EQ(4u, lines.size()) << json.out;
  EXPECT_TRUE(lines.back().starts_with(R"({"Trace":{"Request":")")) << lines.back();
  EXPECT_TRUE(Contains(lines.back(), "spells.csv line 7")) << lines.back();

  ScratchFolder broken;
  const std::string bad = broken.Write("bad.jsonl", "nonsense\n" + std::string(kHipReplacement) + "\n");
  const CommandResult said = RunQuorvel({"explain", "--quiet", bad});
  EXPECT_EQ(0, said.status);
  EXPECT_TRUE(Contains(said.out, "bad.jsonl line 1: not explained: not JSON: Invalid value. (at character 2)"))
      << said.out;
  EXPECT_TRUE(Contains(said.out, "bad.jsonl line 2: APC spell HIP")) << said.out;
}

TEST(ExplainCommandTest, PluginWithoutExplainExitsTwoAndSaysSo) {
  ScratchFolder folder;
  const std::string input = folder.Write("hip.jsonl", std::string(kHipReplacement) + "\n");
  const CommandResult explain = RunQuorvel({"explain", "--quiet", "--plugin", kWithoutExplain, input});
  EXPECT_EQ(2, explain.status);
  EXPECT_TRUE(Contains(explain.err, "has no CS_Explain, so it cannot explain")) << explain.err;
  EXPECT_EQ("", explain.out);
  const CommandResult group =
      RunQuorvel({"group", "--quiet", "--plugin", kWithoutExplain, "--trace", folder.Path("t.jsonl"), input});
  EXPECT_EQ(2, group.status);
  EXPECT_TRUE(Contains(group.err, "has no CS_Explain, so it cannot write --trace")) << group.err;
  // Grouping itself still works with such a plug-in.
  EXPECT_EQ(0, RunQuorvel({"group", "--quiet", "--plugin", kWithoutExplain, input}).status);
}

// refdata show answers from the prepared tables, through the plug-in: the text a coder reads, or
// the plug-in's answers as they are.
TEST(RefdataShowTest, EachItemWithItsRowsOrThePluginsAnswersAsJson) {
  const CommandResult shown = RunQuorvel({"refdata", "show", "--quiet", "hn12a", "W371", "NOTHING", "UZ14Z"});
  ASSERT_EQ(0, shown.status) << shown.err;
  for (const char* line : {
           "HN12A \xE2\x80\x94 Hip replacement, with major complications (asked as hn12a)",
           "    Core1 OPCS W371 (TriggerAndRulesToHrg.csv line 412), rule APC_CCMajor, in the group at line 412 with "
           "gate TRUE",
           "    ProcHier: value 7",
           "        HN12C (TriggerAndRulesToHrg.csv line 413), rule TRUE",
           "NOTHING: not in the reference data (no HRG, code, list or rule of that name)",
           // Named from the reference data's own description (Code.csv), which the demo labels leave out.
           "UZ14Z \xE2\x80\x94 Renal Dataset Error",
       }) {
    EXPECT_TRUE(Contains("\n" + shown.out, std::string("\n") + line + "\n")) << line << "\n" << shown.out;
  }
  const CommandResult json = RunQuorvel({"refdata", "show", "--quiet", "--json", "HN12A", "APC_CC"});
  ASSERT_EQ(0, json.status) << json.err;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(2u, lines.size()) << json.out;
  EXPECT_TRUE(lines[0].starts_with(R"({"Item":"HN12A","HRG":{"Outcomes":[{"Table":"Core1 OPCS","Key":"W371",)"))
      << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"({"Item":"APC_CC","List":{"Name":"APC_CC","Count":5,)")) << lines[1];
}

TEST(RefdataShowTest, PluginWithoutDescribeExitsTwoAndSaysSo) {
  const CommandResult shown = RunQuorvel({"refdata", "show", "--quiet", "--plugin", kWithoutExplain, "HN12A"});
  EXPECT_EQ(2, shown.status);
  EXPECT_TRUE(Contains(shown.err, "has no CS_Describe")) << shown.err;
  EXPECT_EQ("", shown.out);
}

// The command's standard output on a terminal, through a pseudo-terminal, with env set.
std::string OnTerminal(const std::vector<std::string>& args, const char* noColour) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return "<forkpty failed>";
  if (pid == 0) {
    if (noColour) setenv("NO_COLOR", noColour, 1);
    std::string program = QUORVEL_BUILD_DIR "/quorvel";
    std::vector<std::string> copies(args);
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST(ExplainCommandTest, ColourOnlyOnATerminalAndNeverWithNoColor) {
  ScratchFolder folder;
  const std::string input = folder.Write("hip.jsonl", std::string(kHipReplacement) + "\n");
  const std::vector<std::string> args = {"explain", "--quiet", input};
  EXPECT_TRUE(Contains(OnTerminal(args, nullptr), "\x1b[32mholds\x1b[0m"));
  const std::string plain = OnTerminal(args, "1");
  EXPECT_TRUE(Contains(plain, "holds"));
  EXPECT_FALSE(Contains(plain, "\x1b[")) << "NO_COLOR";
  EXPECT_FALSE(Contains(OnTerminal({"explain", "--quiet", "--json", input}, nullptr), "\x1b["));
}

// group --trace: the output is the output without it, byte for byte, and the trace file has the
// trace of every record (a CSV spell) on its own line, in input order: what explain --json gives.
TEST(GroupTraceTest, TracesGoBesideTheUnchangedOutputOneLinePerRecord) {
  ScratchFolder folder;
  struct Case {
    std::string input;
    std::string golden;
  };
  const Case kCases[] = {
      {kExamples + "apc.jsonl", kGolden + "apc.replies.jsonl"},
      {kExamples + "pcc.jsonl", kGolden + "pcc.replies.jsonl"},
      {kExamples + "apc_episodes.csv", kGolden + "apc_episodes.out.csv"},
  };
  for (const Case& c : kCases) {
    const std::string trace = folder.Path("trace.jsonl");
    const CommandResult grouped = RunQuorvel({"group", "--quiet", "--threads", "3", "--trace", trace, c.input});
    ASSERT_EQ(0, grouped.status) << grouped.err;
    EXPECT_EQ(ReadFile(c.golden), grouped.out) << c.input;
    const CommandResult explained = RunQuorvel({"explain", "--quiet", "--json", c.input});
    std::vector<std::string> expected;
    for (const std::string& line : Lines(explained.out)) {
      std::string reply;
      std::string_view traceText;
      ASSERT_TRUE(host::ExplainReply::Split(line, reply, traceText)) << line.substr(0, 200);
      expected.emplace_back(traceText);
    }
    EXPECT_EQ(expected, Lines(ReadFile(trace))) << c.input;
  }
  // A bad line still gets its line in the trace, so lines stay in step with the records.
  const std::string mixed = folder.Write("mixed.jsonl", "nonsense\n" + std::string(kHipReplacement) + "\n");
  const CommandResult grouped = RunQuorvel({"group", "--quiet", "--trace", folder.Path("t.jsonl"), mixed});
  const std::vector<std::string> traces = Lines(ReadFile(folder.Path("t.jsonl")));
  ASSERT_EQ(2u, traces.size());
  EXPECT_EQ(R"x({"Request":"not JSON: Invalid value. (at character 2)"})x", traces[0]);
  EXPECT_TRUE(traces[1].starts_with(R"({"Mode":"APC","Episodes":[{"Id":"1","Events":[)")) << traces[1];
}

TEST(GroupTraceTest, TraceMustBeAFileOfItsOwn) {
  ScratchFolder folder;
  const std::string input = folder.Write("hip.jsonl", std::string(kHipReplacement) + "\n");
  const CommandResult intoInput = RunQuorvel({"group", "--quiet", "--trace", input, input});
  EXPECT_EQ(1, intoInput.status);
  EXPECT_TRUE(Contains(intoInput.err, "is also an input")) << intoInput.err;
  const CommandResult withOutput = RunQuorvel({"group", "--quiet", "--trace", "-", input});
  EXPECT_EQ(1, withOutput.status);
  EXPECT_TRUE(Contains(withOutput.err, "--trace and the output both go to standard output")) << withOutput.err;
  const std::string out = folder.Path("out.jsonl");
  EXPECT_EQ(1, RunQuorvel({"group", "--quiet", "--output", out, "--trace", out, input}).status);
}

}  // namespace
}  // namespace quorvel
