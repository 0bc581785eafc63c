/*
 * Converts Ed25519 keys between SecretKey/PublicKey objects and PEM text, and reads and writes key
 * files. Public-key text is first cut into blocks by SplitPemBlocks; each "PUBLIC KEY" block goes
 * to OpenSSL through an in-memory BIO, and only its raw 32 bytes are kept. Secret-key text goes to
 * OpenSSL whole. Writing a pair creates both files exclusively and removes the secret file again
 * if the public one fails. Reading a secret key refuses a file whose mode gives the group or
 * others any access. OpenSSL failures become rivu::Error through DescribeOpenSslFailure, which
 * also clears OpenSSL's error queue.
 */
#include "trust/key_files.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/error.h"
#include "platform/file_write.h"
#include "platform/unique_fd.h"
#include "platform/whole_file.h"
#include "trust/openssl_error.h"
#include "trust/pem_blocks.h"

namespace rivu::trust {

namespace {

constexpr std::string_view kPublicKeyLabel = "PUBLIC KEY";

// Deleter so that a BIO allocated here is freed on every path, including the throws below.
struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, FreeBio>;

// Never prompts: an encrypted key simply fails to load.
int NoPassphrase(char*, int, int, void*) {
  // Returning -1 reports that no passphrase is available, so OpenSSL's read of an encrypted key
  // fails instead of asking for one.
  return -1;
}

BioPtr ReadBio(std::string_view text) {
  // The 1 MiB cap keeps the size well within int, so the cast for BIO_new_mem_buf below cannot
  // truncate.
  if (text.size() > kMaxKeyFileBytes) throw Error("key text larger than 1 MiB");
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) ThrowOpenSslFailure("out of memory");
  return bio;
}

// BIO_get_mem_data points into the BIO's own buffer, so the string must be built before the BIO is
// freed.
std::string Drain(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

// A key file, at most kMaxKeyFileBytes; a missing one is an error.
std::string ReadKeyFile(const std::string& path, struct stat* st) {
  // An empty optional means the file could not be opened or read within the cap; it is reported
  // with ENOENT.
  const std::optional<std::string> pem = ReadWholeFile(path, kMaxKeyFileBytes, st);
  if (!pem) throw ErrnoError("cannot open", path, ENOENT);
  return *pem;
}

// Creates `path` (it must not exist) with `mode` and writes `content` to disk.
void WriteNewFile(const std::string& path, const std::string& content, mode_t mode) {
  // O_CREAT with O_EXCL fails if anything already exists at the path, and O_NOFOLLOW refuses a
  // symbolic link, so an existing file is never truncated or written through.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd.Valid()) {
    if (errno == EEXIST) throw Error("\"" + path + "\" already exists; it is never overwritten");
    throw ErrnoError("cannot create", path, errno);
  }
  // The umask may only have narrowed the mode; make it exact.
  const bool ok = ::fchmod(fd.Get(), mode) == 0 &&
                  WriteAllToFile(fd.Get(), content.data(), content.size()) &&
                  ::fsync(fd.Get()) == 0;
  // errno is saved before Close, which may change it, so the message can name the failure of
  // fchmod, the write or fsync.
  const int err = errno;
  // A file that was not fully written, synced and closed is removed so that no partial key stays
  // behind; when only the close failed, the close's errno is reported.
  if (fd.Close() != 0 || !ok) {
    ::unlink(path.c_str());
    throw ErrnoError("cannot write", path, ok ? errno : err);
  }
}

// The Ed25519 key in one "PUBLIC KEY" block; `number` counts the keys for the message.
PublicKey PublicKeyFromBlock(const PemBlock& block, size_t number) {
  const std::string where =
      "line " + std::to_string(block.line) + ": public key " + std::to_string(number);
  BioPtr bio = ReadBio(block.text);
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr);
  if (!key) throw Error(DescribeOpenSslFailure(where + " cannot be read"));
  PublicKey::Bytes raw{};
  size_t length = raw.size();
  // All three must hold: the key type is Ed25519, OpenSSL can give its raw public bytes, and there
  // are exactly 32 of them; the && chain stops at the first that fails.
  const bool ed25519 = EVP_PKEY_get_id(key) == EVP_PKEY_ED25519 &&
                       EVP_PKEY_get_raw_public_key(key, raw.data(), &length) == 1 &&
                       length == raw.size();
  // The key is freed and the queue cleared whatever the outcome, so a failed raw-key query leaves
  // no stale error for a later DescribeOpenSslFailure.
  EVP_PKEY_free(key);
  ERR_clear_error();
  if (!ed25519) throw Error(where + " is not an Ed25519 key");
  return PublicKey(raw);
}

