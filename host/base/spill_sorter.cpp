#include "host/base/spill_sorter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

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
    if (fwrite_unlocked(lengths, sizeof lengths, 1, file) != 1 ||
        fwrite_unlocked(k.data(), 1, k.size(), file) != k.size() ||
        fwrite_unlocked(v.data(), 1, v.size(), file) != v.size()) {
      Fail("write");
    }
  }

  void Rewind() {
    if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) Fail("write");
  }

  // The next record into key and value; false at the end of the run.
  bool Read() {
    uint32_t lengths[2];
    // A run is read by one thread only: without stdio's lock on every call.
    const size_t got = fread_unlocked(lengths, 1, sizeof lengths, file);
    if (got == 0 && std::feof(file)) return false;
    if (got != sizeof lengths) Fail("read");
    key.resize(lengths[0]);
    value.resize(lengths[1]);
    if (fread_unlocked(key.data(), 1, key.size(), file) != key.size() ||
        fread_unlocked(value.data(), 1, value.size(), file) != value.size()) {
      Fail("read");
    }
    return true;
  }
};

SpillSorter::SpillSorter(uint64_t budget, std::string folder)
    : budget_(budget ? budget : 1), folder_(std::move(folder)) {}

SpillSorter::~SpillSorter() {
  if (spilling_.joinable()) spilling_.join();
}

void SpillSorter::At(const std::string& arena, uint64_t offset, std::string_view& key, std::string_view& value) {
  const char* at = arena.data() + offset;
  const uint32_t keyLength = GetLength(at);
  const uint32_t valueLength = GetLength(at + sizeof(uint32_t));
  key = std::string_view(at + 2 * sizeof(uint32_t), keyLength);
  value = std::string_view(at + 2 * sizeof(uint32_t) + keyLength, valueLength);
}

void SpillSorter::Add(std::string_view key, std::string_view value) {
  // Half the budget for the records being added, half for those being written out.
  const uint64_t half = std::max<uint64_t>(budget_ / 2, 1);
  if (arena_.capacity() == 0) arena_.reserve(static_cast<size_t>(std::min(half, kMaxReserve)));
  const uint64_t size = 2 * sizeof(uint32_t) + key.size() + value.size() + sizeof(Entry);
  if (!index_.empty() && Held() + size > half) Spill();
  index_.push_back({Prefix(key), arena_.size()});
  PutLength(arena_, key.size());
  PutLength(arena_, value.size());
  arena_.append(key);
  arena_.append(value);
  ++records_;
}

void SpillSorter::SortHeld(const std::string& arena, std::vector<Entry>& index) {
  std::sort(index.begin(), index.end(), [&arena](const Entry& a, const Entry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    std::string_view keyA, keyB, value;
    At(arena, a.offset, keyA, value);
    At(arena, b.offset, keyB, value);
    return keyA < keyB;
  });
}

std::unique_ptr<SpillSorter::Run> SpillSorter::NewRun() const {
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

std::unique_ptr<SpillSorter::Run> SpillSorter::Write(const std::string& arena, std::vector<Entry>& index) const {
  SortHeld(arena, index);
  std::unique_ptr<Run> run = NewRun();
  std::string_view key, value;
  for (const Entry& entry : index) {
    At(arena, entry.offset, key, value);
    run->Write(key, value);
  }
  run->Rewind();
  return run;
}

void SpillSorter::AwaitSpill() {
  if (!spilling_.joinable()) return;
  spilling_.join();
  spillArena_.clear();
  spillIndex_.clear();
  if (spillError_) std::rethrow_exception(std::exchange(spillError_, nullptr));
  runs_.push_back(std::move(spilled_));
}

void SpillSorter::Spill() {
  AwaitSpill();
  // The full half goes to the writing thread, and its memory, written, comes back for the next.
  arena_.swap(spillArena_);
  index_.swap(spillIndex_);
  if (arena_.capacity() == 0) arena_.reserve(spillArena_.capacity());
  spilling_ = std::thread([this] {
    try {
      spilled_ = Write(spillArena_, spillIndex_);
    } catch (...) {
      spillError_ = std::current_exception();
    }
  });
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
  AwaitSpill();
  std::string().swap(spillArena_);
  std::vector<Entry>().swap(spillIndex_);
  // The records still held are not written out: they are merged with the runs where they are.
  SortHeld(arena_, index_);
  next_ = 0;
  if (runs_.empty()) return;
  MergeDown();
  heap_.clear();
  for (size_t i = 0; i < runs_.size(); ++i) {
    if (runs_[i]->Read()) heap_.push_back(i);
  }
  if (!index_.empty()) heap_.push_back(runs_.size());
  std::make_heap(heap_.begin(), heap_.end(), [this](size_t a, size_t b) { return KeyOf(a) > KeyOf(b); });
}

std::string_view SpillSorter::KeyOf(size_t source) const {
  if (source < runs_.size()) return runs_[source]->key;
  std::string_view key, value;
  At(arena_, index_[next_].offset, key, value);
  return key;
}

bool SpillSorter::Next(std::string_view& key, std::string_view& value) {
  if (!finished_) Finish();
  if (runs_.empty()) {
    if (next_ == index_.size()) return false;
    At(arena_, index_[next_++].offset, key, value);
    return true;
  }
  // Source runs_.size() stands for the records held in memory.
  const size_t held = runs_.size();
  auto greater = [this](size_t a, size_t b) { return KeyOf(a) > KeyOf(b); };
  if (last_ != static_cast<size_t>(-1)) {
    if (last_ == held ? ++next_ < index_.size() : runs_[last_]->Read()) {
      heap_.push_back(last_);
      std::push_heap(heap_.begin(), heap_.end(), greater);
    }
    last_ = static_cast<size_t>(-1);
  }
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), greater);
  last_ = heap_.back();
  heap_.pop_back();
  if (last_ == held) {
    At(arena_, index_[next_].offset, key, value);
  } else {
    key = runs_[last_]->key;
    value = runs_[last_]->value;
  }
  return true;
}

}  // namespace quorvel::host
