// The output record of an input record that could not be grouped (refused before it was sent, or
// unreadable to the plug-in): a reply of the plug-in's shape, unsuccessful, whose one error has the
// field "Input", says what is wrong and names the record's place as its value. quorvel group writes
// it for a JSON-lines line, the service for a line of a JSON-lines body. Stateless.
#ifndef QUORVEL_HOST_INTAKE_BAD_RECORD_REPLY_H_
#define QUORVEL_HOST_INTAKE_BAD_RECORD_REPLY_H_

#include <string>
#include <string_view>

namespace quorvel::host {

class BadRecordReply {
 public:
  // Appends the reply and its line break to out. where: "FILE line N", "request line N".
  static void Append(std::string& out, std::string_view message, std::string_view where);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_BAD_RECORD_REPLY_H_
