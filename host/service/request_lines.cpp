#include "host/service/request_lines.h"

#include <algorithm>

namespace quorvel::host {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

void RequestLines::Append(std::string_view piece) {
  // What was handed out goes once it is as much as what is left, so that lines waiting to be
  // handed out are not moved at every piece.
  if (position_ > 0 && position_ >= buffer_.size() - position_) {
    buffer_.erase(0, position_);
    scanned_ -= position_;
    position_ = 0;
  }
  if (skipping_) {
    size_t end = piece.find('\n');
    if (end == std::string_view::npos) return;
    piece.remove_prefix(end + 1);
    skipping_ = false;
  }
  buffer_.append(piece);
}

void RequestLines::End() { ended_ = true; }

bool RequestLines::Next(Line& line) {
  if (!started_) {
    const std::string_view start = std::string_view(buffer_).substr(position_);
    if (start.size() < kBom.size() && !ended_ && kBom.starts_with(start)) return false;
    started_ = true;
    if (start.starts_with(kBom)) position_ += kBom.size();
    scanned_ = std::max(scanned_, position_);
  }
  for (;;) {
    const size_t end = buffer_.find('\n', std::max(scanned_, position_));
    size_t stop = end;
    if (end == std::string::npos) {
      scanned_ = buffer_.size();
      const size_t held = buffer_.size() - position_;
      if (held == 0) return false;
      if (!ended_) {
        // A line end may yet follow a carriage return, which is then no part of the line.
        if (held <= maxLine_ + (buffer_.back() == '\r' ? 1 : 0)) return false;
        line = {{}, ++number_, true};
        buffer_.resize(position_);
        scanned_ = position_;
        skipping_ = true;
        return true;
      }
      stop = buffer_.size();
    }
    ++number_;
    const size_t start = position_;
    if (stop > start && buffer_[stop - 1] == '\r') --stop;
    const size_t length = stop - start;
    if (end == std::string::npos) {
      // The last line has no end of its own to turn into its terminator.
      buffer_.push_back('\0');
      position_ = scanned_ = buffer_.size();
    } else {
      position_ = scanned_ = end + 1;
    }
    // Before the look for blanks, so that a line is too long whether or not its end had arrived.
    if (length > maxLine_) {
      line = {{}, number_, true};
      return true;
    }
    if (IsBlank(std::string_view(buffer_).substr(start, length))) continue;
    buffer_[stop] = '\0';
    line = {std::string_view(buffer_.data() + start, length), number_, false};
    return true;
  }
}

}  // namespace quorvel::host
