#pragma once
// Decodes a packed download on a thread of its own while its body still arrives, so that a
// large file is decoded, or nearly, by the time its last byte is in, instead of only starting
// then: on a link with a long round trip many large files share the line at once, and the
// cores would otherwise wait for them. The download reports its progress to Arrivals().
//
// The outcome is a plain staged file decoded exactly as a decode of the complete download
// would have made it, or nothing: whenever the decoding cannot follow the body to its end (the
// body started over, the download failed, the data is damaged, the output is too large),
// it gives up quietly and the caller decodes the complete download as ever, which reports what
// is wrong. Nothing it made is ever checked or put in place by it.
//
// It runs before the download's signed hash can be checked, so the header it reads is not yet
// the publisher's word: a stream whose decoder window is larger than kMostStreamingWindow (the
// dictionary rivu-patch's encoder writes) is not followed, and its window is only allocated by
// the decode after the download, once a signed pass has checked the served file's SHA-256.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/unique_fd.h"
#include "update/install/install_tree.h"
#include "update/pipeline/arriving_bytes.h"
#include "update/pipeline/staged_file_sink.h"

namespace rivu {

// The largest window a decode that follows a download takes: the 8 MiB dictionary of the
// encoder settings rivu-patch publishes with (DefaultEncoderSettings).
inline constexpr uint64_t kMostStreamingWindow = uint64_t{8} << 20;

class StreamingDecode {
 public:
  // Starts decoding the body that arrives in the file `packedFd` (read at explicit offsets
  // from a descriptor of its own, so the writer's offset is left alone) into `plain`, refusing
  // output past `maxOutput`. Ends early once `stop` is requested. `ended` is called once the
  // decoding ended, well or not, on whichever thread (the caller counts decodes in progress).
  StreamingDecode(int packedFd, StagedFile plain, uint64_t maxOutput, std::stop_token stop,
                  std::function<void()> ended);
  // Gives up unless done, and waits for the thread.
  ~StreamingDecode();
  StreamingDecode(const StreamingDecode&) = delete;
  StreamingDecode& operator=(const StreamingDecode&) = delete;

  ArrivingBytes& Arrivals() { return arrivals_; }

  // Once the download ended: waits for the decoding, and returns the plain file when the whole
  // body arrived, never started over, and decoded; nothing otherwise. `written` then says what
  // the plain file holds (StagedFileSink), so that it need not be read again to be checked.
  std::optional<StagedFile> Take(WrittenBytes& written);

 private:
  void Decode();

  ArrivingBytes arrivals_;
  UniqueFd packed_;
  StagedFile plain_;
  uint64_t maxOutput_;
  std::stop_token stop_;
  std::function<void()> ended_;
  bool decoded_ = false;
  WrittenBytes written_;
  std::thread thread_;
};

}  // namespace rivu
