// One reference folder the service groups with, under a name of its own: its own instance of the
// plug-in (PluginSetup), the calls that group and explain through it, and what the service tells
// about it (its schema, its digest), published anew when the folder is reloaded. The plug-in is
// one instance per process and per library file, so each folder after the first loads a private
// copy of the library (PluginHandle), as quorvel compare does for its second side: each copy is an
// instance with tables of its own, grouped by the same threads without a lock. Group, Explain and
// Current may be called from every thread at once; Reload from one thread at a time.
#ifndef QUORVEL_HOST_SERVICE_SERVICE_FOLDER_H_
#define QUORVEL_HOST_SERVICE_SERVICE_FOLDER_H_

#include <memory>
#include <mutex>
#include <string>

#include "host/plugin/plugin_setup.h"
#include "host/service/request_grouper.h"

namespace quorvel::host {

class ServiceFolder {
 public:
  // What the service tells about the folder, as of its last preparation.
  struct View {
    std::string schema;  // the schema document as the plug-in writes it
    std::string digest;  // the folder's SHA-256 (FolderDigest)
    bool checked = false;
  };

  // setup must be prepared.
  ServiceFolder(std::string name, std::unique_ptr<PluginSetup> setup);

  const std::string& Name() const { return name_; }
  // The folder, absolute, ending with its separator.
  const std::string& Path() const { return path_; }
  const RequestGrouper& Grouper() const { return group_; }
  // nullptr for a plug-in without CS_Explain.
  const RequestGrouper* Explainer() const { return explain_.get(); }
  PluginHandle& Plugin() const { return setup_->Plugin(); }
  const PluginSetup& Setup() const { return *setup_; }

  std::shared_ptr<const View> Current() const;

  // Checks the folder again as at start and prepares the plug-in from it anew while requests are
  // grouped (each finishes on the tables it began with). True with the new view published; false
  // after saying why on standard error, the tables and the view as they were.
  bool Reload();

 private:
  std::shared_ptr<const View> MakeView() const;

  std::string name_;
  std::unique_ptr<PluginSetup> setup_;
  std::string path_;
  RequestGrouper group_;
  std::unique_ptr<RequestGrouper> explain_;
  mutable std::mutex mutex_;
  std::shared_ptr<const View> view_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_SERVICE_SERVICE_FOLDER_H_
