#pragma once
// A certificate authority of the test's own, made with the `openssl` command line in a
// temporary folder, and server certificates for a TLS nginx (NginxServer::Tls):
//   Localhost()   signed by the CA, for "localhost" and 127.0.0.1: what a client should accept;
//   OtherName()   signed by the CA, but only for "patch.example.invalid": a name mismatch;
//   SelfSigned()  for "localhost" and 127.0.0.1, but signed by itself, not by the CA;
//   Expired()     signed by the CA for "localhost" and 127.0.0.1, but its end lies a day back.
//
// A client trusts the CA, and nothing else changes, through TransportSettings::caBundle, which
// the launcher and its tools take from the variable RIVU_CA_BUNDLE (a pass built by
// BuildUpdateRequest: ScopedEnv("RIVU_CA_BUNDLE", ca.CaFile())). Verification is never
// switched off.
#include <string>

#include "support/temp_dir.h"

namespace rivu::test {

struct TestCertificate {
  std::string certificateFile;  // PEM
  std::string keyFile;          // PEM, unencrypted
};

class TestCa {
 public:
  // Makes the CA and the four certificates (EC P-256, valid for two days). Throws
  // std::runtime_error with openssl's output when a step fails.
  TestCa();

  // The CA's certificate (PEM): the bundle a client must trust.
  std::string CaFile() const { return (dir_.path() / "ca.pem").string(); }

  TestCertificate Localhost() const { return Certificate("localhost"); }
  TestCertificate OtherName() const { return Certificate("other-name"); }
  TestCertificate SelfSigned() const { return Certificate("self-signed"); }
  TestCertificate Expired() const { return Certificate("expired"); }

 private:
  TestCertificate Certificate(const std::string& name) const;
  // Valid from now for `days` (a negative count: ended that many days ago).
  void MakeSignedByCa(const std::string& name, const std::string& subjectAltName, int serial,
                      int days = 2) const;

  TempDir dir_;
};

}  // namespace rivu::test