// Shared by both public-key parsers: every block must be labelled "PUBLIC KEY" and is numbered
// from 1 in order; `atLeastOne` turns an empty result into an error.
std::vector<PublicKey> ReadPublicKeys(std::string_view pem, bool atLeastOne) {
  // Same cap as ReadBio, checked before splitting so that oversized text is never scanned.
  if (pem.size() > kMaxKeyFileBytes) throw Error("key text larger than 1 MiB");
  const PemText text = SplitPemBlocks(pem);
  std::vector<PublicKey> keys;
  for (const PemBlock& block : text.blocks) {
    // Any other block, e.g. a "PRIVATE KEY" block, stops the whole read instead of being skipped.
    if (block.label != kPublicKeyLabel) {
      throw Error("line " + std::to_string(block.line) + ": \"-----BEGIN " + block.label +
                  "-----\" where only public keys may stand");
    }
    keys.push_back(PublicKeyFromBlock(block, keys.size() + 1));
  }
  if (keys.empty() && atLeastOne) {
    const size_t line = text.firstOtherLine ? text.firstOtherLine : 1;
    throw Error("line " + std::to_string(line) + ": no \"-----BEGIN PUBLIC KEY-----\" block" +
                (pem.empty() ? " (the text is empty)" : "") +
                "; there must be at least one public key");
  }
  return keys;
}

}  // namespace

// Writes the key with no cipher and no passphrase into a memory BIO, whose contents Drain returns.
std::string SecretKeyToPem(const SecretKey& key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio ||
      PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    ThrowOpenSslFailure("cannot write the secret key as PEM");
  }
  return Drain(bio.get());
}

std::string PublicKeyToPem(const PublicKey& key) {
  // A temporary EVP_PKEY is built from the 32 raw bytes so that OpenSSL can encode it; the
  // unique_ptr frees it on every path, including the throw.
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.raw().data(), key.raw().size()),
      EVP_PKEY_free);
  BioPtr bio(BIO_new(BIO_s_mem()));
  // One check covers both allocations and the write; ThrowOpenSslFailure adds OpenSSL's last
  // queued error, if any.
  if (!pkey || !bio || PEM_write_bio_PUBKEY(bio.get(), pkey.get()) != 1) {
    ThrowOpenSslFailure("cannot write the public key as PEM");
  }
  return Drain(bio.get());
}

SecretKey SecretKeyFromPem(std::string_view pem) {
  BioPtr bio = ReadBio(pem);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr);
  if (!key) {
    throw Error(DescribeOpenSslFailure("no unencrypted secret key in PEM form"));
  }
  // A key of another type is freed here, because SecretKey takes ownership only on success.
  if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    throw Error("the secret key is not an Ed25519 key");
  }
  return SecretKey(key);
}

std::vector<PublicKey> PublicKeysFromPem(std::string_view pem) {
  return ReadPublicKeys(pem, false);
}

std::vector<PublicKey> OneOrMorePublicKeysFromPem(std::string_view pem) {
  return ReadPublicKeys(pem, true);
}

void WriteKeyPairFiles(const SecretKey& key, const std::string& secretPath,
                       const std::string& publicPath) {
  // Both files are created with O_EXCL, so a single path for both could never succeed; refusing up
  // front gives a clear message.
  if (secretPath == publicPath) throw Error("the secret and the public key need two files");
  // Both PEM texts are made before any file is touched, so an encoding failure creates nothing.
  const std::string secretPem = SecretKeyToPem(key);
  const std::string publicPem = PublicKeyToPem(key.Public());
  struct stat st;
  // Checked before the secret file is created, so an existing public file fails the call without
  // creating and then removing a secret file; lstat also sees a dangling symbolic link.
  if (::lstat(publicPath.c_str(), &st) == 0) {
    throw Error("\"" + publicPath + "\" already exists; it is never overwritten");
  }
  WriteNewFile(secretPath, secretPem, 0600);
  try {
    WriteNewFile(publicPath, publicPem, 0644);
  } catch (...) {
    ::unlink(secretPath.c_str());
    throw;
  }
}

SecretKey ReadSecretKeyFile(const std::string& path) {
  struct stat st;
  const std::string pem = ReadKeyFile(path, &st);
  // 077 masks the group and other permission bits; e.g. mode 0640 gives 0640 & 077 = 040 and is
  // refused, while 0600 and 0400 pass.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    // %04o over the low twelve bits prints e.g. "0644", setuid, setgid and sticky bits included.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    throw Error("the secret key \"" + path + "\" has mode " + mode +
                ": others may read it; make it 0600 (chmod 600)");
  }
  try {
    return SecretKeyFromPem(pem);
  } catch (const Error& e) {
    // Prefixes the path to the PEM error, e.g. "\"key.pem\": the secret key is not an Ed25519
    // key".
    throw Error("\"" + path + "\": " + e.what());
  }
}

std::vector<PublicKey> ReadPublicKeyFile(const std::string& path) {
  // A public-key file's mode is not checked, so no stat result is asked for.
  const std::string pem = ReadKeyFile(path, nullptr);
  try {
    return OneOrMorePublicKeysFromPem(pem);
  } catch (const Error& e) {
    throw Error("\"" + path + "\": " + e.what());
  }
}

}  // namespace rivu::trust
