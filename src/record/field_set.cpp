#include "record/field_set.h"

#include <algorithm>
#include <charconv>

#include "record/tracer.h"

namespace quorvel {
namespace {

template <typename V>
bool ByName(const std::pair<std::string_view, V>& a, const std::pair<std::string_view, V>& b) {
  return a.first < b.first;
}

}  // namespace

FieldSet::FieldSet(const allocator_type& allocator)
    : errors(allocator), allocator_(allocator), otherSingles_(allocator), otherLists_(allocator) {}

FieldSet::FieldSet(const FieldSet& other, const allocator_type& allocator) : FieldSet(allocator) { CopyFrom(other); }

FieldSet::FieldSet(FieldSet&& other) noexcept
    : errors(other.allocator_),
      allocator_(other.allocator_),
      otherSingles_(other.allocator_),
      otherLists_(other.allocator_) {
  StealFrom(other);
}

FieldSet::FieldSet(FieldSet&& other, const allocator_type& allocator) : FieldSet(allocator) {
  if (allocator_ == other.allocator_) {
    StealFrom(other);
  } else {
    CopyFrom(other);
  }
}

FieldSet& FieldSet::operator=(const FieldSet& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

FieldSet& FieldSet::operator=(FieldSet&& other) {
  if (this != &other) {
    Release();
    if (allocator_ == other.allocator_) {
      StealFrom(other);
    } else {
      CopyFrom(other);
    }
  }
  return *this;
}

FieldSet::~FieldSet() { Release(); }

void FieldSet::Release() noexcept {
  for (Text*& value : singles_) {
    if (value) allocator_.delete_object(value);
    value = nullptr;
  }
  for (FieldList*& list : lists_) {
    if (list) allocator_.delete_object(list);
    list = nullptr;
  }
  for (Other<Text>& other : otherSingles_) allocator_.delete_object(other.value);
  for (Other<FieldList>& other : otherLists_) allocator_.delete_object(other.value);
  otherSingles_.clear();
  otherLists_.clear();
  errors.clear();
  valid = false;
}

void FieldSet::StealFrom(FieldSet& other) noexcept {
  valid = other.valid;
  errors = std::move(other.errors);
  tracer = other.tracer;
  singles_ = other.singles_;
  lists_ = other.lists_;
  other.singles_.fill(nullptr);
  other.lists_.fill(nullptr);
  otherSingles_ = std::move(other.otherSingles_);
  otherLists_ = std::move(other.otherLists_);
  other.otherSingles_.clear();
  other.otherLists_.clear();
  other.errors.clear();
}

void FieldSet::CopyFrom(const FieldSet& other) {
  valid = other.valid;
  tracer = other.tracer;
  errors.assign(other.errors.begin(), other.errors.end());
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (other.singles_[i]) singles_[i] = allocator_.new_object<Text>(*other.singles_[i]);
    if (other.lists_[i]) lists_[i] = allocator_.new_object<FieldList>(*other.lists_[i]);
  }
  for (const Other<Text>& entry : other.otherSingles_) CreateOther(entry.name) = *entry.value;
  for (const Other<FieldList>& entry : other.otherLists_) CreateOtherList(entry.name) = *entry.value;
}

Text& FieldSet::CreateField(FieldName name) {
  Text*& value = singles_[name.Index()];
  value = allocator_.new_object<Text>();
  return *value;
}

FieldList& FieldSet::CreateListField(FieldName name) {
  FieldList*& list = lists_[name.Index()];
  list = allocator_.new_object<FieldList>();
  return *list;
}

Text* FieldSet::FindOther(std::string_view name) const {
  for (const Other<Text>& other : otherSingles_) {
    if (other.name == name) return other.value;
  }
  return nullptr;
}

Text& FieldSet::CreateOther(std::string_view name) {
  if (Text* found = FindOther(name)) return *found;
  Text* value = allocator_.new_object<Text>();
  otherSingles_.push_back(Other<Text>{std::pmr::string(name, allocator_), value});
  return *value;
}

FieldList* FieldSet::FindOtherList(std::string_view name) const {
  for (const Other<FieldList>& other : otherLists_) {
    if (other.name == name) return other.value;
  }
  return nullptr;
}

FieldList& FieldSet::CreateOtherList(std::string_view name) {
  if (FieldList* found = FindOtherList(name)) return *found;
  FieldList* list = allocator_.new_object<FieldList>();
  otherLists_.push_back(Other<FieldList>{std::pmr::string(name, allocator_), list});
  return *list;
}

bool FieldSet::EraseField(std::string_view name) {
  if (const std::optional<FieldId> id = FieldRegistry::Find(name)) {
    Text*& value = singles_[static_cast<size_t>(*id)];
    if (!value) return false;
    allocator_.delete_object(value);
    value = nullptr;
    return true;
  }
  for (auto it = otherSingles_.begin(); it != otherSingles_.end(); ++it) {
    if (it->name != name) continue;
    allocator_.delete_object(it->value);
    otherSingles_.erase(it);
    return true;
  }
  return false;
}

bool FieldSet::EraseListField(std::string_view name) {
  if (const std::optional<FieldId> id = FieldRegistry::Find(name)) {
    FieldList*& list = lists_[static_cast<size_t>(*id)];
    if (!list) return false;
    allocator_.delete_object(list);
    list = nullptr;
    return true;
  }
  for (auto it = otherLists_.begin(); it != otherLists_.end(); ++it) {
    if (it->name != name) continue;
    allocator_.delete_object(it->value);
    otherLists_.erase(it);
    return true;
  }
  return false;
}

std::vector<std::pair<std::string_view, const Text*>> FieldSet::Fields() const {
  std::vector<std::pair<std::string_view, const Text*>> fields;
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (singles_[i]) fields.emplace_back(FieldRegistry::Name(static_cast<FieldId>(i)), singles_[i]);
  }
  for (const Other<Text>& other : otherSingles_) fields.emplace_back(other.name, other.value);
  std::sort(fields.begin(), fields.end(), ByName<const Text*>);
  return fields;
}

