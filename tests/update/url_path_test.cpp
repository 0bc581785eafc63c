/*
 * Checks how transfer URLs are built. EncodeUrlForTransfer turns backslashes into slashes and
 * percent-escapes the path (spaces, non-ASCII characters as their UTF-8 bytes, and '%', '#', '?')
 * while scheme, user, host, port and unreserved characters pass through unchanged. A ServerList
 * built from an UpdateRequest joins each server's address with a file name through Url. An address
 * that ParseServer cannot read leaves that list empty and reports the same reason.
 */
#include "update/transport/url_path.h"

#include <gtest/gtest.h>

#include "update/job/server_list.h"

namespace rivu {
namespace {

// '#' and '?' are escaped so that they stay part of the file name instead of starting a fragment
// or a query; the '%' in 100% is escaped to %25 as well, and a URL with no path at all comes back
// as it was.
TEST(EncodeUrlForTransfer, PathIsNormalisedAndEscaped) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"http://127.0.0.1:8080/zv\\live\\update.crc.zip",
       "http://127.0.0.1:8080/zv/live/update.crc.zip"},
      {u"http://h/zv\\live\\Data Files\\a b.zip", "http://h/zv/live/Data%20Files/a%20b.zip"},
      {u"http://h/Игра.zip", "http://h/%D0%98%D0%B3%D1%80%D0%B0.zip"},
      {u"http://h/100%#?.zip", "http://h/100%25%23%3F.zip"},
      {u"http://h", "http://h"},
      {u"http://user@h:1/a~b-c_d.e(f)", "http://user@h:1/a~b-c_d.e(f)"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUrlForTransfer(c.in), c.out);
}

// The URLs the pass requests: a configured address travels as given (its escapes are not
// encoded again), while folder and file names are plain names, encoded once.
TEST(ServerUrls, ConfiguredEscapesStayAndPlainNamesAreEncodedOnce) {
  // patchUrl is a full address whose valid escapes are kept as they are, while a '%' without two
  // hex digits after it is escaped, so a%zz%4 becomes a%25zz%254. patchHost with serverPath is the
  // other form: there the path is a plain name, encoded like a file name, so my game\100% becomes
  // my%20game/100%25.
  struct Case {
    std::u16string patchUrl, patchHost, serverPath, file;
    std::string url;
  } cases[] = {
      {u"http://h/my%20game/zv", u"", u"", u"Data\\a b.zip",
       "http://h/my%20game/zv/Data/a%20b.zip"},
      {u"https://h:8443/%D0%98/", u"", u"", u"x.zip", "https://h:8443/%D0%98/x.zip"},
      {u"http://h/Игры/zv live", u"", u"", u"Игра 1.zip",
       "http://h/%D0%98%D0%B3%D1%80%D1%8B/zv%20live/%D0%98%D0%B3%D1%80%D0%B0%201.zip"},
      {u"http://h/a%zz%4", u"", u"", u"b", "http://h/a%25zz%254/b"},
      {u"", u"h:8080", u"zv\\live", u"Игра 1.zip",
       "http://h:8080/zv/live/%D0%98%D0%B3%D1%80%D0%B0%201.zip"},
      {u"", u"h", u"my game\\100%", u"100%41 #1?.txt",
       "http://h/my%20game/100%25/100%2541%20%231%3F.txt"},
  };
  for (const Case& c : cases) {
    UpdateRequest request;
    request.patchUrl = c.patchUrl;
    request.patchHost = c.patchHost;
    request.serverPath = c.serverPath;
    // Every case uses h as its host, so this one entry covers them all.
    request.hostAddresses["h"] = {"192.0.2.1"};
    const ServerList servers(request);
    // Only one of patchUrl and patchHost is set in each case, so their concatenation names the
    // address under test in a failure message.
    ASSERT_FALSE(servers.Empty()) << Narrow(c.patchUrl + c.patchHost);
    EXPECT_EQ(servers.At(0).Url(c.file), c.url);
  }
}

// An address that is no http or https URL with a host is refused with what is wrong with it.
TEST(ServerUrls, UnreadableAddressesSayWhy) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"ftp://h/zv", "the scheme \"ftp\""},
      {"file:///etc/passwd", "the scheme \"file\""},
      {"http//h/zv", "neither host[:port] nor an http or https URL"},
      {"http:///zv/live", "names no host"},
      {"http://", "names no host"},
      {"http://h:99999/zv", "is not a URL"},
      {"h:0", "not a number from 1 to 65535"},
      {"host/path", "neither host[:port] nor an http or https URL"},
  };
  // ParseServer gets a default endpoint as its base. The same text is then given to ServerList as
  // a patch URL, which has to agree with ParseServer.
  ServerEndpoint base;
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseServer(c.text, base, &why)) << c.text;
    // The reason only has to contain the expected phrase; the full message may say more, such as
    // the address itself.
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    UpdateRequest request;
    request.patchUrl = Widen(c.text);
    const ServerList servers(request);
    EXPECT_TRUE(servers.Empty()) << c.text;
    // The list keeps the exact reason that ParseServer gave for the same text, so both ways of
    // reading an address refuse it alike.
    EXPECT_EQ(servers.PatchServerUnreadable(), why) << c.text;
  }
}

}  // namespace
}  // namespace rivu
