#include "plugin/processor.h"

#include <cstddef>
#include <memory_resource>
#include <new>
#include <optional>

#include "base/json.h"
#include "plugin/call_arena.h"
#include "plugin/fixed_buffer_stream.h"
#include "plugin/reference_describer.h"
#include "plugin/reply_writer.h"
#include "plugin/request_reader.h"
#include "plugin/schema_writer.h"
#include "plugin/trace_writer.h"
#include "record/tracer.h"

#include <rapidjson/error/en.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace quorvel {
namespace {

constexpr uint64_t kMinimumReplyCapacity = 256;

// The memory a request's record lives in: reused by every call on the thread, with the heap behind
// it for a request that outgrows it, so that grouping an ordinary request allocates nothing. A
// plain buffer, so it costs the thread nothing to keep and nothing to let go.
constexpr size_t kArenaBytes = 96 * 1024;
alignas(std::max_align_t) thread_local char tArena[kArenaBytes];
constexpr const char* kUnknownMethod = "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL";
constexpr const char* kInternalError = "Internal grouping processor error";

void AddPluginError(FieldSet& fieldSet, const char* message) {
  fieldSet.AddError("PLUGIN", message, kMsgFreeText, kSectionEpisode);
}

bool AlreadyHas(const FieldSet& fieldSet, const char* message) {
  for (const GroupingError& error : fieldSet.errors) {
    if (error.field == "PLUGIN" && error.value == message) return true;
  }
  return false;
}

// Working fields whose changes a trace reports beside the outputs: the HRG candidates and the
// codes chosen on the way.
constexpr const char* kTracedWorkingFields[] = {"TraumaHRG",          "BurnHRG", "ProcHRG",  "ExceptHRG", "DiagHRG",
                                                "DomTraumaProcedure", "DomCC",   "PerWtBand"};

// The fields whose changes make a trace's "Set" events: the outputs the reply writes for a part,
// the extra items asked for, the working fields above, and (for a spell) its assembled lists.
std::vector<std::string> Watched(const IModeProcessor::FieldNames* outputs, const rapidjson::Value* extras,
                                 bool spell) {
  std::vector<std::string> names;
  auto add = [&names](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  if (outputs) {
    for (const std::string& name : *outputs) add(name);
  }
  if (extras) {
    for (const rapidjson::Value& item : extras->GetArray()) {
      if (item.IsString()) add(item.GetString());
    }
  }
  if (outputs) {
    for (const char* name : kTracedWorkingFields) add(name);
    if (spell) {
      add("Procedure");
      add("Diagnosis");
    }
  }
  return names;
}

std::string ProblemText(const RequestReader& reader) {
  using Problem = RequestReader::Problem;
  switch (reader.GetProblem()) {
    case Problem::kNoRequest:
      return "no request";
    case Problem::kNotJson:
      return std::string("not JSON: ") + rapidjson::GetParseError_En(reader.ParseError()) + " (at character " +
             std::to_string(reader.ParseErrorOffset() + 1) + ")";
    case Problem::kNotObject:
      return "not a grouping request: the text is not a JSON object";
    case Problem::kNoGroup:
      return "not a grouping request: no \"Group\" text naming the grouping method";
    case Problem::kNoSpell:
      return "not a grouping request: no \"Spell\" object";
    case Problem::kEpisodesNotArray:
      return "not a grouping request: a \"Spell\" member named \"Episodes...\" is not an array of episodes";
    case Problem::kEpisodeNotObject:
      return "not a grouping request: an episode is not an object";
    case Problem::kNone:
      break;
  }
  return "not a grouping request";
}

}  // namespace

Processor::Processor() : states(std::make_unique<PreparedState>()) {}

void Processor::SetReferenceKey(const char* key) {
  std::lock_guard<std::mutex> lock(prepareMutex);
  referenceKey = (key && *key) ? key : kDefaultReferenceKey;
}

const char* Processor::LastError() const { return lastErrors[lastErrorIndex.load(std::memory_order_acquire)].c_str(); }

void Processor::SetLastError(std::string message) {
  const unsigned next = 1 - lastErrorIndex.load(std::memory_order_relaxed);
  lastErrors[next] = std::move(message);
  lastErrorIndex.store(next, std::memory_order_release);
}

bool Processor::Prepare(const char* folder) {
  std::lock_guard<std::mutex> lock(prepareMutex);
  std::string message;
  bool prepared = false;
  try {
    // Built aside: the calls in flight, and those that start meanwhile, go on with the state in use.
    auto next = std::make_unique<PreparedState>();
    const PreparedState::Outcome outcome = next->Prepare(folder, referenceKey, message);
    prepared = outcome == PreparedState::Outcome::kPrepared;
    // A failed preparation whose tables loaded is still published when it takes no grouping mode
    // away (the modes that bound group, the others refuse), as a first preparation always was;
    // otherwise the state in use stays.
    if (prepared || (outcome == PreparedState::Outcome::kPartly && next->Covers(*StatePublisher::Hold(states)))) {
      states.Publish(std::move(next));
    }
  } catch (const std::bad_alloc&) {
    message = "not enough memory to load the reference data";
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown error while loading the reference data";
  }
  // The state replaced (or the one built and not published) is freed by now; the load gave its own
  // freed memory back before, so this one goes back too, or a reload would leave the old tables'
  // pages with the process for good.
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  SetLastError(std::move(message));
  return prepared;
}

uint32_t Processor::Process(int32_t, const char* request, char* reply, uint64_t capacity) {
  return Answer(request, reply, capacity, /*explain=*/false);
}

uint32_t Processor::Explain(int32_t, const char* request, char* reply, uint64_t capacity) {
  return Answer(request, reply, capacity, /*explain=*/true);
}

template <typename Write>
void Processor::WriteTraceSafely(const ReferenceDatabase& referenceData, FixedBufferStream& stream, bool first,
                                 Write&& write) {
  const uint64_t mark = stream.Count();
  try {
    TraceWriter writer(stream, referenceData);
    write(writer);
    return;
  } catch (...) {
  }
  stream.Rewind(mark);
  try {
    TraceWriter(stream, referenceData).WriteIncomplete(first);
  } catch (...) {
    stream.Rewind(mark);
  }
}

uint32_t Processor::Answer(const char* request, char* reply, uint64_t capacity, bool explain) {
  if (!reply || capacity < kMinimumReplyCapacity) return 0;
  FixedBufferStream stream(reply, capacity);
  try {
    const StatePublisher::Hold state(states);
    return ProcessRequest(*state, request, stream, explain);
  } catch (...) {
  }
  // Parsing itself failed, or the call found no memory for its hold (out of memory): a failure
  // reply without the record.
  try {
    stream.Reset();
    ReplyWriter writer(stream);
    GroupingRecord record;
    AddPluginError(record.spell, kInternalError);
    writer.Json().StartObject();
    writer.WriteReplyMembers(record, nullptr, ExtraItems{});
    if (explain) WriteTraceSafely(noTables, stream, false, [](TraceWriter& trace) { trace.WriteIncomplete(false); });
    writer.Json().EndObject();
  } catch (...) {
    stream.Reset();
    for (char c : {'{', '}'}) stream.Put(c);
  }
  return static_cast<uint32_t>(stream.Count());
}

uint32_t Processor::ProcessRequest(const PreparedState& state, const char* request, FixedBufferStream& stream,
                                   bool explain) {
  const ReferenceDatabase& referenceData = state.ReferenceData();
  CallArena arena(tArena, sizeof tArena);
  // Everything the record holds is in the arena, so it is let go with the arena, without taking it
  // apart value by value first.
  GroupingRecord& record = *std::pmr::polymorphic_allocator<>(&arena).new_object<GroupingRecord>();
  RequestReader reader;
  if (!reader.Read(request, record)) {
    ReplyWriter writer(stream);
    writer.Json().StartObject();
    if (explain) {
      WriteTraceSafely(referenceData, stream, true,
                       [&](TraceWriter& trace) { trace.WriteUnread(ProblemText(reader), true); });
    }
    writer.Json().EndObject();
    return static_cast<uint32_t>(stream.Count());
  }
  const IModeProcessor* mode = state.FindMode(reader.Group());
  // Attached before anything is added to the record, so that every error is on the trace.
  std::optional<Tracer> tracer;
  if (explain) {
    tracer.emplace(record, Watched(mode ? &mode->GetOutputSpellFields() : nullptr, reader.Extras().spell, true),
                   Watched(mode ? &mode->GetOutputEpisodeFields() : nullptr, reader.Extras().episode, false));
  }
  const auto writeTrace = [&] {
    if (!tracer) return;
    WriteTraceSafely(referenceData, stream, false, [&](TraceWriter& trace) {
      trace.Write(*tracer, record, reader.Group(), reader.RootMember("WhyNot"), false);
    });
  };
  bool ran = false;
  if (!mode) {
    AddPluginError(record.spell, kUnknownMethod);
  } else {
    try {
      ran = mode->Process(record);
    } catch (...) {
      ran = false;
    }
    if (!ran) AddPluginError(record.spell, kInternalError);
  }
  try {
    ReplyWriter writer(stream);
    writer.Json().StartObject();
    writer.WriteReplyMembers(record, ran ? mode : nullptr, reader.Extras());
    writeTrace();
    writer.Json().EndObject();
  } catch (...) {
    // Writing failed part-way: answer again as a mode failure.
    stream.Reset();
    if (!AlreadyHas(record.spell, kInternalError)) AddPluginError(record.spell, kInternalError);
    ReplyWriter writer(stream);
    writer.Json().StartObject();
    writer.WriteReplyMembers(record, nullptr, ExtraItems{});
    writeTrace();
    writer.Json().EndObject();
  }
  return static_cast<uint32_t>(stream.Count());
}

uint32_t Processor::Describe(const char* item, char* reply, uint64_t capacity) {
  if (!reply || capacity < kMinimumReplyCapacity) return 0;
  FixedBufferStream stream(reply, capacity);
  try {
    const StatePublisher::Hold state(states);
    ReferenceDescriber(stream, state->ReferenceData()).Write(item);
  } catch (...) {
    // Out of memory while gathering: an answer that says nothing rather than half of one.
    stream.Reset();
    for (char c : {'{', '}'}) stream.Put(c);
  }
  return static_cast<uint32_t>(stream.Count());
}

uint32_t Processor::GetSchema(char* buffer, uint64_t capacity) {
  if (!buffer && capacity != 0) return 0;
  try {
    const StatePublisher::Hold state(states);
    FixedBufferStream stream(buffer, capacity);
    SchemaWriter(stream).Write(state->Modes());
    return static_cast<uint32_t>(stream.Count());
  } catch (...) {
    return 0;
  }
}

Processor& ThePlugin() {
  static Processor processor;
  return processor;
}

}  // namespace quorvel
