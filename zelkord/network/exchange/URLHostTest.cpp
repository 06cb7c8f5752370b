#include <gtest/gtest.h>

#include "zelkord/network/exchange/URLHost.h"

namespace zelkord {
namespace {

TEST(URLHostTest, IsTheOneThatIsConnectedTo) {
  const std::pair<std::string, URLHost> cases[] = {
      {"https://img.example/a.png", {"https", "img.example"}},
      {"HTTPS://IMG.Example", {"https", "img.example"}},
      {"https://img.example./a", {"https", "img.example"}},
      {"https://img.example:8443/a", {"https", "img.example"}},
      {"https://img.example:/a", {"https", "img.example"}},
      {"http://127.0.0.1:80?q=@other.example", {"http", "127.0.0.1"}},
      {"https://img.example#@other.example/", {"https", "img.example"}},
      {"https://img.example/@other.example/%2e", {"https", "img.example"}},
      {"http://[::1]:8080/a", {"http", "[::1]"}},
      {"http://[FE80::A]", {"http", "[fe80::a]"}},
      {"ftp://a_b-c.example/x", {"ftp", "a_b-c.example"}},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    const auto place = URLHost::parse(url);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->scheme, expected.scheme);
    EXPECT_EQ(place->host, expected.host);
  }
}

TEST(URLHostTest, IsNoneWhereReadersCouldDiffer) {
  const std::string cases[] = {
      "",
      "img.example/a.png",
      "//img.example/a.png",
      "data:image/png;base64,AAAA",
      "file:///etc/passwd",
      "https:///a",
      "https:img.example",
      "https://user@img.example/",
      "https://img.example@evil.example/",
      "https://img.example:80@evil.example/",
      "https://evil.example\\@img.example/",
      "https://img.example%2eevil.example/",
      "https://img%00.example/",
      "https://img.example .evil.example/",
      "https://img.example\t/",
      "https://img.example\n/",
      std::string("https://img.example\0/", 21),
      "https://img..example/",
      "https://.img.example/",
      "https://img.example../",
      "https://./",
      "https://:443/",
      "https://img.example:port/",
      "https://img.example:65536/",
      "https://img.example:80:80/",
      "https://b\xC3\xBC\x63her.example/",
      "https://img.example;evil.example/",
      "https://img,example/",
      "https://[::1/",
      "https://[::1]evil.example/",
      "https://[fe80::1%25eth0]/",
      "https://[]/",
      "https://[img.example]/",
      "https://" + std::string(256, 'a') + "/",
  };
  for (const auto& url : cases) EXPECT_FALSE(URLHost::parse(url)) << url;
}

}  // namespace
}  // namespace zelkord
