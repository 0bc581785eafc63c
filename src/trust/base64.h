#pragma once
// Base64 (RFC 4648, standard alphabet, "=" padding) through OpenSSL, in its one canonical form.
#include <optional>
#include <string>
#include <string_view>

namespace rivu::trust {

std::string EncodeBase64(std::string_view bytes);
// The bytes of canonical base64 text (exactly what EncodeBase64 would write for them);
// nullopt for anything else: other characters, whitespace, missing or extra padding.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace rivu::trust
