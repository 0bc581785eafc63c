/*
 * Keeps timestamped byte counts over a five-second window, derives the speed and the time since
 * bytes last arrived, and builds the Russian status line: received of planned, then either the
 * waiting text or the speed with time left. The caller feeds Sample on each tick and then asks
 * TransferStatus.
 */
#include "app/state/transfer_speed.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "platform/amount_text.h"

namespace rivu {
namespace {

// The speed is measured over this much of the recent past: long enough to smooth the bursts
// of a transfer, short enough to follow a change of the link.
constexpr std::chrono::seconds kSpeedWindow{5};

// One decimal with a comma, as Russian writes numbers: "12,4".
std::string OneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string s = text;
  // The point that %.1f writes becomes a comma.
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string SpeedText(double bytesPerSecond) {
  static const char* const kUnits[] = {"Б/с", "КБ/с", "МБ/с", "ГБ/с"};
  const ScaledAmount scaled = ScaleBy1024(bytesPerSecond, std::size(kUnits));
  // Below a kilobyte the speed is cut to whole bytes.
  return (scaled.unit == 0 ? std::to_string(static_cast<long long>(scaled.value))
                           : OneDecimal(scaled.value)) +
         " " + kUnits[scaled.unit];
}

}  // namespace

void TransferSpeed::Sample(uint64_t received, Clock::time_point now) {
  // A count that goes back restarts the history, so the unsigned difference in BytesPerSecond
  // never wraps.
  if (!points_.empty() && received < points_.back().received) points_.clear();
  // lastMove_ moves only when the count changes, so repeated equal samples let SinceLastByte grow.
  if (points_.empty() || received != points_.back().received) lastMove_ = now;
  // After the push, front points are dropped while the second one is at least 5 s old, keeping two
  // or more points; with samples at 0 to 7 s, the points at 0 and 1 s go and the front is at 2 s,
  // a 5 s span.
  points_.push_back({now, received});
  while (points_.size() > 2 && now - points_[1].at >= kSpeedWindow) points_.pop_front();
}

std::optional<double> TransferSpeed::BytesPerSecond() const {
  if (points_.size() < 2) return std::nullopt;
  const double seconds =
      std::chrono::duration<double>(points_.back().at - points_.front().at).count();
  // Less than one second of history gives no rate, so the first samples show no speed.
  if (seconds < 1.0) return std::nullopt;
  return static_cast<double>(points_.back().received - points_.front().received) / seconds;
}

TransferSpeed::Clock::duration TransferSpeed::SinceLastByte() const {
  // With no samples it is zero, so TransferStatus never shows the waiting text before the first
  // sample.
  if (points_.empty()) return {};
  return points_.back().at - lastMove_;
}

std::string TransferText(double bytesPerSecond, uint64_t remaining) {
  std::string text = SpeedText(bytesPerSecond);
  // Time left is added only at 1 B/s or more and with bytes remaining, so the quotient never
  // exceeds `remaining`.
  if (bytesPerSecond >= 1.0 && remaining > 0)
    text += ", осталось " +
            TimeLeftText(static_cast<double>(remaining) / bytesPerSecond, {"с", "мин", "ч"});
  return text;
}

std::string ReceivedOfText(uint64_t received, uint64_t planned) {
  static const char* const kUnits[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
  const ScaledAmount whole = ScaleBy1024(static_cast<double>(planned), std::size(kUnits));
  // Both figures take the unit chosen for `planned`; received is divided by 1024 to the power of
  // that unit to match.
  if (whole.unit == 0) return std::to_string(received) + " из " + std::to_string(planned) + " Б";
  const double divisor = std::pow(1024.0, static_cast<double>(whole.unit));
  return OneDecimal(static_cast<double>(received) / divisor) + " из " + OneDecimal(whole.value) +
         " " + kUnits[whole.unit];
}

std::string TransferStatus(const TransferSpeed& speed, uint64_t planned, uint64_t received) {
  // Nothing planned, or everything received and only decoding left: no transfer to describe.
  if (planned == 0 || received >= planned) return {};
  const std::string sizes = ReceivedOfText(received, planned);
  // The stall test comes first, so a stalled transfer shows the waiting text even while the window
  // still yields a rate.
  if (speed.SinceLastByte() >= kWaitingForServerAfter) return sizes + " · " + kWaitingForServerText;
  const std::optional<double> rate = speed.BytesPerSecond();
  // Without a rate (fewer than two points or under one second) only the sizes show.
  if (!rate) return sizes;
  // The subtraction is positive here, since received < planned was checked above.
  return sizes + " · " + TransferText(*rate, planned - received);
}

}  // namespace rivu
