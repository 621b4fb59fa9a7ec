// Throughput and peak memory of `quorvel group` as users run it: the built command in a child
// process over generated APC spells on the demo reference data, with 1, 2 and all threads; and
// `quorvel compare` of the demo folder with a changed copy beside `group` on the same input. Peak
// memory is the child's maximum resident set; the same run over a tenth of the input shows that it
// does not grow with the input. The CSV run groups the same spells (about two rows each), so its
// records per second count spells too; so do the runs of the same rows as an extract writes them,
// through a column map (--map) and shuffled (--sort), beside the plain CSV run. The report run
// measures what --report adds to a group run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "refdata/reference_files.h"

namespace {

constexpr int64_t kLargeInput = 1000000;
constexpr int64_t kSmallInput = 100000;

int AllCores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Plausible admitted spells of one to three episodes, from a fixed seed so every run is the same.
struct Case {
  const char* diagnoses;
  const char* procedures;
  const char* specialty;
};
constexpr Case kCases[] = {
    {R"("J189","J449","E119")", "", "340"},
    {R"("M161")", R"("W371","Z943")", "110"},
    {R"("I210","I10X","E119")", R"("K401")", "320"},
    {R"("S720","W19X")", R"("W461","Z942")", "110"},
    {R"("H251")", R"("C751","Z941")", "130"},
    {R"("C349","E119")", R"("X711","X352")", "370"},
    {R"("K802")", R"("J183","Y751")", "100"},
    {R"("R074")", "", "300"},
    {R"("I251","E119")", "", "320"},
    {R"("T223","T312")", "", "100"},
};

struct Episode {
  int caseIndex, age, sex, duration;
};

template <typename Emit>
void GenerateSpells(int64_t count, Emit emit) {
  std::mt19937 random(20240601);
  std::vector<Episode> episodes;
  for (int64_t s = 0; s < count; ++s) {
    episodes.clear();
    int age = 18 + static_cast<int>(random() % 80);
    int sex = 1 + static_cast<int>(random() % 2);
    size_t n = 1 + random() % 3;
    for (size_t e = 0; e < n; ++e) {
      episodes.push_back({static_cast<int>(random() % std::size(kCases)), age, sex, static_cast<int>(random() % 15)});
    }
    emit(s, episodes);
  }
}

std::string DataFolder() {
  std::string folder = QUORVEL_BUILD_DIR "/bench-data";
  std::filesystem::create_directories(folder);
  return folder;
}

// Written once per size and reused by later runs.
std::string JsonLinesInput(int64_t count) {
  std::string path = DataFolder() + "/apc_" + std::to_string(count) + ".jsonl";
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path + ".part", std::ios::binary);
  GenerateSpells(count, [&](int64_t s, const std::vector<Episode>& episodes) {
    out << R"({"Group":"APC","Spell":{"Id":"B)" << s << R"(","Episodes":[)";
    for (size_t e = 0; e < episodes.size(); ++e) {
      const Episode& ep = episodes[e];
      const Case& c = kCases[ep.caseIndex];
      out << (e ? "," : "") << R"({"Id":")" << e + 1 << R"(","PROCODET":"RZZ","Age":")" << ep.age << R"(","SEX":")"
          << ep.sex << R"(","CLASSPAT":"1","ADMISORC":"19","ADMIMETH":"21","DISDEST":")"
          << (e + 1 == episodes.size() ? "19" : "98") << R"(","DISMETH":")" << (e + 1 == episodes.size() ? "1" : "8")
          << R"(","EpiDur":")" << ep.duration << R"(","MAINSPEF":")" << c.specialty << R"(","TRETSPEF":")"
          << c.specialty << R"(","NEOCARE":"8","Diagnosis":[)" << c.diagnoses << "]";
      if (*c.procedures) out << R"(,"Procedure":[)" << c.procedures << "]";
      out << "}";
    }
    out << "]}}\n";
  });
  out.close();
  std::filesystem::rename(path + ".part", path);
  return path;
}

