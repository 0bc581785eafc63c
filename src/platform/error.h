#pragma once
// The project's general error type: an exception that carries a message. The update engine
// raises it with Russian messages of its own, the LZMA front-end and the file layer with
// English ones; the update pass catches every one of them at its top.
#include <stdexcept>
#include <string>

namespace rivu {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace rivu
