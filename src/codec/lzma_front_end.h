#pragma once
// The LZMA file front-end: one command, given as a list of arguments written like a command
// line, turns an LZMA-alone (".lzma") file into a plain file ("d IN OUT"), a plain file into an
// LZMA-alone file ("e [switches] IN OUT"), or runs the benchmark ("b [passes] [switches]").
//
// Failures raise rivu::Error with one of these messages: "Incorrect command",
// "Cannot open file "PATH". TEXT", "Cannot create file "PATH". TEXT",
// "input .lzma file is too short", "Incorrect stream properties", "Can't read stream size",
// "Error in data stream", the encoder's refusals (see lzma_encoder_settings.h), and read or
// write failures of the files. What was written to the output before a failure stays there.
//
// The object holds no state but an optional stop request: calls may run at the same time on
// different threads (each with its own object or the same one); only standard output (usage
// text, benchmark) is shared.
#include <stop_token>
#include <string>
#include <vector>

namespace rivu {

class TLzmaFrontEnd {
 public:
  // An empty list prints the usage text. Arguments that do not parse return at once without
  // opening, creating or raising anything.
  void RunCommand(const std::vector<std::string>& args);

  // A decode looks at it before every output chunk and, once its stop is requested, ends with
  // rivu::Error "Decoding stopped" (what was written so far stays in the output).
  std::stop_token StopRequest;
};

}  // namespace rivu
