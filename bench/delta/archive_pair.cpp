// bench-delta-pair MIB DIR
//
// Writes the delta benchmark's pair of files into DIR, streaming, so that it makes gigabytes in
// seconds and little memory:
//   old.pak    MIB MiB archive-like: entries of 16 to 256 KiB, each a short header and then,
//              half of them, text of a skewed vocabulary, three in ten table rows, two in ten
//              random (already compressed) bytes
//   new.pak    old.pak with 64 blocks of 16 KiB replaced at random places, 1 MiB inserted and
//              512 KiB deleted, the new bytes text and rows of another vocabulary
//   added.bin  the new bytes alone (2 MiB)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::mt19937_64 rng(20261212);

uint64_t Below(uint64_t n) {
  return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
}

std::vector<std::string> Vocabulary(const std::vector<std::string>& parts) {
  std::vector<std::string> words(8000);
  for (std::string& w : words) {
    for (uint64_t i = 0, n = 1 + Below(4); i < n; ++i) w += parts[Below(parts.size())];
  }
  return words;
}

// A word drawn with weight about 1 / (rank + 1).
const std::string& Word(const std::vector<std::string>& words) {
  const double u = std::uniform_real_distribution<double>(0, 1)(rng);
  const auto i = static_cast<size_t>(std::exp(u * std::log(static_cast<double>(words.size())))) - 1;
  return words[std::min(i, words.size() - 1)];
}

std::string Text(const std::vector<std::string>& words, size_t n) {
  std::string out;
  while (out.size() < n) out += Word(words) + " ";
  out.resize(n);
  return out;
}

std::string Rows(const std::vector<std::string>& words, size_t n) {
  std::string out;
  const uint64_t base = Below(1 << 20);
  char line[64];
  for (uint64_t j = 0; out.size() < n; ++j) {
    std::snprintf(line, sizeof line, "%08llu;%05llu;",
                  static_cast<unsigned long long>(base + 3 * j),
                  static_cast<unsigned long long>(Below(1000)));
    out += line + Word(words) + "\n";
  }
  out.resize(n);
  return out;
}

std::string Random(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = rng();
    for (int b = 0; b < 8; ++b) out[i + static_cast<size_t>(b)] = static_cast<char>(v >> (8 * b));
  }
  return out;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int Create(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-delta-pair MIB DIR\n");
    return 2;
  }
  const uint64_t size = std::stoull(argv[1]) << 20;
  const std::string dir = argv[2];
  const auto oldWords =
      Vocabulary({"ta", "ri", "vu", "es", "sar", "on", "quel", "mo", "zo", "de", "li", "ka"});
  const auto newWords =
      Vocabulary({"ka", "lo", "mi", "ne", "tor", "ush", "vel", "an", "ix", "ro", "ba", "qu"});
  const int old = Create(dir + "/old.pak");
  if (old < 0) return 1;
  uint64_t written = 0;
  for (uint64_t entry = 0; written < size; ++entry) {
    const size_t n = (16 + Below(241)) << 10;
    const double kind = std::uniform_real_distribution<double>(0, 1)(rng);
    char header[32];
    std::snprintf(header, sizeof header, "ENTRY%08llu%012zu",
                  static_cast<unsigned long long>(entry), n);
    std::string bytes = std::string(header) + (kind < 0.5   ? Text(oldWords, n)
                                               : kind < 0.8 ? Rows(oldWords, n)
                                                            : Random(n));
    bytes.resize(std::min<uint64_t>(bytes.size(), size - written));
    if (!WriteAll(old, bytes.data(), bytes.size())) return 1;
    written += bytes.size();
  }
  char* base =
      static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, old, 0));
  if (base == MAP_FAILED) return 1;

  const auto fresh = [&](size_t n) {
    return std::uniform_real_distribution<double>(0, 1)(rng) < 0.6 ? Text(newWords, n)
                                                                   : Rows(newWords, n);
  };
  // 64 blocks of 16 KiB replaced in place (in this process's copy of the old bytes).
  std::set<uint64_t> blocks;
  while (blocks.size() < 64) blocks.insert(Below(size / 16384));
  std::string added;
  for (const uint64_t block : blocks) {
    const std::string b = fresh(16384);
    std::copy(b.begin(), b.end(), base + block * 16384);
    added += b;
  }
  // 1 MiB inserted at `at`, 512 KiB deleted from `cut`, the two apart.
  const std::string insertion = fresh(1 << 20);
  added += insertion;
  const uint64_t at = Below(size);
  uint64_t cut = 0;
  do cut = Below(size - (512 << 10));
  while (cut < at && at < cut + (512 << 10));

  const int next = Create(dir + "/new.pak");
  if (next < 0) return 1;
  const auto copy = [&](uint64_t from, uint64_t to) {
    return from >= to || WriteAll(next, base + from, to - from);
  };
  const uint64_t first = std::min(at, cut);
  bool ok = copy(0, first);
  if (at < cut) {
    ok = ok && WriteAll(next, insertion.data(), insertion.size()) && copy(at, cut) &&
         copy(cut + (512 << 10), size);
  } else {
    ok = ok && copy(cut + (512 << 10), at) && WriteAll(next, insertion.data(), insertion.size()) &&
         copy(at, size);
  }
  const int out = Create(dir + "/added.bin");
  ok = ok && out >= 0 && WriteAll(out, added.data(), added.size());
  return ok && ::close(next) == 0 && ::close(out) == 0 && ::close(old) == 0 ? 0 : 1;
}
