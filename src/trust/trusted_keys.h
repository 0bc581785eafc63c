#pragma once
// The public keys whose signatures the launcher accepts on update metadata. Two sources, used
// together:
//  - the keys compiled in: the PEM file given at configure time with
//    -DRIVU_TRUSTED_KEYS=FILE.pem (none by default);
//  - the keys in ${XDG_CONFIG_HOME:-$HOME/.config}/rivu/trusted-keys.pem, when that file exists.
// No trusted key at all means update metadata is not checked (the unsigned behaviour); one or
// more means updates must carry a valid signature by one of them.
#include <string>
#include <string_view>
#include <vector>

#include "trust/ed25519.h"

namespace rivu::trust {

// The PEM text compiled in (empty when none was given).
std::string_view CompiledInTrustedKeysPem();

// ${XDG_CONFIG_HOME:-$HOME/.config}/rivu/trusted-keys.pem, beside the settings file.
std::string UserTrustedKeysPath();

// The union, without repeats, of the compiled-in keys and the keys in `userKeysPath` (skipped
// when that file does not exist). Throws rivu::Error, naming the file and the line, when the
// compiled-in text or an existing file cannot be read, holds anything but Ed25519 public keys
// or holds no key at all: a client must then refuse to update rather than fall back to
// trusting nothing.
std::vector<PublicKey> LoadTrustedKeys(const std::string& userKeysPath);

// LoadTrustedKeys(UserTrustedKeysPath()).
std::vector<PublicKey> TrustedKeys();

}  // namespace rivu::trust
