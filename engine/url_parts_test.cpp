#include "engine/url_parts.h"

#include <gtest/gtest.h>

namespace {

UrlParts Parse(const std::string& url, bool expectOk = true) {
  UrlParts parts;
  EXPECT_EQ(ParseURLEx(url, &parts), expectOk) << url;
  return parts;
}

}  // namespace

TEST(ParseURLEx, SplitsTheParts) {
  UrlParts p = Parse("ftp://joe:secret@files.example:2121/pub/a.zip");
  EXPECT_EQ(p.serviceType, AFX_INET_SERVICE_FTP);
  EXPECT_EQ(p.server, "files.example");
  EXPECT_EQ(p.port, 2121);
  EXPECT_EQ(p.userName, "joe");
  EXPECT_EQ(p.password, "secret");
  EXPECT_EQ(p.object, "/pub/a.zip");
}

TEST(ParseURLEx, DefaultsPortAndObjectBySchemeInAnyCase) {
  UrlParts p = Parse("HtTp://example.org");
  EXPECT_EQ(p.serviceType, AFX_INET_SERVICE_HTTP);
  EXPECT_EQ(p.port, 80);
  EXPECT_EQ(p.object, "/");
  EXPECT_EQ(Parse("ftp://h").port, 21);
  EXPECT_EQ(Parse("http://h?q=1").object, "/?q=1");
}

TEST(ParseURLEx, KeepsTheObjectAsWritten) {
  EXPECT_EQ(Parse("http://h/a b/%41?x=@:y").object, "/a b/%41?x=@:y");
  UrlParts p = Parse("http://user@h/x");
  EXPECT_EQ(p.userName, "user");
  EXPECT_EQ(p.password, "");
}

TEST(ParseURLEx, IPv6HostsAreWrittenInBrackets) {
  UrlParts p = Parse("http://[::1]:8080/f.zip");
  EXPECT_EQ(p.server, "::1");
  EXPECT_EQ(p.port, 8080);
  EXPECT_EQ(p.object, "/f.zip");
  EXPECT_EQ(Parse("ftp://u:p@[fe80::1]/f").server, "fe80::1");
  EXPECT_EQ(Parse("ftp://u:p@[fe80::1]/f").port, 21);
  EXPECT_EQ(Parse("ftp://u:p@[fe80::1]/f").password, "p");
  EXPECT_EQ(Parse("http://h:/x").port, 80) << "an empty port is the default";
}

TEST(ParseURLEx, RefusesWhatItCannotRead) {
  for (const char* bad : {"http:/h/x", "://h/x", "http:///x", "http://h:99999/x", "http://h:0/x", "http://h:8a/x",
                          "http://user@/x", "h/x", "http://:80/x", "http://[::1/x", "http://[::1]x/x",
                          "http://[]/x", "http://::1/x", "http://h:80:80/x"}) {
    UrlParts p;
    p.server = "untouched";
    EXPECT_FALSE(ParseURLEx(bad, &p)) << bad;
    EXPECT_EQ(p.server, "untouched") << bad;
  }
}

// Nothing of a URL may end a line of a request or a command early.
TEST(ParseURLEx, RefusesLineBreaksAndNulsRawOrEscapedInEveryPart) {
  for (const std::string& bad : {std::string("\r"), std::string("\n"), std::string(1, '\0'), std::string("%0D"),
                                 std::string("%0a"), std::string("%00")}) {
    for (const std::string& url : {"ftp://u" + bad + "x:p@h/f", "ftp://u:p" + bad + "x@h/f", "http://h" + bad + "x/f",
                                   "ftp://h/f" + bad + "DELE /precious", "http://h/f?q=" + bad}) {
      UrlParts p;
      EXPECT_FALSE(ParseURLEx(url, &p)) << url;
    }
  }
  EXPECT_EQ(Parse("http://h/a%0Bb%1D%0%20").object, "/a%0Bb%1D%0%20") << "other escapes are no line breaks";
}
