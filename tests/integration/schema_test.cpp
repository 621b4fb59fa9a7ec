// The schema document as a host reads it through CS_GetSchema, before preparation and into short
// buffers. The schema of the demo data is pinned whole by the golden test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/plugin_library.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;

TEST(SchemaTest, BeforePreparationListsNoModes) {
  PluginLibrary lib;
  EXPECT_EQ(R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})", lib.Schema());
}

TEST(SchemaTest, CapacityZeroMeasuresAndNullBufferIsRefused) {
  PluginLibrary lib;
  std::string whole = lib.Schema();
  EXPECT_EQ(whole.size(), lib.getSchema(nullptr, 0));
  EXPECT_EQ(0u, lib.getSchema(nullptr, 100));
  std::vector<char> buffer(whole.size() + 4, '#');
  EXPECT_EQ(whole.size(), lib.getSchema(buffer.data(), 10));
  EXPECT_EQ(whole.substr(0, 10) + std::string(whole.size() - 6, '#'), std::string(buffer.data(), buffer.size()));
}

}  // namespace
}  // namespace quorvel
