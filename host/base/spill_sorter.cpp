#include "host/base/spill_sorter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quorvel::host {
namespace {

// Runs read back at once; more are first merged into fewer. Each holds a read buffer.
constexpr size_t kFanIn = 64;
constexpr uint64_t kMinRunBuffer = 16 * 1024;
constexpr uint64_t kMaxRunBuffer = 256 * 1024;
// Beyond this the held records' memory grows as they come rather than being set aside at once.
constexpr uint64_t kMaxReserve = uint64_t{256} << 20;

void PutLength(std::string& out, size_t length) {
  const uint32_t n = static_cast<uint32_t>(length);
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

uint32_t GetLength(const char* at) {
  uint32_t n;
  std::memcpy(&n, at, sizeof n);
  return n;
}

// The first eight bytes of key, as a number that orders as they do.
uint64_t Prefix(std::string_view key) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, key.data(), std::min(key.size(), sizeof bytes));
  uint64_t prefix = 0;
  for (unsigned char byte : bytes) prefix = prefix << 8 | byte;
  return prefix;
}

}  // namespace

// One sorted run in its temporary file, and the record read back from it last.
struct SpillSorter::Run {
  std::FILE* file = nullptr;
  std::vector<char> buffer;
  std::string key;
  std::string value;
  std::string folder;

  ~Run() {
    if (file) std::fclose(file);
  }

  [[noreturn]] void Fail(const char* doing) const {
    throw std::runtime_error(std::string("cannot ") + doing + " the sort's temporary file in " + folder + ": " +
                             std::strerror(errno ? errno : EIO));
  }

  void Write(std::string_view k, std::string_view v) {
    uint32_t lengths[2] = {static_cast<uint32_t>(k.size()), static_cast<uint32_t>(v.size())};
    if (std::fwrite(lengths, sizeof lengths, 1, file) != 1 || std::fwrite(k.data(), 1, k.size(), file) != k.size() ||
        std::fwrite(v.data(), 1, v.size(), file) != v.size()) {
      Fail("write");
    }
  }

  void Rewind() {
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) Fail("write");
  }

  // The next record into key and value; false at the end of the run.
  bool Read() {
    uint32_t lengths[2];
    const size_t got = std::fread(lengths, 1, sizeof lengths, file);
    if (got == 0 && std::feof(file)) return false;
    if (got != sizeof lengths) Fail("read");
    key.resize(lengths[0]);
    value.resize(lengths[1]);
    if (std::fread(key.data(), 1, key.size(), file) != key.size() ||
        std::fread(value.data(), 1, value.size(), file) != value.size()) {
      Fail("read");
    }
    return true;
  }
};

SpillSorter::SpillSorter(uint64_t budget, std::string folder)
    : budget_(budget ? budget : 1), folder_(std::move(folder)) {}

SpillSorter::~SpillSorter() = default;

void SpillSorter::At(uint64_t offset, std::string_view& key, std::string_view& value) const {
  const char* at = arena_.data() + offset;
  const uint32_t keyLength = GetLength(at);
  const uint32_t valueLength = GetLength(at + sizeof(uint32_t));
  key = std::string_view(at + 2 * sizeof(uint32_t), keyLength);
  value = std::string_view(at + 2 * sizeof(uint32_t) + keyLength, valueLength);
}

void SpillSorter::Add(std::string_view key, std::string_view value) {
  if (arena_.capacity() == 0) arena_.reserve(static_cast<size_t>(std::min(budget_, kMaxReserve)));
  const uint64_t size = 2 * sizeof(uint32_t) + key.size() + value.size() + sizeof(Entry);
  if (!index_.empty() && Held() + size > budget_) Spill();
  index_.push_back({Prefix(key), arena_.size()});
  PutLength(arena_, key.size());
  PutLength(arena_, value.size());
  arena_.append(key);
  arena_.append(value);
  ++records_;
}

void SpillSorter::SortHeld() {
  std::sort(index_.begin(), index_.end(), [this](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    std::string_view keyA, keyB, value;
    At(a.offset, keyA, value);
    At(b.offset, keyB, value);
    return keyA < keyB;
  });
}

std::unique_ptr<SpillSorter::Run> SpillSorter::NewRun() {
  auto run = std::make_unique<Run>();
  run->folder = folder_;
  int fd = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string path = folder_ + "/.quorvel-sort-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) run->Fail("make");
    unlink(path.c_str());
  }
  run->file = fdopen(fd, "w+b");
  if (!run->file) {
    close(fd);
    run->Fail("open");
  }
  // Every run's buffer is held at once while they are merged: a small budget gets small ones.
  run->buffer.resize(static_cast<size_t>(std::clamp(budget_ / (4 * kFanIn), kMinRunBuffer, kMaxRunBuffer)));
  setvbuf(run->file, run->buffer.data(), _IOFBF, run->buffer.size());
  return run;
}

void SpillSorter::Spill() {
  SortHeld();
  std::unique_ptr<Run> run = NewRun();
  std::string_view key, value;
  for (const Entry& entry : index_) {
    At(entry.offset, key, value);
    run->Write(key, value);
  }
  run->Rewind();
  runs_.push_back(std::move(run));
  arena_.clear();
  index_.clear();
}

void SpillSorter::MergeDown() {
  while (runs_.size() > kFanIn) {
    std::vector<std::unique_ptr<Run>> group(std::make_move_iterator(runs_.begin()),
                                            std::make_move_iterator(runs_.begin() + kFanIn));
    runs_.erase(runs_.begin(), runs_.begin() + kFanIn);
    std::unique_ptr<Run> merged = NewRun();
    auto greater = [&](size_t a, size_t b) { return group[a]->key > group[b]->key; };
    std::vector<size_t> heap;
    for (size_t i = 0; i < group.size(); ++i) {
      if (group[i]->Read()) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), greater);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      const size_t smallest = heap.back();
      merged->Write(group[smallest]->key, group[smallest]->value);
      if (group[smallest]->Read()) {
        std::push_heap(heap.begin(), heap.end(), greater);
      } else {
        heap.pop_back();
      }
    }
    merged->Rewind();
    runs_.push_back(std::move(merged));
  }
}

void SpillSorter::Finish() {
  finished_ = true;
  if (runs_.empty()) {
    SortHeld();
    return;
  }
  if (!index_.empty()) Spill();
  std::string().swap(arena_);
  std::vector<Entry>().swap(index_);
  MergeDown();
  heap_.clear();
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (runs_[i]->Read()) heap_.push_back(i);
  }
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return runs_[a]->key > runs_[b]->key; });
}

bool SpillSorter::Next(std::string_view& key, std::string_view& value) {
  if (!finished_) Finish();
  if (runs_.empty()) {
    if (next_ == index_.size()) return false;
    At(index_[next_++].offset, key, value);
    return true;
  }
  auto greater = [this](size_t a, size_t b) { return runs_[a]->key > runs_[b]->key; };
  if (last_ != static_cast<size_t>(-1)) {
    if (runs_[last_]->Read()) {
      heap_.push_back(last_);
      std::push_heap(heap_.begin(), heap_.end(), greater);
    }
    last_ = static_cast<size_t>(-1);
  }
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), greater);
  last_ = heap_.back();
  heap_.pop_back();
  key = runs_[last_]->key;
  value = runs_[last_]->value;
  return true;
}

}  // namespace quorvel::host
