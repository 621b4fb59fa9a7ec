// A field set's map from field name to value. Every grouping step looks fields up by name many
// times, so a look-up is one probe of a small open-addressing index; entries live in fixed blocks
// that never move, so a reference to a value stays valid while other fields are added. Iteration
// is in byte order of the names, as an ordered map's would be (only tests and tools iterate).
#ifndef QUORVEL_RECORD_FIELD_MAP_H_
#define QUORVEL_RECORD_FIELD_MAP_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_hash.h"

namespace quorvel {

// Orders field names byte by byte, as std::string does, comparing eight bytes at a time.
struct FieldNameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= common; i += 8) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          x = __builtin_bswap64(x);
          y = __builtin_bswap64(y);
        }
        return x < y;
      }
    }
    for (; i < common; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }
};

// kFirstSlots: the index size a map starts with; half of it is the number of fields it holds before
// its first rehash.
template <class V, size_t kFirstSlots>
class FieldMap {
 public:
  // Named like std::map's pair so that code written against an ordered map reads the same.
  struct Entry {
    std::string first;
    V second;
  };

  // Walks the entries in name order; E is Entry or const Entry.
  template <class E>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = E*;
    using reference = E&;

    Iterator() = default;
    explicit Iterator(Entry* const* at) : at_(at) {}
    E& operator*() const { return **at_; }
    E* operator->() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    Entry* const* at_ = nullptr;
  };
  using iterator = Iterator<Entry>;
  using const_iterator = Iterator<const Entry>;

  FieldMap() = default;
  ~FieldMap() { Clear(); }
  FieldMap(const FieldMap& other) { CopyFrom(other); }
  FieldMap& operator=(const FieldMap& other) {
    if (this != &other) {
      Clear();
      CopyFrom(other);
    }
    return *this;
  }
  FieldMap(FieldMap&& other) noexcept
      : blocks_(std::move(other.blocks_)), slots_(std::move(other.slots_)), count_(other.count_) {
    other.Forget();
  }
  FieldMap& operator=(FieldMap&& other) noexcept {
    if (this != &other) {
      Clear();
      blocks_ = std::move(other.blocks_);
      slots_ = std::move(other.slots_);
      count_ = other.count_;
      order_.clear();
      other.Forget();
    }
    return *this;
  }

  size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }

  iterator begin() { return iterator(Ordered().data()); }
  iterator end() { return iterator(Ordered().data() + count_); }
  const_iterator begin() const { return const_iterator(Ordered().data()); }
  const_iterator end() const { return const_iterator(Ordered().data() + count_); }

  // nullptr when absent.
  V* Find(std::string_view name) noexcept {
    Entry* entry = Probe(name, Hash(name));
    return entry ? &entry->second : nullptr;
  }
  const V* Find(std::string_view name) const noexcept { return const_cast<FieldMap*>(this)->Find(name); }

  // Returns the value for update, creating it empty when absent.
  V& GetOrCreate(std::string_view name) {
    const uint64_t hash = Hash(name);
    if (Entry* found = Probe(name, hash)) return found->second;
    return Create(name, hash);
  }

  // Sets the value, creating the field when absent (a new field's value is built from value
  // directly rather than assigned to an empty one).
  template <class T>
  void Set(std::string_view name, const T& value) {
    const uint64_t hash = Hash(name);
    if (Entry* found = Probe(name, hash)) {
      found->second = value;
    } else {
      Create(name, hash, value);
    }
  }
  V& operator[](std::string_view name) { return GetOrCreate(name); }

  // Removes the field; references to the other values stay valid only until the next erase.
  size_t erase(std::string_view name) {
    const Entry* gone = Probe(name, Hash(name));
    if (!gone) return 0;
    FieldMap rest;
    for (size_t i = 0; i < count_; ++i) {
      Entry& entry = At(static_cast<uint32_t>(i));
      if (&entry == gone) continue;
      rest.GetOrCreate(entry.first) = std::move(entry.second);
    }
    *this = std::move(rest);
    return 1;
  }

 private:
  static_assert(std::has_single_bit(kFirstSlots), "the index is masked, so its size is a power of two");
  static constexpr size_t kBlockSize = 16;
  // An index slot: the entry (nullptr: empty), its number (to re-point a copy) and the high half of
  // its hash.
  struct Slot {
    Entry* entry = nullptr;
    uint32_t index = 0;
    uint32_t tag = 0;
  };

  static uint64_t Hash(std::string_view name) noexcept { return HashShortString(name); }

  template <class... Args>
  V& Create(std::string_view name, uint64_t hash, Args&&... args) {
    if ((count_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(kFirstSlots, slots_.size() * 2));
    if (count_ == blocks_.size() * kBlockSize) blocks_.push_back(NewBlock());
    // Entries are constructed only when a field is created: most of a block stays untouched.
    Entry& entry = *new (&At(static_cast<uint32_t>(count_))) Entry{std::string(name), V(std::forward<Args>(args)...)};
    Place(hash, static_cast<uint32_t>(count_), &entry);
    ++count_;
    order_.clear();
    return entry.second;
  }

  Entry& At(uint32_t index) noexcept { return blocks_[index / kBlockSize][index % kBlockSize]; }
  const Entry& At(uint32_t index) const noexcept { return blocks_[index / kBlockSize][index % kBlockSize]; }

  // Raw room for kBlockSize entries; the first count_ entries of all blocks are constructed.
  static_assert(alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks come from plain operator new");
  static Entry* NewBlock() { return static_cast<Entry*>(::operator new(sizeof(Entry) * kBlockSize)); }
  static void DeleteBlock(Entry* block) noexcept { ::operator delete(block); }

  Entry* Probe(std::string_view name, uint64_t hash) const noexcept {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.tag == tag && StringEqual()(slot.entry->first, name)) return slot.entry;
    }
  }

  void Place(uint64_t hash, uint32_t index, Entry* entry) noexcept {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{entry, index, static_cast<uint32_t>(hash >> 32)};
  }

  void Rehash(size_t slotCount) {
    slots_.assign(slotCount, Slot());
    for (size_t i = 0; i < count_; ++i) {
      const uint32_t index = static_cast<uint32_t>(i);
      Entry& entry = At(index);
      Place(Hash(entry.first), index, &entry);
    }
  }

  // Copies other into this empty map; on failure (out of memory) this map is left empty.
  void CopyFrom(const FieldMap& other) {
    try {
      blocks_.reserve(other.blocks_.size());
      for (size_t i = 0; i < other.blocks_.size(); ++i) blocks_.push_back(NewBlock());
      for (; count_ < other.count_; ++count_) {
        const uint32_t index = static_cast<uint32_t>(count_);
        new (&At(index)) Entry(other.At(index));
      }
      slots_ = other.slots_;
    } catch (...) {
      Clear();
      throw;
    }
    for (Slot& slot : slots_) {
      if (slot.entry) slot.entry = &At(slot.index);
    }
  }

  // After this map's storage was moved to another: empty, owning nothing.
  void Forget() noexcept {
    blocks_.clear();
    slots_.clear();
    order_.clear();
    count_ = 0;
  }

  void Clear() noexcept {
    for (size_t i = 0; i < count_; ++i) At(static_cast<uint32_t>(i)).~Entry();
    for (Entry* block : blocks_) DeleteBlock(block);
    blocks_.clear();
    slots_.clear();
    order_.clear();
    count_ = 0;
  }

  // The entries in name order, rebuilt after a field was added.
  const std::vector<Entry*>& Ordered() const {
    if (order_.size() != count_) {
      order_.clear();
      order_.reserve(count_);
      auto& self = const_cast<FieldMap&>(*this);
      for (size_t i = 0; i < count_; ++i) order_.push_back(&self.At(static_cast<uint32_t>(i)));
      std::sort(order_.begin(), order_.end(),
                [](const Entry* a, const Entry* b) { return FieldNameLess()(a->first, b->first); });
    }
    return order_;
  }

  std::vector<Entry*> blocks_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
  mutable std::vector<Entry*> order_;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_FIELD_MAP_H_
