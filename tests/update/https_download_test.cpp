// Downloads over HTTPS from a real nginx with certificates of a test CA made by openssl: the
// peer and its name are verified, against the CA that TransportSettings::caBundle names.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/nginx_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "update/transport/transport.h"

namespace rivu {
namespace {

namespace fs = std::filesystem;

constexpr char kBody[] = "signed metadata travels over TLS too\n";

class HttpsDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = std::make_unique<test::TestCa>();
    const auto serve = [](const test::TestCertificate& c) {
      auto server = std::make_unique<test::NginxServer>(
          "", test::NginxServer::Tls{c.certificateFile, c.keyFile});
      server->Put("zv/live/update.sig", kBody);
      return server;
    };
    good_ = serve(ca_->Localhost());
    otherName_ = serve(ca_->OtherName());
    selfSigned_ = serve(ca_->SelfSigned());
  }
  static void TearDownTestSuite() {
    good_.reset();
    otherName_.reset();
    selfSigned_.reset();
    ca_.reset();
  }

  // Downloads update.sig from `server` over a local file that holds "old", trusting the
  // certificate authorities of `caBundle` (and the system's).
  bool Fetch(const test::NginxServer& server, const std::string& caBundle) {
    tmp_.Write("update.sig", "old");
    return Attempt(server, caBundle).ok;
  }
  std::string Local() const { return test::ReadFileBytes(tmp_.path() / "update.sig"); }
  // The same download, for its reason.
  DownloadResult Attempt(const test::NginxServer& server, const std::string& caBundle) {
    FileSink sink(Widen((tmp_.path() / "update.sig").string()));
    TransportSettings settings;
    settings.caBundle = caBundle;
    Transport transport(settings);
    return transport.Download(Widen(server.base_url() + "/zv/live/update.sig"), sink, {});
  }

  static std::unique_ptr<test::TestCa> ca_;
  static std::unique_ptr<test::NginxServer> good_, otherName_, selfSigned_;
  test::TempDir tmp_;
};
std::unique_ptr<test::TestCa> HttpsDownloadTest::ca_;
std::unique_ptr<test::NginxServer> HttpsDownloadTest::good_;
std::unique_ptr<test::NginxServer> HttpsDownloadTest::otherName_;
std::unique_ptr<test::NginxServer> HttpsDownloadTest::selfSigned_;

TEST_F(HttpsDownloadTest, CertificateOfTheTrustedCaForThisHostWorks) {
  ASSERT_EQ(good_->base_url().substr(0, 8), "https://");
  ASSERT_TRUE(Fetch(*good_, ca_->CaFile()));
  EXPECT_EQ(Local(), kBody);
  // The request really reached the TLS server.
  ASSERT_FALSE(good_->Requests().empty());
  EXPECT_EQ(good_->Requests().back().uri, "/zv/live/update.sig");
  EXPECT_EQ(good_->Requests().back().status, 200);
}

TEST_F(HttpsDownloadTest, RefusedCertificatesLeaveTheFileAlone) {
  EXPECT_FALSE(Fetch(*otherName_, ca_->CaFile())) << "a certificate for another name";
  EXPECT_EQ(Local(), "old");
  EXPECT_FALSE(Fetch(*selfSigned_, ca_->CaFile())) << "a certificate not signed by the CA";
  EXPECT_EQ(Local(), "old");
  // Each with a reason that says so.
  struct Case {
    const test::NginxServer* server;
    const char* cause;  // libcurl's and OpenSSL's words
  };
  for (const Case& c : {Case{otherName_.get(), "subject name"},
                        Case{selfSigned_.get(), "self-signed certificate"}}) {
    const DownloadResult result = Attempt(*c.server, ca_->CaFile());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.kind, FailureKind::kServerUnreachable);
    EXPECT_NE(result.reason.find("certificate is not trusted"), std::string::npos) << result.reason;
    EXPECT_NE(result.reason.find(c.cause), std::string::npos) << result.reason;
    EXPECT_EQ(Local(), "old");
  }
  // Neither handshake got as far as a request.
  EXPECT_TRUE(otherName_->Requests().empty());
  EXPECT_TRUE(selfSigned_->Requests().empty());
}

TEST_F(HttpsDownloadTest, TestCaIsTrustedOnlyThroughTheBundleSetting) {
  EXPECT_FALSE(Fetch(*good_, "")) << "the system store does not know the test CA";
  // The transport reads no environment of its own: the launcher and its tools hand the
  // variable in as the setting.
  test::ScopedEnv bundle("RIVU_CA_BUNDLE", ca_->CaFile());
  EXPECT_FALSE(Fetch(*good_, ""));
  // libcurl as Debian builds it has a CA bundle of its own and does not read OpenSSL's
  // variable, so it cannot be used to trust a CA.
  test::ScopedEnv sslCertFile("SSL_CERT_FILE", ca_->CaFile());
  EXPECT_FALSE(Fetch(*good_, ""));
  EXPECT_EQ(Local(), "old");
}

}  // namespace
}  // namespace rivu
