// The two texts the command handles around CS_Explain: a request with the HRG codes to explain the
// absence of ("WhyNot") put in, and an explanation taken apart into the reply CS_Process gives and
// the trace. Stateless; safe on any thread.
#ifndef QUORVEL_HOST_PLUGIN_EXPLAIN_REPLY_H_
#define QUORVEL_HOST_PLUGIN_EXPLAIN_REPLY_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class ExplainReply {
 public:
  // request with "WhyNot":[codes] as its first member, its other bytes as they were; a request
  // that is not a JSON object (it starts with no "{"), or no codes, leaves it unchanged. The
  // plug-in reads the first "WhyNot" of a request, so these are the ones answered.
  static std::string WithWhyNot(std::string_view request, const std::vector<std::string>& codes);

  // Splits a CS_Explain reply into the CS_Process reply (copied into reply) and the text of the
  // trace's value. False when explanation has no last member "Trace".
  static bool Split(std::string_view explanation, std::string& reply, std::string_view& trace);

  // True when reply, of CS_Process or CS_Explain, says the plug-in could not read the request at
  // all: "{}", or an explanation of nothing but the trace ({"Trace":...}).
  static bool IsUnread(std::string_view reply) { return reply.size() <= 2 || reply.starts_with("{\"Trace\":"); }

  // The trace of a record that was not sent: {"Request":why}, as the plug-in's trace of a request
  // it cannot read.
  static std::string UnsentTrace(std::string_view why);
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_PLUGIN_EXPLAIN_REPLY_H_
