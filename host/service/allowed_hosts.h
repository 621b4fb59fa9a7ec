// The names the service answers to in a request's Host header: the loopback names (localhost and
// its subdomains, 127.0.0.0/8, [::1]), the address it listens on, and the names given with
// --allow-host. Any other name is a page elsewhere reaching this machine through a name that
// resolves to it (DNS rebinding), or a client that meant another server. Names compare without
// case, a port or a final dot. Safe to share once made.
#ifndef QUORVEL_HOST_SERVICE_ALLOWED_HOSTS_H_
#define QUORVEL_HOST_SERVICE_ALLOWED_HOSTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class AllowedHosts {
 public:
  // listenAddress: --host; more: the --allow-host names.
  AllowedHosts(std::string_view listenAddress, const std::vector<std::string>& more);

  // Whether a request with this Host header is answered.
  bool Allows(std::string_view hostHeader) const;
  // Why a request for host is not answered, with the names that are.
  std::string Refusal(std::string_view hostHeader) const;
  // The names besides loopback's, as they are compared ("" when there are none).
  std::string Extra() const;

  // Whether text can name a host: a DNS name, an IPv4 address or an IPv6 address (bracketed or not).
  static bool IsName(std::string_view text);

 private:
  // The name of a Host header: without its port and final dot, lower case; IPv6 in brackets.
  static std::string NameOf(std::string_view hostHeader);

  std::vector<std::string> names_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_ALLOWED_HOSTS_H_
