// Reads a CS_Process reply for the critical care tests: the spell's and the episodes' success,
// single and list fields and errors as short texts, so a case states its expectation in one line.
// One per reply; not shared between threads.
#ifndef QUORVEL_TESTS_INTEGRATION_CRITICALCARE_REPLY_VIEW_H_
#define QUORVEL_TESTS_INTEGRATION_CRITICALCARE_REPLY_VIEW_H_

#include <cstddef>
#include <stdexcept>
#include <string>

#include "base/json.h"

namespace quorvel::testing {

class ReplyView {
 public:
  // Throws when text is not a reply object with an "Episodes" array.
  explicit ReplyView(std::string text) : text_(std::move(text)) {
    document_.Parse(text_.c_str());
    if (document_.HasParseError() || !document_.IsObject() || !document_.HasMember("Episodes") ||
        !document_["Episodes"].IsArray()) {
      throw std::runtime_error("not a reply: " + text_);
    }
  }

  const std::string& Text() const { return text_; }
  bool SpellSuccess() const { return document_["Success"].GetBool(); }
  // The spell's errors, as Errors() writes them.
  std::string SpellErrors() const { return ErrorsOf(document_); }
  size_t EpisodeCount() const { return document_["Episodes"].Size(); }
  bool Success(size_t episode) const { return Episode(episode)["Success"].GetBool(); }

  // A single field's text, or "<absent>".
  std::string Field(size_t episode, const char* name) const {
    const auto& e = Episode(episode);
    if (!e.HasMember(name)) return "<absent>";
    return e[name].GetString();
  }

  // A list field's elements joined by "|", or "<absent>".
  std::string List(size_t episode, const char* name) const {
    const auto& e = Episode(episode);
    if (!e.HasMember(name)) return "<absent>";
    std::string joined;
    const auto& list = e[name];
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
      if (i > 0) joined += '|';
      joined += list[i].GetString();
    }
    return joined;
  }

  // An episode's errors as "Field/Message/Value/Index" joined by "; ", "" when it has none.
  std::string Errors(size_t episode) const { return ErrorsOf(Episode(episode)); }

 private:
  const rapidjson::Value& Episode(size_t episode) const {
    const auto& episodes = document_["Episodes"];
    if (episode >= episodes.Size()) throw std::out_of_range("no episode " + std::to_string(episode));
    return episodes[static_cast<rapidjson::SizeType>(episode)];
  }

  static std::string ErrorsOf(const rapidjson::Value& part) {
    std::string joined;
    if (!part.HasMember("Errors")) return joined;
    for (const auto& error : part["Errors"].GetArray()) {
      if (!joined.empty()) joined += "; ";
      joined += std::string(error["Field"].GetString()) + "/" + error["Message"].GetString() + "/" +
                error["Value"].GetString() + "/" + error["Index"].GetString();
    }
    return joined;
  }

  std::string text_;
  rapidjson::Document document_;
};

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_INTEGRATION_CRITICALCARE_REPLY_VIEW_H_
