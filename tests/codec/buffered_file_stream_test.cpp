/*
 * Checks TBufferedFileStream against files in a temporary folder: reads and writes below, at and
 * above the buffer size, the position Seek reports while bytes sit in the buffer, the switch from
 * reading to writing, and the open, create and write failures with their messages. The tests watch
 * BufferPos, BytesInBuffer and BufferDirty to tell whether a transfer went through the buffer or
 * straight to the file.
 */
#include "codec/buffered_file_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/temp_dir.h"

namespace rivu {
namespace {

using test::ReadFileBytes;
using test::TempDir;

constexpr size_t kBuf = TBufferedFileStream::BufferSize;

std::string Pattern(size_t size) {
  std::string s(size, '\0');
  // Each byte depends on its offset, and i / 251 shifts the pattern after every 251 bytes, so a
  // block delivered from a wrong offset differs from the expected one even when it is 256 bytes
  // away.
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

std::string ReadSome(TBufferedFileStream& s, size_t count, size_t* delivered = nullptr) {
  std::string out(count, '\0');
  const size_t n = s.Read(out.data(), count);
  out.resize(n);
  if (delivered) *delivered = n;
  return out;
}

TEST(BufferedFileStreamTest, ReadsAcrossTheBufferBoundary) {
  TempDir dir;
  const std::string data = Pattern(200000);
  const auto path = dir.Write("in.bin", data);
  TBufferedFileStream s(path.string(), TFileOpenMode::ReadShared);

  EXPECT_EQ(ReadSome(s, 5), data.substr(0, 5));
  // The 5-byte read filled the whole buffer from the file and consumed 5 bytes of it.
  EXPECT_EQ(s.BytesInBuffer(), static_cast<int32_t>(kBuf - 5));
  EXPECT_EQ(s.BufferPos(), 5);

  // The buffered rest and then 5 bytes from a refilled buffer.
  EXPECT_EQ(ReadSome(s, kBuf), data.substr(5, kBuf));
  // kBuf − 5 bytes came from the buffer, then a refill supplied the last 5, which leaves the same
  // state as after the first read.
  EXPECT_EQ(s.BufferPos(), 5);
  EXPECT_EQ(s.BytesInBuffer(), static_cast<int32_t>(kBuf - 5));

  // A rest of 65536 bytes or more goes straight from the file: the buffer stays empty.
  const size_t big = (kBuf - 5) + kBuf + 100;
  EXPECT_EQ(ReadSome(s, big), data.substr(5 + kBuf, big));
  EXPECT_EQ(s.BytesInBuffer(), 0);

  // The end of the file: short, then 0.
  const size_t left = data.size() - (5 + kBuf + big);
  size_t n = 0;
  EXPECT_EQ(ReadSome(s, left + 1000, &n), data.substr(data.size() - left));
  EXPECT_EQ(n, left);
  EXPECT_EQ(ReadSome(s, 10, &n), "");
  EXPECT_EQ(n, 0u);
}

TEST(BufferedFileStreamTest, SmallReadsDeliverEveryByteInOrder) {
  TempDir dir;
  const std::string data = Pattern(3 * kBuf + 17);
  const auto path = dir.Write("in.bin", data);
  TBufferedFileStream s(path.string(), TFileOpenMode::ReadShared);
  std::string got;
  const size_t sizes[] = {1, 13, 4096, 65535, 3, 70000};
  // The cycle mixes tiny reads with large ones, so reads start and end at varied offsets, both
  // within a buffer and across refills.
  for (size_t i = 0; got.size() < data.size(); ++i) got += ReadSome(s, sizes[i % 6]);
  EXPECT_EQ(got, data);
}

TEST(BufferedFileStreamTest, WritesAcrossTheBufferBoundary) {
  TempDir dir;
  const auto path = dir.path() / "out.bin";
  const std::string data = Pattern(10 + 70000 + 200000 + kBuf);
  {
    TBufferedFileStream s(path.string(), TFileOpenMode::CreateExclusive);
    EXPECT_EQ(s.Write(data.data(), 10), 10u);
    EXPECT_TRUE(s.BufferDirty());
    EXPECT_EQ(s.BufferPos(), 10);
    EXPECT_EQ(s.BytesInBuffer(), 10);
    EXPECT_EQ(ReadFileBytes(path), "");  // still in the buffer

    // Fills the free part, flushes, keeps the small rest.
    EXPECT_EQ(s.Write(data.data() + 10, 70000), 70000u);
    // 10 bytes were buffered; kBuf − 10 more fill the buffer, it is written out, and 10 + 70000 −
    // kBuf bytes stay buffered.
    EXPECT_EQ(s.BufferPos(), static_cast<int32_t>(10 + 70000 - kBuf));
    EXPECT_EQ(ReadFileBytes(path).size(), kBuf);

    // Fills the free part, flushes, and a large rest bypasses the buffer.
    EXPECT_EQ(s.Write(data.data() + 70010, 200000), 200000u);
    EXPECT_EQ(s.BufferPos(), 0);
    EXPECT_FALSE(s.BufferDirty());
    // The file now holds 10 + 70000 + 200000 = 270010 bytes, all of them written and none
    // buffered.
    EXPECT_EQ(ReadFileBytes(path).size(), 270010u);

    // Into an empty buffer, a transfer of exactly the buffer size still fits it.
    EXPECT_EQ(s.Write(data.data() + 270010, kBuf), kBuf);
    // A write of exactly kBuf bytes into an empty buffer is kept there rather than sent straight
    // to the file.
    EXPECT_EQ(s.BufferPos(), static_cast<int32_t>(kBuf));
  }
  EXPECT_EQ(ReadFileBytes(path), data);  // destruction flushed
}

TEST(BufferedFileStreamTest, PositionQueryCountsBufferedBytes) {
  TempDir dir;
  const auto path = dir.Write("f.bin", Pattern(100000));
  {
    TBufferedFileStream s(path.string(), TFileOpenMode::CreateExclusive);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::Current), 0);
    s.Write("0123456789", 10);
    // The position counts the 10 unflushed bytes.
    EXPECT_EQ(s.Seek(0, TSeekOrigin::Current), 10);
    EXPECT_TRUE(s.BufferDirty());  // the query leaves the buffer alone
    // CreateExclusive truncated the 100000-byte file, so Size reports only the 10 buffered bytes.
    EXPECT_EQ(s.Size(), 10);
  }
  TBufferedFileStream r(dir.Write("g.bin", Pattern(100000)).string(), TFileOpenMode::ReadShared);
  ReadSome(r, 13);
  // The reader stands at 13, although the file has been read a whole buffer ahead.
  EXPECT_EQ(r.Seek(0, TSeekOrigin::Current), 13);
  EXPECT_EQ(r.BytesInBuffer(), static_cast<int32_t>(kBuf - 13));
  // A relative seek starts from the logical position 13, not from the point the file was read
  // ahead to.
  EXPECT_EQ(r.Seek(5, TSeekOrigin::Current), 18);
  EXPECT_EQ(ReadSome(r, 4), Pattern(100000).substr(18, 4));
  EXPECT_EQ(r.Seek(0, TSeekOrigin::End), 100000);
  EXPECT_EQ(r.Seek(7, TSeekOrigin::Begin), 7);
  EXPECT_EQ(ReadSome(r, 3), Pattern(100000).substr(7, 3));
  EXPECT_EQ(r.Size(), 100000);
}

TEST(BufferedFileStreamTest, WriteAfterReadLandsWhereTheReadsStopped) {
  TempDir dir;
  const auto path = dir.path() / "rw.bin";
  const std::string data = Pattern(100000);
  {
    TBufferedFileStream s(path.string(), TFileOpenMode::CreateExclusive);
    s.Write(data.data(), data.size());
    s.Seek(0, TSeekOrigin::Begin);
    EXPECT_EQ(ReadSome(s, 100), data.substr(0, 100));
    // The earlier read pulled a whole buffer ahead, yet this write goes to offset 100, right after
    // the bytes handed out.
    s.Write("XYZ", 3);
    EXPECT_EQ(s.Seek(0, TSeekOrigin::Current), 103);
    // Reading again flushes the pending write first.
    EXPECT_EQ(ReadSome(s, 2), data.substr(103, 2));
  }
  std::string expected = data;
  expected.replace(100, 3, "XYZ");
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(BufferedFileStreamTest, CreateTruncatesAnExistingFile) {
  TempDir dir;
  const auto path = dir.Write("old.bin", "old content");
  TBufferedFileStream s(path.string(), TFileOpenMode::CreateExclusive);
  EXPECT_EQ(ReadFileBytes(path), "");
  EXPECT_EQ(s.Size(), 0);
}

TEST(BufferedFileStreamTest, OpenFailuresNameTheFullPath) {
  TempDir dir;
  // The path passes through a folder that does not exist; the message names the path with sub/..
  // removed.
  const std::string missing = (dir.path() / "sub" / ".." / "missing.bin").string();
  try {
    TBufferedFileStream s(missing, TFileOpenMode::ReadShared);
    FAIL() << "opened a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + (dir.path() / "missing.bin").string() +
                                         "\". No such file or directory");
  }
  try {
    TBufferedFileStream s((dir.path() / "no" / "such" / "x").string(),
                          TFileOpenMode::CreateExclusive);
    FAIL() << "created a file in a missing folder";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file \"" +
                                         (dir.path() / "no" / "such" / "x").string() +
                                         "\". No such file or directory");
  }
  // The temporary folder itself is a directory, which neither mode opens.
  EXPECT_THROW(TBufferedFileStream(dir.str(), TFileOpenMode::ReadShared), Error);
  EXPECT_THROW(TBufferedFileStream(dir.str(), TFileOpenMode::CreateExclusive), Error);
}

