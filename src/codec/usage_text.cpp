/*
 * Builds the usage text of the rivu-lzma front-end as a single string. It covers the two
 * command-line forms, the three commands and every switch with its range and default.
 */
#include "codec/usage_text.h"

namespace rivu {

// Returns a new string on each call. The adjacent literals join into one text, and each line ends
// in a newline, so the caller can write it out whole.
std::string LzmaUsageText() {
  return "Usage:  rivu-lzma <e|d|b> [<switches>...] [--] <inputFile> <outputFile>\n"
         "        rivu-lzma b [<passes>] [<switches>...]\n"
         "\n"
         "Commands (any case):\n"
         "  e: encode file into an LZMA-alone (.lzma) file\n"
         "  d: decode an LZMA-alone (.lzma) file\n"
         "  b: benchmark: compress and decompress generated text <passes> times (default 10)\n"
         "\n"
         "Switches (encoder and benchmark; decoding ignores them):\n"
         "  -a{N}:  compression mode: 0 fast, 1 or 2 normal; default 2\n"
         "  -d{N}:  dictionary size 2^N bytes, N from 12 to 30 (at most 1.5 GiB);\n"
         "          default 23 (8 MiB), 21 (2 MiB) for the benchmark\n"
         "  -fb{N}: number of fast bytes, 2 to 273; default 128, in either mode\n"
         "  -lc{N}: literal context bits, 0 to 4; default 3\n"
         "  -lp{N}: literal position bits, 0 to 4 (lc + lp at most 4); default 0\n"
         "  -pb{N}: position bits, 0 to 4; default 2\n"
         "  -mf{MF}: match finder: bt2, bt4 or bt4b (same as bt4); default bt4\n"
         "  -eos:   write the end marker; the header then records an unknown size\n"
         "  --:     no switches after this; an argument beginning with \"-\" is a file name\n";
}

}  // namespace rivu
