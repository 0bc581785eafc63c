#pragma once
// The encoder's configuration, taken from the switches of a command line.
#include <lzma.h>

#include "codec/command_line.h"
#include "codec/lzma_header.h"

namespace rivu {

struct TLzmaEncoderSettings {
  lzma_options_lzma options{};
  bool endMarker = false;

  TLzmaProperties Properties() const;
};

// Maps the switches onto liblzma's LZMA1 encoder, refusing with rivu::Error:
//   -a: 0 fast, 1 and 2 normal (liblzma has no separate "max" mode)  "Incorrect compression mode"
//   -d: 4096 bytes to 1.5 GiB, liblzma's range                       "Incorrect dictionary size"
//   -fb: 2 to 273; without -fb the front-end's default of 128             "Incorrect -fb value"
//   -mf: bt2, bt4; bt4b has no liblzma twin and uses bt4              "Incorrect -mf value"
//   -lc, -lp, -pb: 0 to 4 each, lc + lp at most 4                "Incorrect -lc or -lp or -pb
//   value" -eos: write the end marker (and an unknown size in the header)
TLzmaEncoderSettings MakeEncoderSettings(const TCommandLine& commandLine);

// The settings of a command line without switches: normal mode, an 8 MiB window, 128 fast
// bytes, bt4, lc 3, lp 0, pb 2, the size in the header.
TLzmaEncoderSettings DefaultEncoderSettings();

}  // namespace rivu