TEST(BufferedFileStreamTest, ACreatedFileIsExclusive) {
  TempDir dir;
  const std::string path = (dir.path() / "busy.bin").string();
  {
    TBufferedFileStream writer(path, TFileOpenMode::CreateExclusive);
    writer.Write("abc", 3);
    writer.Flush();
    // While the writer holds the file, a second create and even a shared read are refused.
    EXPECT_THROW(TBufferedFileStream(path, TFileOpenMode::CreateExclusive), Error);
    EXPECT_THROW(TBufferedFileStream(path, TFileOpenMode::ReadShared), Error);
    EXPECT_EQ(ReadFileBytes(path), "abc");  // the refused creation did not truncate it
  }
  TBufferedFileStream reader1(path, TFileOpenMode::ReadShared);
  TBufferedFileStream reader2(path, TFileOpenMode::ReadShared);
  // Two readers share the file, but creating it while they hold it fails with the message below.
  try {
    TBufferedFileStream s(path, TFileOpenMode::CreateExclusive);
    FAIL() << "created a file that is open for reading";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot create file \"" + path + "\". The file is being used by another process");
  }
  // Asked for 10 bytes, reader2 gets the 3 bytes the file holds.
  EXPECT_EQ(ReadSome(reader2, 10), "abc");
}

TEST(BufferedFileStreamTest, AFailedWriteIsReportedNotLost) {
  // /dev/full refuses every write with "No space left on device".
  TBufferedFileStream s("/dev/full", TFileOpenMode::CreateExclusive);
  // The 3 bytes only reach the buffer, so the write succeeds; the failure surfaces when Close
  // flushes.
  EXPECT_EQ(s.Write("abc", 3), 3u);  // buffered
  try {
    s.Close();
    FAIL() << "a failed flush was reported as success";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". No space left on device");
  }
  TBufferedFileStream big("/dev/full", TFileOpenMode::CreateExclusive);
  const std::string block(2 * kBuf, 'x');
  // 2 × kBuf bytes do not fit the buffer, so the write goes straight to /dev/full and fails at
  // once.
  EXPECT_THROW(big.Write(block.data(), block.size()), Error);  // bypasses the buffer
}

}  // namespace
}  // namespace rivu
