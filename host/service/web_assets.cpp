#include "host/service/web_assets.h"

namespace quorvel::host {

const WebAsset* WebAssets::Find(std::string_view path) {
  // A handful of files: a scan is as fast as a table and needs nothing built.
  for (size_t i = 0; i < kWebAssetCount; ++i) {
    if (path == kWebAssets[i].path) return &kWebAssets[i];
  }
  return nullptr;
}

}  // namespace quorvel::host
