// Hash and equality for text-keyed hash tables that can be probed with a std::string_view, so a
// look-up never builds a std::string. Stateless; safe to share between threads.
#ifndef QUORVEL_RECORD_STRING_HASH_H_
#define QUORVEL_RECORD_STRING_HASH_H_

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

struct StringHash {
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct StringEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Node-based: entries never move when the table grows, so references into it stay valid.
template <typename V>
using StringMap = boost::unordered_map<std::string, V, StringHash, StringEqual>;
using StringSet = boost::unordered_set<std::string, StringHash, StringEqual>;

// Returns the mapped value for key, or nullptr.
template <typename Map>
auto FindIn(Map& map, std::string_view key) -> decltype(&map.begin()->second) {
  auto it = map.find(key, StringHash{}, StringEqual{});
  return it == map.end() ? nullptr : &it->second;
}

inline bool Contains(const StringSet& set, std::string_view key) {
  return set.find(key, StringHash{}, StringEqual{}) != set.end();
}

}  // namespace quorvel

#endif  // QUORVEL_RECORD_STRING_HASH_H_
