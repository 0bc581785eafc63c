// A decode that follows a download as it arrives gives exactly the decoded file when the body
// arrives whole, and nothing (never a wrong file, never a hang) whenever it cannot follow the
// body to its end.
#include "update/pipeline/streaming_decode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>

#include "codec/lzma_file.h"
#include "support/archive_like.h"
#include "support/fingerprint_of_bytes.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace rivu {
namespace {

class StreamingDecodeTest : public ::testing::Test {
 protected:
  // A decode of what arrives in a fresh download file, counting the decodes in progress.
  std::unique_ptr<StreamingDecode> Start(uint64_t maxOutput = uint64_t{1} << 30) {
    ++running_;
    return std::make_unique<StreamingDecode>(download_, tree_.Stage("game.bin", "new"), maxOutput,
                                             stop_.get_token(), [this] { --running_; });
  }
  // Appends `bytes` to the download and tells the decode how far the file holds the body.
  void Arrive(StreamingDecode& decode, const std::string& bytes) {
    ASSERT_EQ(::write(download_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    written_ += bytes.size();
    decode.Arrivals().Arrived(written_);
  }
  // The body starts over: the file is emptied.
  void StartOver(StreamingDecode& decode) {
    decode.Arrivals().Abandon();
    ASSERT_EQ(::ftruncate(download_, 0), 0);
    ASSERT_EQ(::lseek(download_, 0, SEEK_SET), 0);
    written_ = 0;
  }
  // Waits until the decode's thread is done with the bytes that arrived.
  void WaitUntilDecodeEnded() {
    ASSERT_TRUE(test::WaitUntil([this] { return running_ == 0; }));
  }
  static std::string Contents(const StagedFile& file) {
    std::string out(static_cast<size_t>(::lseek(file.Fd(), 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(file.Fd(), out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
    return out;
  }

  test::TempDir dir_;
  InstallTree tree_{dir_.str()};
  int download_ = ::open((dir_.path() / "download").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  uint64_t written_ = 0;
  std::stop_source stop_;
  std::atomic<int> running_{0};
  const std::string plain_ = test::RandomBytes(300000, 1) + std::string(700000, 'x');
  const std::string packed_ = EncodeLzmaBytes(plain_);

  ~StreamingDecodeTest() override { ::close(download_); }
};

TEST_F(StreamingDecodeTest, ABodyArrivingInPiecesDecodesToTheFile) {
  auto decode = Start();
  for (size_t at = 0; at < packed_.size(); at += 7001) Arrive(*decode, packed_.substr(at, 7001));
  decode->Arrivals().Ended(true);
  WrittenBytes written;
  std::optional<StagedFile> plain = decode->Take(written);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(Contents(*plain) == plain_);
  // What it wrote is known without reading the file again.
  EXPECT_EQ(written.size, plain_.size());
  EXPECT_EQ(written.fingerprint, test::FingerprintOfBytes(plain_));
  EXPECT_EQ(running_, 0);
}

// Each way the decode cannot follow the body to its end gives nothing.
TEST_F(StreamingDecodeTest, NothingUnlessTheWholeBodyArrivedOnceAndDecoded) {
  const std::string damaged = packed_.substr(0, 13) + std::string(packed_.size() - 13, '\x5a');
  struct Case {
    const char* name;
    std::function<void(StreamingDecode&)> arrive;
    uint64_t maxOutput;
  } cases[] = {
      {"the download ended unfinished",
       [&](StreamingDecode& d) {
         Arrive(d, packed_.substr(0, packed_.size() / 2));
         d.Arrivals().Ended(false);
       },
       uint64_t{1} << 30},
      {"decoded whole, then the body started over (another file came)",
       [&](StreamingDecode& d) {
         // Bytes after the stream are never read: padded to the decoder's last read, the
         // body decodes before the download ends.
         Arrive(d, packed_ + std::string(13 + 2 * (256 << 10) - packed_.size(), '\0'));
         WaitUntilDecodeEnded();
         StartOver(d);
         Arrive(d, EncodeLzmaBytes("another file"));
         d.Arrivals().Ended(true);
       },
       uint64_t{1} << 30},
      {"the body started over half-way",
       [&](StreamingDecode& d) {
         Arrive(d, packed_.substr(0, packed_.size() / 2));
         StartOver(d);
         Arrive(d, packed_);
         d.Arrivals().Ended(true);
       },
       uint64_t{1} << 30},
      {"damaged data",
       [&](StreamingDecode& d) {
         Arrive(d, damaged);
         d.Arrivals().Ended(true);
       },
       uint64_t{1} << 30},
      {"more output than allowed",
       [&](StreamingDecode& d) {
         Arrive(d, packed_);
         d.Arrivals().Ended(true);
       },
       plain_.size() - 1},
      {"the header cut short",
       [&](StreamingDecode& d) {
         Arrive(d, packed_.substr(0, 7));
         d.Arrivals().Ended(true);
       },
       uint64_t{1} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::ftruncate(download_, 0), 0);
    ASSERT_EQ(::lseek(download_, 0, SEEK_SET), 0);
    written_ = 0;
    auto decode = Start(c.maxOutput);
    c.arrive(*decode);
    WrittenBytes written;
    EXPECT_FALSE(decode->Take(written));
    decode.reset();
    EXPECT_EQ(running_, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".game.bin.rivu-tmp-new"));
  }
}

// The header of a stream no signature has vouched for yet chooses no window larger than the one
// the publisher writes: such a stream is not followed (the decode after the download, once its
// hash was checked, takes it), while windows up to the publisher's, or any dictionary whose
// declared size needs less, are followed as ever.
TEST_F(StreamingDecodeTest, AWindowLargerThanThePublishersIsNotFollowed) {
  EXPECT_EQ(kMostStreamingWindow, DefaultEncoderSettings().options.dict_size);
  // 12 MiB: more than the publisher's window, so a larger dictionary would be used.
  const std::string large = test::RandomBytes(100000, 2) + std::string(12 << 20, 'y');
  TLzmaEncoderSettings withEndMarker = DefaultEncoderSettings();
  withEndMarker.endMarker = true;
  // Coded data under another header: a dictionary at least the encoder's decodes it.
  const auto withHeader = [](std::string bytes, uint32_t dictionary) {
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<char>(dictionary >> (8 * i));
    return bytes;
  };
  const std::string sized = EncodeLzmaBytes(large);
  const std::string unsized = EncodeLzmaBytes(large, withEndMarker);
  struct Case {
    const char* name;
    std::string stream;
    const std::string& plain;
    bool followed;
  } cases[] = {
      {"the publisher's window", sized, large, true},
      {"a huge dictionary, a declared size below the publisher's window",
       withHeader(packed_, 1u << 30), plain_, true},
      {"a 1 GiB dictionary, a declared size above the publisher's window",
       withHeader(sized, 1u << 30), large, false},
      {"a 64 MiB dictionary, an unknown size", withHeader(unsized, 64u << 20), large, false},
      {"a 1.5 GiB dictionary, an unknown size", withHeader(unsized, 3u << 29), large, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::ftruncate(download_, 0), 0);
    ASSERT_EQ(::lseek(download_, 0, SEEK_SET), 0);
    written_ = 0;
    auto decode = Start();
    Arrive(*decode, c.stream);
    decode->Arrivals().Ended(true);
    WrittenBytes written;
    std::optional<StagedFile> plain = decode->Take(written);
    EXPECT_EQ(plain.has_value(), c.followed);
    if (plain) {
      EXPECT_TRUE(Contents(*plain) == c.plain);
    }
    plain.reset();
    decode.reset();
    EXPECT_EQ(running_, 0);
    // What was not followed still decodes whole after the download.
    EXPECT_TRUE(DecodeLzmaBytes(c.stream, uint64_t{64} << 20) == c.plain);
  }
}

// A decode still waiting for bytes ends with its owner, or at a stop, and takes its file away.
TEST_F(StreamingDecodeTest, AWaitingDecodeEndsWithItsOwnerOrAStop) {
  for (bool stopFirst : {false, true}) {
    SCOPED_TRACE(stopFirst ? "a stop" : "its owner gone");
    stop_ = std::stop_source();
    auto decode = Start();
    Arrive(*decode, packed_.substr(0, 1000));
    if (stopFirst) {
      stop_.request_stop();
      Arrive(*decode, packed_.substr(1000, 300000));
      decode->Arrivals().Ended(true);
      WrittenBytes written;
      EXPECT_FALSE(decode->Take(written));
    }
    decode.reset();
    EXPECT_EQ(running_, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / ".game.bin.rivu-tmp-new"));
  }
}

}  // namespace
}  // namespace rivu
