#include "plugin/processor.h"

#include "plugin/fixed_buffer_stream.h"
#include "plugin/reply_writer.h"
#include "plugin/request_reader.h"
#include "plugin/schema_writer.h"

namespace quorvel {
namespace {

constexpr uint64_t kMinimumReplyCapacity = 256;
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

}  // namespace

Processor::Processor() = default;

void Processor::SetReferenceKey(const char* key) { referenceKey = (key && *key) ? key : kDefaultReferenceKey; }

bool Processor::Prepare(const char* folder) {
  try {
    lastError.clear();
    if (!folder) {
      modes.clear();
      return false;
    }
    if (!referenceData.Load(folder, referenceKey)) {
      // Modes bound to emptied tables must not group.
      modes.clear();
      return false;
    }
    return PrepareModes();
  } catch (const std::exception& e) {
    lastError = e.what();
  } catch (...) {
    lastError = "unknown error while loading the reference data";
  }
  modes.clear();
  return false;
}

bool Processor::PrepareModes() {
  for (IModeProcessor* mode : std::initializer_list<IModeProcessor*>{
           &renalProcessor, &nacProcessor, &apcProcessor, &nccProcessor, &accProcessor, &emProcessor, &pccProcessor}) {
    modes.emplace(mode->GetName(), mode);
  }
  bool ok = true;
  for (auto& [name, mode] : modes) ok = mode->Prepare(referenceData) && ok;
  return ok;
}

uint32_t Processor::Process(int32_t, const char* request, char* reply, uint64_t capacity) {
  if (!reply || capacity < kMinimumReplyCapacity) return 0;
  FixedBufferStream stream(reply, capacity);
  try {
    return ProcessRequest(request, stream);
  } catch (...) {
  }
  // Parsing itself failed (out of memory): a failure reply without the record.
  try {
    stream.Reset();
    ReplyWriter writer(stream);
    GroupingRecord record;
    AddPluginError(record.spell, kInternalError);
    writer.Json().StartObject();
    writer.WriteReplyMembers(record, nullptr, ExtraItems{});
    writer.Json().EndObject();
  } catch (...) {
    stream.Reset();
    for (char c : {'{', '}'}) stream.Put(c);
  }
  return static_cast<uint32_t>(stream.Count());
}

uint32_t Processor::ProcessRequest(const char* request, FixedBufferStream& stream) {
  GroupingRecord record;
  RequestReader reader;
  if (!reader.Read(request, record)) {
    ReplyWriter writer(stream);
    writer.Json().StartObject();
    writer.Json().EndObject();
    return static_cast<uint32_t>(stream.Count());
  }
  auto found = modes.find(reader.Group());
  const IModeProcessor* mode = found == modes.end() ? nullptr : found->second;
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
    writer.Json().EndObject();
  } catch (...) {
    // Writing failed part-way: answer again as a mode failure.
    stream.Reset();
    if (!AlreadyHas(record.spell, kInternalError)) AddPluginError(record.spell, kInternalError);
    ReplyWriter writer(stream);
    writer.Json().StartObject();
    writer.WriteReplyMembers(record, nullptr, ExtraItems{});
    writer.Json().EndObject();
  }
  return static_cast<uint32_t>(stream.Count());
}

uint32_t Processor::GetSchema(char* buffer, uint64_t capacity) {
  if (!buffer && capacity != 0) return 0;
  try {
    FixedBufferStream stream(buffer, capacity);
    SchemaWriter(stream).Write(modes);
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
