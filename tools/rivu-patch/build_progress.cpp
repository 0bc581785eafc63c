#include "build_progress.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "terminal_text.h"

namespace rivu::patch {

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{500};

std::string BytesText(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (bytes >= 1024.0 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

std::string TimeLeftText(double seconds) {
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 1.0)));
  if (whole < 60) return std::to_string(whole) + " s";
  const long long minutes = (whole + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  const long long hours = minutes / 60, rest = minutes % 60;
  return std::to_string(hours) + " h" + (rest ? " " + std::to_string(rest) + " min" : "");
}

}  // namespace

std::string BuildProgressText(size_t doneFiles, size_t files, uint64_t doneBytes, uint64_t bytes,
                              double seconds) {
  if (doneBytes > bytes) doneBytes = bytes;  // a file that grew while it was read
  std::string text = std::to_string(doneFiles) + "/" + std::to_string(files) + " files  " +
                     BytesText(static_cast<double>(doneBytes)) + " of " +
                     BytesText(static_cast<double>(bytes)) + "  ";
  if (doneBytes > 0 && seconds > 0) {
    const double rate = static_cast<double>(doneBytes) / seconds;
    text += BytesText(rate) + "/s  ";
    if (bytes > doneBytes) {
      text += TimeLeftText(static_cast<double>(bytes - doneBytes) / rate) + " left  ";
    }
  }
  return text;
}

BuildProgress::BuildProgress(size_t files, uint64_t bytes, bool show)
    : files_(files), bytes_(bytes) {
  if (!show) return;
  line_.emplace(stderr);
  if (!line_->enabled()) {
    line_.reset();
    return;
  }
  redraw_ = std::thread([this] { Redraw(); });
}

BuildProgress::~BuildProgress() {
  if (redraw_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    redraw_.join();
  }
}

void BuildProgress::FileDone(const std::string& name, uint64_t uncounted) {
  doneBytes_ += uncounted;
  ++doneFiles_;
  if (!line_) return;
  {
    std::lock_guard lock(mutex_);
    lastName_ = TerminalSafe(name);
  }
  Draw();
}

void BuildProgress::Draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string name;
  {
    std::lock_guard lock(mutex_);
    name = lastName_;
  }
  line_->Show(BuildProgressText(doneFiles_, files_, doneBytes_, bytes_, seconds), name);
}

void BuildProgress::Redraw() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kRedrawEvery, [this] { return stop_; })) {
    lock.unlock();
    Draw();
    lock.lock();
  }
}

}  // namespace rivu::patch