std::string CsvInput(int64_t count) {
  std::string path = DataFolder() + "/apc_" + std::to_string(count) + ".csv";
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path + ".part", std::ios::binary);
  out << "SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EpiDur,MAINSPEF,TRETSPEF,NEOCARE,"
         "Diagnosis,Procedure\n";
  auto list = [](std::string codes) {
    std::string cell;
    for (char ch : codes) {
      if (ch == ',')
        cell += ';';
      else if (ch != '"')
        cell += ch;
    }
    return cell;
  };
  GenerateSpells(count, [&](int64_t s, const std::vector<Episode>& episodes) {
    for (size_t e = 0; e < episodes.size(); ++e) {
      const Episode& ep = episodes[e];
      const Case& c = kCases[ep.caseIndex];
      bool last = e + 1 == episodes.size();
      out << "B" << s << "," << e + 1 << ",RZZ," << ep.age << "," << ep.sex << ",1,19,21," << (last ? "19" : "98")
          << "," << (last ? "1" : "8") << "," << ep.duration << "," << c.specialty << "," << c.specialty << ",8,"
          << list(c.diagnoses) << "," << list(c.procedures) << "\n";
    }
  });
  out.close();
  std::filesystem::rename(path + ".part", path);
  return path;
}

// Runs the command; returns false when it did not exit 0. peakKiB: the child's maximum RSS.
bool RunCommand(const std::vector<std::string>& args, double& seconds, long& peakKiB) {
  std::string program = QUORVEL_BUILD_DIR "/quorvel";
  std::vector<std::string> copies(args);
  std::vector<char*> argv{program.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // A report on standard output would break up the benchmark's table.
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void GroupCommand(benchmark::State& state, bool csv) {
  int64_t records = state.range(0);
  int64_t threads = state.range(1) ? state.range(1) : AllCores();
  std::string input = csv ? CsvInput(records) : JsonLinesInput(records);
  std::vector<std::string> args = {"group", "--quiet", "--threads", std::to_string(threads), "--output", "/dev/null"};
  if (csv) args.insert(args.end(), {"--group", "APC"});
  args.push_back(input);
  long peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!RunCommand(args, seconds, peak)) {
      state.SkipWithError("quorvel group failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["records_per_s"] = benchmark::Counter(
      static_cast<double>(records) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_GroupJsonLines(benchmark::State& state) { GroupCommand(state, false); }
void BM_GroupCsv(benchmark::State& state) { GroupCommand(state, true); }

// threads 0: all cores.
BENCHMARK(BM_GroupJsonLines)
    ->ArgNames({"records", "threads"})
    ->Args({kLargeInput, 1})
    ->Args({kLargeInput, 2})
    ->Args({kLargeInput, 0})
    ->Args({kSmallInput, 0})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
// The demo folder with the trigger rows of one HRG giving another: a new reference year that
// changes a few spells. Made once with the command itself.
std::string ChangedReferenceFolder() {
  const std::string plain = DataFolder() + "/refdata-changed-plain";
  const std::string folder = DataFolder() + "/refdata-changed";
  if (std::filesystem::exists(folder + "/Code.csv.enc")) return folder;
  std::filesystem::create_directories(plain);
  for (const char* name : quorvel::ReferenceFiles::kPlainNames) {
    std::ifstream in(QUORVEL_SOURCE_DIR "/refdata/demo/" + std::string(name), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = text.find(",HN12C,"); at != std::string::npos; at = text.find(",HN12C,", at)) {
      text.replace(at + 1, 5, "HN99Z");
    }
    std::ofstream(plain + "/" + name, std::ios::binary) << text;
  }
  double seconds = 0;
  long peak = 0;
  RunCommand({"refdata", "encrypt", plain, folder}, seconds, peak);
  return folder;
}

// quorvel compare beside quorvel group over the same input on the same threads: compare groups
// every record twice, so half of group's rate is its ceiling.
void BM_CompareJsonLines(benchmark::State& state) {
  int64_t records = state.range(0);
  int64_t threads = state.range(1) ? state.range(1) : AllCores();
  std::string input = JsonLinesInput(records);
  const std::string changed = ChangedReferenceFolder();
  const std::vector<std::string> group = {"group",    "--quiet",   "--threads", std::to_string(threads),
                                          "--output", "/dev/null", input};
  const std::vector<std::string> compare = {"compare",   "--quiet",
                                            "--threads", std::to_string(threads),
                                            "--refdata", QUORVEL_BUILD_DIR "/refdata/demo",
                                            "--refdata", changed,
                                            "--output",  "/dev/null",
                                            input};
  double groupSeconds = 0;
  double compareSeconds = 0;
  long peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!RunCommand(group, seconds, peak)) {
      state.SkipWithError("quorvel group failed");
      return;
    }
    groupSeconds += seconds;
    if (!RunCommand(compare, seconds, peak)) {
      state.SkipWithError("quorvel compare failed");
      return;
    }
    compareSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  const double total = static_cast<double>(records) * static_cast<double>(state.iterations());
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["records_per_s"] = total / compareSeconds;
  state.counters["group_records_per_s"] = total / groupSeconds;
  state.counters["vs_group"] = groupSeconds / compareSeconds;  // target: at least 0.45
  state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
}

BENCHMARK(BM_CompareJsonLines)
    ->ArgNames({"records", "threads"})
    ->Args({kLargeInput, 1})
    ->Args({kLargeInput, 0})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

BENCHMARK(BM_GroupCsv)
    ->ArgNames({"records", "threads"})
    ->Args({kLargeInput, 0})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// What --report adds to a group run: runs without and with it, taken in turns, the fastest of each
// kept (a shared machine slows some runs down; none speeds one up). provenance 1: both write the
// provenance file, so the inputs are digested either way and the page alone is measured; 0: the
// page and the digests of the inputs it names. Target: under 1%.
void BM_GroupReport(benchmark::State& state) {
  constexpr int kTurns = 7;
  const int64_t records = state.range(0);
  const bool provenance = state.range(1) != 0;
  const std::string input = JsonLinesInput(records);
  std::vector<std::string> without = {"group", "--quiet", "--output", "/dev/null"};
  if (provenance) without.insert(without.end(), {"--provenance", DataFolder() + "/report_bench.provenance.json"});
  std::vector<std::string> with = without;
  with.insert(with.end(), {"--report", DataFolder() + "/report_bench.html"});
  without.push_back(input);
  with.push_back(input);
  double fastestWithout = 0;
  double fastestWith = 0;
  long peak = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < kTurns; ++turn) {
      double seconds = 0;
      if (!RunCommand(without, seconds, peak)) {
        state.SkipWithError("quorvel group failed");
        return;
      }
      fastestWithout = turn == 0 ? seconds : std::min(fastestWithout, seconds);
      if (!RunCommand(with, seconds, peak)) {
        state.SkipWithError("quorvel group --report failed");
        return;
      }
      fastestWith = turn == 0 ? seconds : std::min(fastestWith, seconds);
    }
    state.SetIterationTime(fastestWith);
  }
  state.counters["without_s"] = fastestWithout;
  state.counters["with_s"] = fastestWith;
  state.counters["adds_percent"] = 100 * (fastestWith - fastestWithout) / fastestWithout;
  state.counters["report_KiB"] =
      static_cast<double>(std::filesystem::file_size(DataFolder() + "/report_bench.html")) / 1024.0;
}

BENCHMARK(BM_GroupReport)
    ->ArgNames({"records", "provenance"})
    ->Args({kLargeInput, 0})
    ->Args({kLargeInput, 1})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// The spells of CsvInput as a hospital's extract writes them: its own column names, the codes in
// wide columns (DIAG_01 to DIAG_20, OPER_01 to OPER_24), in spell order or shuffled.
constexpr int kDiagnosisColumns = 20;
constexpr int kProcedureColumns = 24;

std::string ExtractInput(int64_t count, bool shuffled) {
  std::string path = DataFolder() + "/apc_extract_" + std::to_string(count) + (shuffled ? "_shuffled" : "") + ".csv";
  if (std::filesystem::exists(path)) return path;
  std::ifstream in(CsvInput(count), std::ios::binary);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> rows;
  while (std::getline(in, line)) {
    // SpellId,Id,PROCODET,Age,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EpiDur,MAINSPEF,TRETSPEF,NEOCARE,
    // Diagnosis,Procedure: the first fourteen cells as they are, the two lists spread over their columns.
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
    cells.resize(16);
    std::string row;
    for (size_t i = 0; i < 14; ++i) row += (i ? "," : "") + cells[i];
    for (auto [list, columns] : {std::pair{cells[14], kDiagnosisColumns}, std::pair{cells[15], kProcedureColumns}}) {
      std::stringstream codes(list);
      std::string code;
      for (int c = 0; c < columns; ++c) {
        row += ",";
        if (std::getline(codes, code, ';')) row += code;
      }
    }
    rows.push_back(row + "\n");
  }
  if (shuffled) std::shuffle(rows.begin(), rows.end(), std::mt19937(5));
  std::ofstream out(path + ".part", std::ios::binary);
  out << "PROVSPNO,EPIORDER,PROCODE,STARTAGE,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EPI_LOS,MAINSPEF,TRETSPEF,"
         "NEOCARE";
  for (int c = 1; c <= kDiagnosisColumns; ++c) out << (c < 10 ? ",DIAG_0" : ",DIAG_") << c;
  for (int c = 1; c <= kProcedureColumns; ++c) out << (c < 10 ? ",OPER_0" : ",OPER_") << c;
  out << "\n";
  for (const std::string& row : rows) out << row;
  out.close();
  std::filesystem::rename(path + ".part", path);
  return path;
}

std::string ExtractMap() {
  std::string path = DataFolder() + "/apc_extract.map.toml";
  std::ofstream(path, std::ios::binary) << "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nId = \"EPIORDER\"\n"
                                           "PROCODET = \"PROCODE\"\nAge = \"STARTAGE\"\nEpiDur = \"EPI_LOS\"\n"
                                           "Diagnosis = \"DIAG_*\"\nProcedure = \"OPER_*\"\n";
  return path;
}

// Plain CSV, then the same rows as a mapped extract (--map), shuffled (--sort) and both, on the
// same threads: each one's records per second, and its ratio to the plain run.
void BM_GroupCsvExtract(benchmark::State& state) {
  const int64_t records = state.range(0);
  const int64_t threads = state.range(1) ? state.range(1) : AllCores();
  const std::string map = ExtractMap();
  const std::vector<std::string> common = {"group",    "--quiet",  "--threads", std::to_string(threads),
                                           "--output", "/dev/null"};
  struct Run {
    const char* name;
    std::vector<std::string> args;
    double seconds = 0;
  };
  Run runs[] = {
      {"plain", {"--group", "APC", CsvInput(records)}},
      {"map", {"--map", map, ExtractInput(records, false)}},
      {"sort", {"--map", map, "--sort", ExtractInput(records, true)}},
  };
  long peak = 0;
  for (auto _ : state) {
    for (Run& run : runs) {
      std::vector<std::string> args = common;
      args.insert(args.end(), run.args.begin(), run.args.end());
      double seconds = 0;
      if (!RunCommand(args, seconds, peak)) {
        state.SkipWithError((std::string("quorvel group failed: ") + run.name).c_str());
        return;
      }
      run.seconds += seconds;
    }
    state.SetIterationTime(runs[0].seconds);
  }
  const double total = static_cast<double>(records) * static_cast<double>(state.iterations());
  state.counters["threads"] = static_cast<double>(threads);
  for (const Run& run : runs) state.counters[std::string(run.name) + "_records_per_s"] = total / run.seconds;
  state.counters["map_vs_plain"] = runs[0].seconds / runs[1].seconds;   // target: at least 0.8
  state.counters["sort_vs_plain"] = runs[0].seconds / runs[2].seconds;  // target: at least 0.5
  state.counters["sort_peak_MiB"] = static_cast<double>(peak) / 1024.0;
}

BENCHMARK(BM_GroupCsvExtract)
    ->ArgNames({"records", "threads"})
    ->Args({kLargeInput, 0})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
