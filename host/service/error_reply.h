// The JSON body of an HTTP-level error: {"Error":"what went wrong","Status":413}. Grouping
// failures are not errors of this kind: they are replies with "Success":false. Stateless.
#ifndef QUORVEL_HOST_SERVICE_ERROR_REPLY_H_
#define QUORVEL_HOST_SERVICE_ERROR_REPLY_H_

#include <string>
#include <string_view>

namespace quorvel::host {

class ErrorReply {
 public:
  static std::string Body(int status, std::string_view message);
  // What a status means when nothing more precise is known.
  static const char* DefaultMessage(int status);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_ERROR_REPLY_H_
