#include "host/batch/progress_meter.h"

namespace quorvel::host {
namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

void PrintDuration(std::FILE* out, double seconds) {
  auto s = static_cast<unsigned long long>(seconds + 0.5);
  if (s >= 3600) {
    std::fprintf(out, "%lluh%02llum", s / 3600, s / 60 % 60);
  } else {
    std::fprintf(out, "%llum%02llus", s / 60, s % 60);
  }
}
}  // namespace

ProgressMeter::ProgressMeter(std::FILE* out, bool enabled, uint64_t totalBytes)
    : out_(out), enabled_(enabled), totalBytes_(totalBytes), start_(Clock::now()), lastDraw_(start_) {}

double ProgressMeter::ElapsedSeconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

void ProgressMeter::Update(uint64_t records, uint64_t bytesDone) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  if (now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  double elapsed = std::chrono::duration<double>(now - start_).count();
  double rate = elapsed > 0 ? static_cast<double>(records) / elapsed : 0;
  // \r and erase-line: the line is redrawn in place.
  std::fprintf(out_, "\r\033[K%llu records, %.0f records/s, elapsed ", static_cast<unsigned long long>(records), rate);
  PrintDuration(out_, elapsed);
  if (totalBytes_ > 0 && bytesDone > 0 && bytesDone <= totalBytes_) {
    double left = elapsed * static_cast<double>(totalBytes_ - bytesDone) / static_cast<double>(bytesDone);
    std::fprintf(out_, ", %.0f%%, about ", 100.0 * static_cast<double>(bytesDone) / static_cast<double>(totalBytes_));
    PrintDuration(out_, left);
    std::fprintf(out_, " left");
  }
  std::fflush(out_);
  drawn_ = true;
}

void ProgressMeter::Finish() {
  if (!drawn_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  drawn_ = false;
}

}  // namespace quorvel::host
