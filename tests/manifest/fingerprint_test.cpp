#include "manifest/fingerprint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/native_path.h"
#include "platform/unique_fd.h"
#include "support/fingerprint_of_bytes.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

using test::FingerprintOfBytes;
using test::TempDir;

std::string FingerprintOfFile(const TempDir& dir, const std::string& content) {
  const auto path = dir.Write("f.bin", content);
  return ComputeNativeFileFingerprint(path.string());
}

std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST(FingerprintTest, WorkedExamplesAndEdgeCases) {
  // The 4097-byte file: 4096 bytes 0x01 cancel in pairs per accumulator byte (128 each), the
  // 4097th byte (0x07) lands in byte 0; the length 0x1001 puts 0x10 into byte 30 and 0x01
  // into byte 31.
  std::string big(4096, '\x01');
  big.push_back('\x07');
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {"abc", "PQR00000000000000000000000000003"},
      {"", std::string(32, '0')},
      {AllBytes(), std::string(30, '0') + "10"},
      {std::string(33, 'a'), "0" + std::string(30, 'P') + "S"},
      {big, "7" + std::string(29, '0') + "G1"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.size());
    EXPECT_EQ(FingerprintOfFile(dir, c.content), c.expected);
    EXPECT_EQ(FingerprintOfBytes(c.content), c.expected);
  }
}

TEST(FingerprintTest, NoFileADirectoryOrAFifoGiveEmpty) {
  TempDir dir;
  EXPECT_EQ(ComputeNativeFileFingerprint((dir.path() / "missing").string()), "");
  EXPECT_EQ(ComputeNativeFileFingerprint(dir.str()), "");
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ComputeNativeFileFingerprint(fifo.string()), "");  // and does not block
}

TEST(FingerprintTest, UnreadableFileGivesEmpty) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const auto path = dir.Write("locked.bin", "abc");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  EXPECT_EQ(ComputeNativeFileFingerprint(path.string()), "");
}

TEST(FingerprintTest, ComposedPathWithBackslashes) {
  TempDir dir;
  dir.Write("sub/dir/файл.bin", "abc");
  const WideString composed = Widen(dir.str()) + u"\\sub\\dir\\файл.bin";
  EXPECT_EQ(ComputeNativeFileFingerprint(ToNativePath(composed)),
            "PQR00000000000000000000000000003");
}

TEST(FingerprintTest, FoldProperties) {
  std::string base;
  for (int i = 0; i < 1000; ++i) base.push_back(static_cast<char>(i * 7 + 3));
  // Swapping two bytes whose offsets are equal modulo 32 changes nothing.
  std::string swapped = base;
  std::swap(swapped[5], swapped[5 + 32 * 9]);
  EXPECT_EQ(FingerprintOfBytes(swapped), FingerprintOfBytes(base));
  // Appending 32 zero bytes changes only what the length contributes (bytes 28..31).
  const std::string a = FingerprintOfBytes(base);
  const std::string b = FingerprintOfBytes(base + std::string(32, '\0'));
  EXPECT_EQ(a.substr(0, 28), b.substr(0, 28));
  EXPECT_NE(a.substr(28), b.substr(28));
}

TEST(FingerprintTest, PiecesOfAnySizeGiveTheSameFold) {
  std::string data;
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
  const std::string whole = FingerprintOfBytes(data);
  for (size_t piece : {1u, 3u, 31u, 33u, 4096u, 65537u}) {
    TFingerprintFold fold;
    for (size_t at = 0; at < data.size(); at += piece) {
      fold.Add(std::string_view(data).substr(at, piece));
    }
    EXPECT_EQ(fold.Result(), whole) << piece;
  }
  TempDir dir;
  EXPECT_EQ(FingerprintOfFile(dir, data), whole);  // a file larger than one read block
}

// Through a descriptor, with the size the file was last seen to have or without: the same
// fingerprint and every byte counted, whether the file is smaller than the first read, fills
// it exactly or goes on, and whether it is as seen, has grown or has shrunk since.
TEST(FingerprintTest, TheSizeLastSeenNeverChangesTheFingerprint) {
  TempDir dir;
  for (size_t size : {0u, 100u, 32767u, 32768u, 32769u, 65536u, 300001u}) {
    std::string data;
    for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>((i * 7) ^ (i >> 9)));
    const auto path = dir.Write("f.bin", data);
    for (std::optional<uint64_t> seen :
         {std::optional<uint64_t>(), std::optional<uint64_t>(size),
          std::optional<uint64_t>(size / 2), std::optional<uint64_t>(size + 1)}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, seen as " +
                   (seen ? std::to_string(*seen) : std::string("unknown")));
      UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(fd.Valid());
      uint64_t counted = 0;
      EXPECT_EQ(ComputeDescriptorFingerprint(
                    fd.Get(), [&](size_t bytes) { counted += bytes; }, seen),
                FingerprintOfBytes(data));
      EXPECT_EQ(counted, size);
    }
  }
}

}  // namespace
}  // namespace rivu
