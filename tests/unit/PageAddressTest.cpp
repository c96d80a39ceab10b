#include <gtest/gtest.h>

#include "web/PageAddress.h"

namespace {

const std::string kExe = "/opt/maple nook/maplenook";
const std::string kModule = "/opt/maple nook";
const std::string kMain = "http://127.0.0.1:17361/Brush.html";

TEST(PageAddressTest, IntegerTextNamesAnEmbeddedResource) {
    EXPECT_EQ(PageTarget("130", kExe, kModule), "res:///opt/maple nook/maplenook/130");
    EXPECT_EQ(PageTarget("+130", kExe, kModule), "res:///opt/maple nook/maplenook/130");
    EXPECT_EQ(PageTarget("-1", kExe, kModule), "res:///opt/maple nook/maplenook/-1");
}

TEST(PageAddressTest, AddressesWithHttpOrFileAnywhereAreTakenAsTheyAre) {
    EXPECT_EQ(PageTarget("http://127.0.0.1:17361/Brush.html?t=1", kExe, kModule),
              "http://127.0.0.1:17361/Brush.html?t=1");
    EXPECT_EQ(PageTarget("file:///tmp/x.html", kExe, kModule), "file:///tmp/x.html");
    EXPECT_EQ(PageTarget("see http:", kExe, kModule), "see http:");
    EXPECT_EQ(PageTarget("https://127.0.0.1:8443/Brush.html", kExe, kModule),
              "https://127.0.0.1:8443/Brush.html");
}

TEST(PageAddressTest, TheBrowsersSpellingOfAnAddressIsTheSameAddress) {
    EXPECT_TRUE(SameAddress("http://LOCALHOST:8080/Brush.html?t=1",
                            "http://localhost:8080/Brush.html?t=1"));
    EXPECT_TRUE(SameAddress("http://127.0.0.1:80/Brush.html", "http://127.0.0.1/Brush.html"));
    EXPECT_TRUE(SameAddress("HTTPS://h:443", "https://h/"));
    EXPECT_TRUE(SameAddress("http://h/%7euser/a%2fb%e4", "http://h/~user/a%2Fb%E4"));
    EXPECT_FALSE(SameAddress("http://h:8080/", "http://h/"));
    EXPECT_FALSE(SameAddress("http://h/A", "http://h/a"));
    EXPECT_FALSE(SameAddress("https://h/", "http://h/"));
    // What a browser makes of blanks, UTF-8, dot segments, padded ports and short IPv4 forms.
    EXPECT_TRUE(SameAddress("http://h/a b/数?q=x y", "http://h/a%20b/%E6%95%B0?q=x%20y"));
    EXPECT_TRUE(SameAddress("http://h/a/./b/../c/%2e%2E/d", "http://h/a/d"));
    EXPECT_TRUE(SameAddress("http://h/..", "http://h/"));
    EXPECT_TRUE(SameAddress("http://h:0080/x", "http://h/x"));
    EXPECT_TRUE(SameAddress("http://h:/x", "http://h/x"));
    EXPECT_TRUE(SameAddress("http://127.1:017361/Brush.html", "http://127.0.0.1:17361/Brush.html"));
    EXPECT_TRUE(SameAddress("http://0x7f000001/", "http://127.0.0.1/"));
    EXPECT_TRUE(SameAddress("http://h\\a\\b", "http://h/a/b"));
    EXPECT_FALSE(SameAddress("http://h/a%2fb", "http://h/a/b"));
    EXPECT_FALSE(SameAddress("http://127.1.0.0.1/", "http://127.0.0.1/"));
    EXPECT_FALSE(SameAddress("http://h:65536/", "http://h/"));
}

TEST(PageAddressTest, TheCanonicalSpellingIsItsOwn) {
    // Each was once spelt differently a second time round (h:: became h: and then h).
    for (const char* url :
         {"http://h::/", "http://h:/", "http://[::1/", "http://h/%", "http://h/%2",
          "http://h/%252e", "http://h/a/..%2f..", "http://h/.%2e/%2E./x", "http://u@h@k:08/",
          "HTTP://H:0/?#%zz", "http://h/a?b/../c", "http://h/\\..\\x", "http://[::1]:00/",
          "http://1.2.3.4.5/", "http://999.1/", "file:///a/../b", "res://x/130", "about:blank",
          "http://h//..//x"}) {
        const std::string once = CanonicalAddress(url);
        EXPECT_EQ(CanonicalAddress(once), once) << url;
    }
    EXPECT_EQ(CanonicalAddress("http://h::/"), "http://h::/");  // no browser takes it
}

TEST(PageAddressTest, OtherTextIsAModuleRelativePath) {
    EXPECT_EQ(PageTarget("\\res\\web\\brush.html", kExe, kModule),
              "file:///opt/maple%20nook/res/web/brush.html");
}

TEST(PageAddressTest, FileUrlHasSlashesOnlyAndEscapesWhatUrlsCannotHold) {
    EXPECT_EQ(FileUrlOf("/opt/app/res/web/brush.html"), "file:///opt/app/res/web/brush.html");
    EXPECT_EQ(FileUrlOf("/opt/app\\res\\web\\brush.html"), "file:///opt/app/res/web/brush.html");
    EXPECT_EQ(FileUrlOf("/a b/#1?x%.html"), "file:///a%20b/%231%3Fx%25.html");
    EXPECT_EQ(FileUrlOf("/数据/p.html"), "file:///%E6%95%B0%E6%8D%AE/p.html");
}

TEST(PageAddressTest, TrustedPagesAreTheMainOriginModuleFilesAndResources) {
    EXPECT_TRUE(IsTrustedPageUrl("http://127.0.0.1:17361/Brush.html?t=5", kMain, kModule));
    EXPECT_TRUE(IsTrustedPageUrl("HTTP://127.0.0.1:17361/other/page.html", kMain, kModule));
    EXPECT_TRUE(IsTrustedPageUrl("file:///opt/maple%20nook/res/web/brush.html", kMain, kModule));
    EXPECT_TRUE(IsTrustedPageUrl("file://localhost/opt/maple%20nook/x.html", kMain, kModule));
    EXPECT_TRUE(IsTrustedPageUrl("res:///opt/maple nook/maplenook/130", kMain, kModule));

    EXPECT_FALSE(IsTrustedPageUrl("http://127.0.0.1:17362/Brush.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("https://127.0.0.1:17361/Brush.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("http://127.0.0.1/Brush.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("http://127.0.0.1:17361@evil.invalid/", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("http://evil.invalid/?127.0.0.1:17361", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("file:///opt/maple%20nook2/x.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("file:///opt/maple%20nook/../etc/x.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("file:///opt/maple%20nook/%2e%2e/x.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("file:///opt/maple%20nook", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("file://host/opt/maple%20nook/x.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("file:///tmp/x.html", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("about:blank", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("", kMain, kModule));
    EXPECT_FALSE(IsTrustedPageUrl("data:text/html,x", kMain, kModule));
    // Default ports count as written out.
    EXPECT_TRUE(IsTrustedPageUrl("http://127.0.0.1:80/x", "http://127.0.0.1/Brush.html", kModule));
    EXPECT_TRUE(IsTrustedPageUrl("http://[::1]:8080/x", "http://[::1]:8080/y", kModule));
    EXPECT_TRUE(IsTrustedPageUrl("http://127.0.0.1:17361/x", "http://127.1:017361/y", kModule));
    EXPECT_FALSE(IsTrustedPageUrl("http://127.0.0.1:17361/x", "http://127.2:17361/y", kModule));
}

}  // namespace