std::vector<std::pair<std::string_view, const FieldList*>> FieldSet::ListFields() const {
  std::vector<std::pair<std::string_view, const FieldList*>> lists;
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (lists_[i]) lists.emplace_back(FieldRegistry::Name(static_cast<FieldId>(i)), lists_[i]);
  }
  for (const Other<FieldList>& other : otherLists_) lists.emplace_back(other.name, other.value);
  std::sort(lists.begin(), lists.end(), ByName<const FieldList*>);
  return lists;
}

void FieldSet::AddError(const GroupingError& error) {
  errors.push_back(GroupingError{std::pmr::string(error.field, allocator_), std::pmr::string(error.value, allocator_),
                                 std::pmr::string(error.index, allocator_), error.messageCode, error.section});
  if (tracer) [[unlikely]]
    tracer->ErrorAdded(*this, errors.back());
}

void FieldSet::AddError(std::string_view field, std::string_view value, int32_t messageCode, int32_t section) {
  errors.push_back(GroupingError{std::pmr::string(field, allocator_), std::pmr::string(value, allocator_),
                                 std::pmr::string(allocator_), messageCode, section});
  if (tracer) [[unlikely]]
    tracer->ErrorAdded(*this, errors.back());
}

void FieldSet::AddError(std::string_view field, std::string_view value, int32_t index, int32_t messageCode,
                        int32_t section) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  errors.push_back(GroupingError{std::pmr::string(field, allocator_), std::pmr::string(value, allocator_),
                                 std::pmr::string(digits, static_cast<size_t>(end - digits), allocator_), messageCode,
                                 section});
  if (tracer) [[unlikely]]
    tracer->ErrorAdded(*this, errors.back());
}

}  // namespace quorvel
