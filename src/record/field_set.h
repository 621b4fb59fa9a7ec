// One spell's or one episode's data: validity, errors, single fields and list fields. A field the
// registry knows is kept in its slot, found by its id with one load; a field of another name (a
// request may send any) is kept aside and found by its name. A name may be a single field and a
// list field at once. Every value lives in the field set's memory resource, the request's arena
// when the plug-in groups, and keeps its address while other fields are added. Belongs to one
// request and one thread.
#ifndef QUORVEL_RECORD_FIELD_SET_H_
#define QUORVEL_RECORD_FIELD_SET_H_

#include <array>
#include <concepts>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "fields/field_registry.h"
#include "record/grouping_error.h"
#include "refdata/text.h"

namespace quorvel {

class Tracer;

// The texts of a list field, in order.
using FieldList = std::pmr::vector<Text>;

// A field name known only at run time (a std::string or a std::string_view variable); a string
// literal is a FieldName instead, resolved when the code is compiled.
template <typename S>
concept RuntimeFieldName = std::is_convertible_v<const S&, std::string_view> && !std::is_array_v<S> &&
                           !std::is_same_v<S, FieldName> && !std::is_same_v<S, FieldKey>;

class FieldSet {
 public:
  using List = FieldList;
  using allocator_type = std::pmr::polymorphic_allocator<>;

  explicit FieldSet(const allocator_type& allocator = {});
  FieldSet(const FieldSet& other, const allocator_type& allocator = {});
  FieldSet(FieldSet&& other) noexcept;
  FieldSet(FieldSet&& other, const allocator_type& allocator);
  FieldSet& operator=(const FieldSet& other);
  FieldSet& operator=(FieldSet&& other);
  ~FieldSet();

  allocator_type get_allocator() const { return allocator_; }

  // Single fields. GetField returns the field for update, creating it empty when absent; FindField
  // returns nullptr when absent (absent is not the same as empty); FieldText is "" when absent.
  Text& GetField(FieldName name) {
    if (Text* value = singles_[name.Index()]) [[likely]]
      return *value;
    return CreateField(name);
  }
  const Text* FindField(FieldName name) const { return singles_[name.Index()]; }
  Text* FindField(FieldName name) { return singles_[name.Index()]; }
  std::string_view FieldText(FieldName name) const {
    const Text* value = FindField(name);
    return value ? value->View() : std::string_view();
  }
  void SetField(FieldName name, std::string_view value) { GetField(name).assign(value.data(), value.size()); }

  // List fields, with the same behaviours.
  FieldList& GetListField(FieldName name) {
    if (FieldList* list = lists_[name.Index()]) [[likely]]
      return *list;
    return CreateListField(name);
  }
  const FieldList* FindListField(FieldName name) const { return lists_[name.Index()]; }
  FieldList* FindListField(FieldName name) { return lists_[name.Index()]; }

  // The same for a field named at run time: by its slot when the registry knows the name, else
  // among the fields kept aside.
  Text& GetField(const FieldKey& key) { return key.id ? GetField(FieldName(*key.id)) : CreateOther(key.name); }
  const Text* FindField(const FieldKey& key) const {
    return key.id ? FindField(FieldName(*key.id)) : FindOther(key.name);
  }
  Text* FindField(const FieldKey& key) { return key.id ? FindField(FieldName(*key.id)) : FindOther(key.name); }
  FieldList& GetListField(const FieldKey& key) {
    return key.id ? GetListField(FieldName(*key.id)) : CreateOtherList(key.name);
  }
  const FieldList* FindListField(const FieldKey& key) const {
    return key.id ? FindListField(FieldName(*key.id)) : FindOtherList(key.name);
  }
  FieldList* FindListField(const FieldKey& key) {
    return key.id ? FindListField(FieldName(*key.id)) : FindOtherList(key.name);
  }

  template <RuntimeFieldName S>
  Text& GetField(const S& name) {
    return GetField(FieldRegistry::Key(name));
  }
  template <RuntimeFieldName S>
  const Text* FindField(const S& name) const {
    return FindField(FieldRegistry::Key(name));
  }
  template <RuntimeFieldName S>
  Text* FindField(const S& name) {
    return FindField(FieldRegistry::Key(name));
  }
  template <RuntimeFieldName S>
  std::string_view FieldText(const S& name) const {
    const Text* value = FindField(FieldRegistry::Key(name));
    return value ? value->View() : std::string_view();
  }
  template <RuntimeFieldName S>
  void SetField(const S& name, std::string_view value) {
    Text& field = GetField(FieldRegistry::Key(name));
    field.assign(value.data(), value.size());
  }
  template <RuntimeFieldName S>
  FieldList& GetListField(const S& name) {
    return GetListField(FieldRegistry::Key(name));
  }
  template <RuntimeFieldName S>
  const FieldList* FindListField(const S& name) const {
    return FindListField(FieldRegistry::Key(name));
  }
  template <RuntimeFieldName S>
  FieldList* FindListField(const S& name) {
    return FindListField(FieldRegistry::Key(name));
  }

  // Removes a field; false when it was absent. For tests and tools: grouping never removes one.
  bool EraseField(std::string_view name);
  bool EraseListField(std::string_view name);

  // Every single field, then every list field, each in byte order of the names: for tests and
  // tools, which see a field set as a map.
  std::vector<std::pair<std::string_view, const Text*>> Fields() const;
  std::vector<std::pair<std::string_view, const FieldList*>> ListFields() const;

  void AddError(const GroupingError& error);
  void AddError(std::string_view field, std::string_view value, int32_t messageCode, int32_t section);
  // index is written in decimal, with a minus sign when negative.
  void AddError(std::string_view field, std::string_view value, int32_t index, int32_t messageCode, int32_t section);

  void SetValid(bool value) { valid = value; }

  bool valid = false;
  std::pmr::vector<GroupingError> errors;
  // The trace this field set reports its grouping to, when the request is explained; null otherwise.
  Tracer* tracer = nullptr;

 private:
  template <typename V>
  struct Other {
    std::pmr::string name;
    V* value;
  };

  Text& CreateField(FieldName name);
  FieldList& CreateListField(FieldName name);
  Text* FindOther(std::string_view name) const;
  Text& CreateOther(std::string_view name);
  FieldList* FindOtherList(std::string_view name) const;
  FieldList& CreateOtherList(std::string_view name);
  void CopyFrom(const FieldSet& other);
  void Release() noexcept;
  void StealFrom(FieldSet& other) noexcept;

  allocator_type allocator_;
  std::array<Text*, kFieldCount> singles_{};
  std::array<FieldList*, kFieldCount> lists_{};
  std::pmr::vector<Other<Text>> otherSingles_;
  std::pmr::vector<Other<FieldList>> otherLists_;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_FIELD_SET_H_
