#include "host/service/service_folder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host/base/exit_status.h"

namespace quorvel::host {

ServiceFolder::ServiceFolder(std::string name, std::unique_ptr<PluginSetup> setup)
    : name_(std::move(name)), setup_(std::move(setup)), group_(setup_->Plugin().process()) {
  std::error_code ignored;
  path_ = std::filesystem::absolute(setup_->Reference().path, ignored).lexically_normal().string();
  if (path_.empty()) path_ = setup_->Reference().path;
  if (path_.back() != '/') path_.push_back('/');
  // Explaining is an export later plug-ins add; without it the rest of the service works as ever.
  if (PluginHandle::ProcessFn explain = setup_->Plugin().explain()) {
    explain_ = std::make_unique<RequestGrouper>(explain);
  }
  view_ = MakeView();
}

std::shared_ptr<const ServiceFolder::View> ServiceFolder::MakeView() const {
  auto view = std::make_shared<View>();
  view->schema = setup_->SchemaDocument();
  view->digest = setup_->Reference().digest;
  view->checked = setup_->Reference().checked;
  return view;
}

std::shared_ptr<const ServiceFolder::View> ServiceFolder::Current() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return view_;
}

bool ServiceFolder::Reload() {
  const std::string before = Current()->digest;
  if (setup_->Reload() != kExitOk) {
    std::fprintf(stderr, "quorvel serve: the reference data %s was not reloaded; it still groups with sha256:%s\n",
                 name_.c_str(), before.c_str());
    return false;
  }
  std::shared_ptr<const View> view = MakeView();
  std::fprintf(stderr, "quorvel serve: reloaded the reference data %s from %s (sha256:%s)\n", name_.c_str(),
               path_.c_str(), view->digest.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  view_ = std::move(view);
  return true;
}

}  // namespace quorvel::host
