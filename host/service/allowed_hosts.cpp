#include "host/service/allowed_hosts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

#include "host/service/request_log.h"

namespace quorvel::host {
namespace {

// A Host header is echoed in the refusal: at most this much of it.
constexpr size_t kMaxShownName = 64;

bool IsIpv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool IsIpv6(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool IsLoopback(const std::string& name) {
  if (name == "localhost" || name == "[::1]") return true;
  if (name.size() > 10 && name.ends_with(".localhost")) return true;
  return IsIpv4(name) && name.starts_with("127.");
}

}  // namespace

std::string AllowedHosts::NameOf(std::string_view header) {
  std::string name;
  for (char c : header) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (!name.empty() && name.front() == '[') {
    size_t close = name.find(']');
    if (close != std::string::npos) name.resize(close + 1);
  } else if (size_t colon = name.rfind(':'); colon != std::string::npos && name.find(':') == colon) {
    name.resize(colon);
  } else if (colon != std::string::npos && IsIpv6(name)) {
    name = "[" + name + "]";
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

AllowedHosts::AllowedHosts(std::string_view listenAddress, const std::vector<std::string>& more) {
  std::vector<std::string> given(more);
  given.insert(given.begin(), std::string(listenAddress));
  for (const std::string& text : given) {
    std::string name = NameOf(text);
    if (name.empty() || IsLoopback(name) || std::find(names_.begin(), names_.end(), name) != names_.end()) continue;
    // The addresses that mean every interface are no name a client uses.
    if (name == "0.0.0.0" || name == "[::]") continue;
    names_.push_back(name);
  }
}

bool AllowedHosts::Allows(std::string_view header) const {
  std::string name = NameOf(header);
  return IsLoopback(name) || std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string AllowedHosts::Extra() const {
  std::string text;
  for (const std::string& name : names_) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string AllowedHosts::Refusal(std::string_view header) const {
  std::string shown;
  RequestLog::AppendPrintable(shown, header, kMaxShownName);
  std::string extra = Extra();
  return "this service does not answer to the name " + shown + " (the request's Host); it answers to localhost, " +
         "127.0.0.1 and [::1]" + (extra.empty() ? "" : ", and " + extra) +
         ": start it with --allow-host NAME for another name";
}

bool AllowedHosts::IsName(std::string_view text) {
  std::string name(text);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') return IsIpv6(name.substr(1, name.size() - 2));
  if (IsIpv4(name) || IsIpv6(name)) return true;
  if (name.empty() || name.size() > 253) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

}  // namespace quorvel::host
