#include "build_progress.h"

#include <cstdio>
#include <iterator>

#include "platform/amount_text.h"
#include "terminal_text.h"

namespace rivu::patch {

namespace {

constexpr std::chrono::milliseconds kRedrawEvery{500};

std::string BytesText(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  const ScaledAmount scaled = ScaleBy1024(bytes, std::size(kUnits));
  char text[32];
  if (scaled.unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", scaled.value);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", scaled.value, kUnits[scaled.unit]);
  }
  return text;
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
      text += TimeLeftText(static_cast<double>(bytes - doneBytes) / rate, {"s", "min", "h"}) +
              " left  ";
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
