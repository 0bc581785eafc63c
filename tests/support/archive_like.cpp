/*
 * Generates test content from a seeded mt19937_64. MakeArchiveLike joins entries, each headed
 * "ENTRYn" and filled with skewed text, semicolon rows or raw random words, and counts the random
 * bytes as it goes. MakeFreshBytes makes one block of text or rows from another syllable set.
 * RandomBytes and NumberedLines give plain incompressible content and line-numbered content, and
 * ForgedWithTheSameFingerprint swaps two 32-byte rows. Every function draws from its own rng in a
 * fixed order, so the same seed gives the same bytes, and any added draw shifts everything after
 * it.
 */
#include "support/archive_like.h"

#include <algorithm>
#include <random>
#include <vector>

namespace rivu::test {

namespace {

// Builds 4000 words of 1 to 4 syllables each. For example, n = 2 with parts[0] and parts[4] of the
// archive syllables gives "tasar".
std::vector<std::string> Vocabulary(std::mt19937_64& rng, const std::vector<std::string>& parts) {
  std::vector<std::string> words(4000);
  for (std::string& w : words) {
    const int n = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) w += parts[rng() % parts.size()];
  }
  return words;
}

// Words drawn with a skew towards the first ones, as in natural text.
void AppendText(std::string& out, size_t size, std::mt19937_64& rng,
                const std::vector<std::string>& words) {
  const size_t end = out.size() + size;
  while (out.size() < end) {
    // u is uniform in [0,1), and cubing it skews the index toward 0. For example, u = 0.5 picks
    // index 0.125 × 4000 = 500, so half of all draws fall in the first eighth of the words. About
    // one word in eleven ends a sentence with ".\n".
    const double u = static_cast<double>(rng() % 1000000) / 1000000.0;
    out += words[static_cast<size_t>(u * u * u * static_cast<double>(words.size()))];
    out += rng() % 11 == 0 ? ".\n" : " ";
  }
  // The last word may run past end, so the text is cut back to exactly size bytes.
  out.resize(end);
}

void AppendRows(std::string& out, size_t size, std::mt19937_64& rng,
                const std::vector<std::string>& words) {
  const size_t end = out.size() + size;
  // Rows are id;number;word. Ids rise by 3 from a random start, so a start of 10 gives 13, 16, and
  // so on, and the last row is cut at end.
  uint64_t id = rng() % 1000000;
  while (out.size() < end) {
    out += std::to_string(id += 3) + ";" + std::to_string(rng() % 1000) + ";" +
           words[rng() % words.size()] + "\n";
  }
  out.resize(end);
}

}  // namespace

ArchiveLike MakeArchiveLike(size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::vector<std::string> words =
      Vocabulary(rng, {"ta", "ri", "vu", "es", "sar", "on", "quel", "mo", "zo", "de", "li", "ka"});
  ArchiveLike archive;
  // Leaves room for the overshoot of one entry, whose body is at most (16 + 240) KiB = 256 KiB,
  // before the trim below.
  archive.bytes.reserve(size + (256 << 10));
  for (int entry = 0; archive.bytes.size() < size; ++entry) {
    archive.bytes += "ENTRY" + std::to_string(entry) + "\n";
    // Lengths run from 16 to 256 KiB in whole KiB steps. A kind of 0–4 (half of the entries) gives
    // text, 5–7 gives rows, and 8–9 (one in five) gives random bytes.
    const size_t length = (16 + rng() % 241) << 10;
    const uint64_t kind = rng() % 10;
    if (kind < 5) {
      AppendText(archive.bytes, length, rng, words);
    } else if (kind < 8) {
      AppendRows(archive.bytes, length, rng, words);
    } else {
      // Each draw appends 8 raw bytes. Lengths are whole KiB, so they are multiples of 8 and the
      // min never shortens the last draw.
      for (size_t i = 0; i < length; i += 8) {
        const uint64_t r = rng();
        archive.bytes.append(reinterpret_cast<const char*>(&r), std::min<size_t>(8, length - i));
      }
      archive.incompressible += length;
    }
  }
  // Every trimmed byte is taken off incompressible, whatever kind the last entry was, so the count
  // never exceeds the random bytes kept; the min stops it from wrapping below zero.
  if (archive.bytes.size() > size) {
    archive.incompressible -=
        std::min<uint64_t>(archive.incompressible, archive.bytes.size() - size);
    archive.bytes.resize(size);
  }
  return archive;
}

std::string MakeFreshBytes(size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::vector<std::string> words =
      Vocabulary(rng, {"ka", "lo", "mi", "ne", "tor", "ush", "vel", "an", "ix", "ro", "ba", "qu"});
  std::string out;
  // One draw picks either text or rows for the whole block.
  if (rng() % 2) {
    AppendText(out, size, rng, words);
  } else {
    AppendRows(out, size, rng, words);
  }
  return out;
}

std::string ForgedWithTheSameFingerprint(const std::string& genuine) {
  std::string forged = genuine;
  // Exchanges the 32 bytes at offset 0 with the 32 bytes at offset 64; every other byte is copied
  // unchanged.
  std::swap_ranges(forged.begin(), forged.begin() + 32, forged.begin() + 64);
  return forged;
}

std::string RandomBytes(size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string bytes(size, '\0');
  // Each 64-bit draw fills 8 bytes, lowest byte first, so the result does not depend on the host's
  // byte order. The last draw is cut short: size 10 uses two draws and keeps 2 bytes of the
  // second.
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t v = rng();
    for (size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(v >> (8 * j));
  }
  return bytes;
}

std::string NumberedLines(const std::string& tag, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += tag + " line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace rivu::test
