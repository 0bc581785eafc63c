#include "support/test_ca.h"

#include "support/run_tool.h"

namespace rivu::test {

namespace {

constexpr char kLocalNames[] = "subjectAltName=DNS:localhost,IP:127.0.0.1";

}  // namespace

TestCa::TestCa() {
  const std::string d = dir_.str();
  RunToolOrThrow({"openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  "ec",
                  "-pkeyopt",
                  "ec_paramgen_curve:P-256",
                  "-nodes",
                  "-keyout",
                  d + "/ca.key",
                  "-out",
                  d + "/ca.pem",
                  "-days",
                  "2",
                  "-subj",
                  "/CN=Rivu test CA",
                  "-addext",
                  "basicConstraints=critical,CA:TRUE",
                  "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"});
  MakeSignedByCa("localhost", kLocalNames, 2);
  MakeSignedByCa("expired", kLocalNames, 5, -1);
  MakeSignedByCa("other-name", "subjectAltName=DNS:patch.example.invalid", 3);
  RunToolOrThrow({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-nodes", "-keyout", d + "/self-signed.key", "-out", d + "/self-signed.pem",
                  "-days", "2", "-subj", "/CN=localhost", "-addext", kLocalNames});
}

void TestCa::MakeSignedByCa(const std::string& name, const std::string& subjectAltName, int serial,
                            int days) const {
  const std::string base = dir_.str() + "/" + name;
  RunToolOrThrow({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                  "-nodes", "-keyout", base + ".key", "-out", base + ".csr", "-subj",
                  "/CN=" + name});
  dir_.Write(name + ".ext", subjectAltName +
                                "\nbasicConstraints=CA:FALSE\n"
                                "keyUsage=critical,digitalSignature\n"
                                "extendedKeyUsage=serverAuth\n");
  RunToolOrThrow({"openssl", "x509", "-req", "-in", base + ".csr", "-CA", dir_.str() + "/ca.pem",
                  "-CAkey", dir_.str() + "/ca.key", "-set_serial", std::to_string(serial), "-days",
                  std::to_string(days), "-extfile", base + ".ext", "-out", base + ".pem"});
}

TestCertificate TestCa::Certificate(const std::string& name) const {
  return {dir_.str() + "/" + name + ".pem", dir_.str() + "/" + name + ".key"};
}

}  // namespace rivu::test
