/*
 * Turns command-line switches into liblzma LZMA1 options. It starts from preset level 6 and
 * overrides each field after a range check, and it converts the chosen options back into the
 * properties the header records.
 */
#include "codec/lzma_encoder_settings.h"

#include "platform/error.h"

namespace rivu {

// Only these four values go into the header; mode, match finder and nice length are not stored in
// the stream.
TLzmaProperties TLzmaEncoderSettings::Properties() const {
  TLzmaProperties props;
  props.lc = options.lc;
  props.lp = options.lp;
  props.pb = options.pb;
  props.dictionarySize = options.dict_size;
  return props;
}

TLzmaEncoderSettings MakeEncoderSettings(const TCommandLine& cl) {
  TLzmaEncoderSettings settings;
  lzma_options_lzma& o = settings.options;
  // Level 6 is the base: an 8 MiB window, lc 3, lp 0, pb 2, normal mode, bt4.
  if (lzma_lzma_preset(&o, 6)) throw Error("Incorrect compression mode");

  if (cl.Algorithm < 0 || cl.Algorithm > 2) throw Error("Incorrect compression mode");
  o.mode = cl.Algorithm == 0 ? LZMA_MODE_FAST : LZMA_MODE_NORMAL;

  // 1.5 GiB, that is 2^30 + 2^29.
  const int64_t maxDictionary = (int64_t{1} << 30) + (int64_t{1} << 29);
  if (cl.DictionarySize < static_cast<int64_t>(LZMA_DICT_SIZE_MIN) ||
      cl.DictionarySize > maxDictionary) {
    throw Error("Incorrect dictionary size");
  }
  o.dict_size = static_cast<uint32_t>(cl.DictionarySize);

  // Without -fb the front-end's own default of 128 fast bytes applies, in either mode.
  if (cl.FastBytes < 2 || cl.FastBytes > 273) throw Error("Incorrect -fb value");
  o.nice_len = static_cast<uint32_t>(cl.FastBytes);

  switch (cl.MatchFinder) {
    case TCommandLine::kMatchFinderBt2:
      o.mf = LZMA_MF_BT2;
      break;
    case TCommandLine::kMatchFinderBt4:
    // bt4b shares liblzma's bt4.
    case TCommandLine::kMatchFinderBt4b:
      o.mf = LZMA_MF_BT4;
      break;
    default:
      throw Error("Incorrect -mf value");
  }
  // Depth 0 lets liblzma choose the search depth itself.
  o.depth = 0;

  auto inRange = [](int32_t v) { return v >= 0 && v <= 4; };
  if (!inRange(cl.LiteralContextBits) || !inRange(cl.LiteralPosBits) || !inRange(cl.PosStateBits) ||
      cl.LiteralContextBits + cl.LiteralPosBits > 4) {
    throw Error("Incorrect -lc or -lp or -pb value");
  }
  o.lc = static_cast<uint32_t>(cl.LiteralContextBits);
  o.lp = static_cast<uint32_t>(cl.LiteralPosBits);
  o.pb = static_cast<uint32_t>(cl.PosStateBits);

  settings.endMarker = cl.EndMarker;
  return settings;
}

TLzmaEncoderSettings DefaultEncoderSettings() {
  // A default TCommandLine goes through the same checks, so its defaults must pass them.
  return MakeEncoderSettings(TCommandLine());
}

}  // namespace rivu
