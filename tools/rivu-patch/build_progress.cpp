/*
 * Shows the build's progress either as one terminal line redrawn in place or as plain lines
 * written to a log, from counters that the encoding threads update. The constructor picks the
 * mode: when the ProgressLine reports it is not enabled, the same stream is used as the log
 * instead. In both modes a thread runs Redraw until the destructor sets stop_ under the mutex and
 * joins it. FileStarted and FileDone count, per name, the threads holding each file in inWork_,
 * and Text joins those names after the head that BuildProgressText formats from the atomic
 * counters.
 */
#include "build_progress.h"

#include <cstdio>
#include <iterator>

#include "platform/amount_text.h"
#include "terminal_text.h"

namespace rivu::patch {

namespace {

// The terminal redraw period; in the log mode the period given to the constructor is used instead.
constexpr std::chrono::milliseconds kRedrawEvery{500};

std::string BytesText(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  // Whole bytes print without decimals, and every larger unit keeps one decimal, so a value scaled
  // to 1.5 in unit 1 reads "1.5 KiB".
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
  // Clamping also keeps bytes - doneBytes below from wrapping around as an unsigned value.
  if (doneBytes > bytes) doneBytes = bytes;  // a file that grew while it was read
  std::string text = std::to_string(doneFiles) + "/" + std::to_string(files) + " files  " +
                     BytesText(static_cast<double>(doneBytes)) + " of " +
                     BytesText(static_cast<double>(bytes)) + "  ";
  // Both must be above zero, so the rate is never divided into or by zero. The time left is what
  // remains divided by the rate: 1 GiB left at 128 MiB/s gives 8 s.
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

BuildProgress::BuildProgress(size_t files, uint64_t bytes, bool show,
                             std::chrono::milliseconds logEvery, FILE* stream)
    : files_(files), bytes_(bytes), every_(logEvery) {
  if (!show) return;
  line_.emplace(stream);
  if (!line_->enabled()) {
    line_.reset();
    log_ = stream;
  }
  // line_ and log_ are settled before the thread starts, since Redraw reads them without the
  // mutex.
  redraw_ = std::thread([this] { Redraw(); });
}

BuildProgress::~BuildProgress() {
  if (redraw_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so the predicate in Redraw cannot miss it between its check and its
      // wait.
      stop_ = true;
    }
    wake_.notify_all();
    redraw_.join();
  }
  // Written only after the thread has joined, so this last line never interleaves with a periodic
  // one.
  if (log_) WriteLogLine("rivu-patch: encoding ended: ");
}

void BuildProgress::FileStarted(const std::string& name) {
  if (!line_ && !log_) return;
  {
    std::lock_guard lock(mutex_);
    // The count lets two threads hold the same name; FileDone applies TerminalSafe too, so both
    // look up the same key.
    ++inWork_[TerminalSafe(name)];
  }
  if (line_) Draw();
}

void BuildProgress::FileDone(const std::string& name, uint64_t uncounted) {
  // Counted before the early return, so the totals are kept even when nothing is shown.
  doneBytes_ += uncounted;
  ++doneFiles_;
  if (!line_ && !log_) return;
  {
    std::lock_guard lock(mutex_);
    const auto it = inWork_.find(TerminalSafe(name));
    if (it != inWork_.end() && --it->second == 0) inWork_.erase(it);
  }
  if (line_) Draw();
}

std::string BuildProgress::Text(std::string& names) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, holders] : inWork_) names += (names.empty() ? "" : ", ") + name;
  }
  return BuildProgressText(doneFiles_, files_, doneBytes_, bytes_, seconds);
}

void BuildProgress::Draw() {
  std::string names;
  const std::string head = Text(names);
  line_->Show(head, names);
}

void BuildProgress::WriteLogLine(const char* prefix) {
  std::string names;
  std::string text = prefix + Text(names);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!names.empty()) text += "  in work: " + names;
  std::fprintf(log_, "%s\n", text.c_str());
  std::fflush(log_);
}

void BuildProgress::Redraw() {
  const std::chrono::milliseconds every = line_ ? kRedrawEvery : every_;
  std::unique_lock lock(mutex_);
  // wait_for returns false on a timeout while stop_ is unset, which draws once more. The lock is
  // released while drawing because Text takes the same non-recursive mutex.
  while (!wake_.wait_for(lock, every, [this] { return stop_; })) {
    lock.unlock();
    if (line_) {
      Draw();
    } else {
      WriteLogLine("rivu-patch: ");
    }
    lock.lock();
  }
}

}  // namespace rivu::patch
