// The exported interface's special members, defined out of line so its vtable and typeinfo are
// emitted here and exported with the library.
#include "quorvel/plugin.h"

IProcessor::IProcessor() = default;
IProcessor::IProcessor(const IProcessor&) = default;
IProcessor& IProcessor::operator=(const IProcessor&) = default;
IProcessor::~IProcessor() = default;
