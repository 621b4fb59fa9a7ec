// The files of the web form (and the example requests it offers), embedded in the command at
// build time so that the form works offline and from an installed command alone. Read-only;
// safe to share.
#ifndef QUORVEL_HOST_SERVICE_WEB_ASSETS_H_
#define QUORVEL_HOST_SERVICE_WEB_ASSETS_H_

#include <cstddef>
#include <string_view>

namespace quorvel::host {

struct WebAsset {
  const char* path;  // as requested, "/" for the form itself
  const char* contentType;
  const unsigned char* data;
  size_t size;
};

class WebAssets {
 public:
  // nullptr for a path that names no asset.
  static const WebAsset* Find(std::string_view path);
};

// Defined by the source the build generates from the asset files.
extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_WEB_ASSETS_H_
