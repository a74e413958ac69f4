/*
 * Checks the path from a requested URL to a complete response: status, content type, allowed
 * origin and body. Requests are cleaned into a key and looked up, then retried with ".html", with
 * "/index.html" and finally as the main page. Parameterized cases share one undamaged provider,
 * while tests that damage a stream build their own. The log tests watch the same fallback chain
 * from outside, through a sink attached for a short scope.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "shell/assets/asset_protocol.hpp"
#include "assets_fixture.hpp"
#include "base/log/log.hpp"

namespace zelvoft {
namespace {

constexpr std::string_view kOrigin = "http://zelvoft.localhost";

// One request and the fixture file whose exact bytes must come back; the two differ wherever
// cleaning or fallback is at work.
struct RequestCase {
    std::string_view request;
    std::string_view served_file;  // below the fixture folder
    std::string_view content_type;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << '"' << c.request << '"'; }

class AssetRequest : public ::testing::TestWithParam<RequestCase> {
protected:
    // Runs once for each instantiated group, not for each request, so the folder is compressed and
    // hashed just once per group. Cases must only read the shared object, or they would affect
    // each other.
    static void SetUpTestSuite() { assets_ = new test::FolderAssets(); }
    static void TearDownTestSuite() { delete assets_; }
    static test::FolderAssets* assets_;
};
test::FolderAssets* AssetRequest::assets_ = nullptr;

TEST_P(AssetRequest, ServesTheFileWithItsTypeAndTheOrigin) {
    const auto& c = GetParam();
    const AssetResponse response = serve_asset(assets_->provider(), c.request, kOrigin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, c.content_type);
    // The origin given by the caller comes back unchanged in the response, whatever file was
    // served.
    EXPECT_EQ(response.allow_origin, kOrigin);
    EXPECT_EQ(response.body, test::fixture_file(c.served_file));
}

// These either name the main page or miss every earlier step and end there with status 200, which
// lets a route such as "/home" load the page. Keys are case-sensitive, so "/Index.html" arrives by
// fallback and not by a direct hit.
INSTANTIATE_TEST_SUITE_P(
    MainPageForEveryRoute, AssetRequest,
    ::testing::Values(RequestCase{"/", "index.html", "text/html"},  //
                      RequestCase{"", "index.html", "text/html"},
                      RequestCase{"/index.html", "index.html", "text/html"},
                      RequestCase{"/index.html/", "index.html", "text/html"},
                      RequestCase{"/home", "index.html", "text/html"},
                      RequestCase{"/desktop/private-protocol", "index.html", "text/html"},
                      RequestCase{"/Index.html", "index.html", "text/html"},
                      // a missing picture comes back as the main page, typed by its bytes
                      RequestCase{"/device/3.webp", "index.html", "text/html"},
                      // ".." stays in the key, so it names nothing rather than the file beside it
                      RequestCase{"/assets/../waiting.html", "index.html", "text/html"},
                      RequestCase{"/assets/%2E%2E/waiting.html", "index.html", "text/html"}));

// Different spellings of one path must reach one key. The path ends at the first "?" or "#",
// whichever comes sooner; backslashes count as slashes, also when percent-encoded; empty and "."
// segments vanish. "/waiting" is found by adding ".html" and "/help" by adding "/index.html".
INSTANTIATE_TEST_SUITE_P(
    PathForms, AssetRequest,
    ::testing::Values(RequestCase{"/assets/index-abc12345.js", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"/assets/index-abc12345.js?v=2#top", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"/assets/index-abc12345.js#top?v=2", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"/assets%5Cindex-abc12345.js", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"/assets\\index-abc12345.js", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"//assets//index-abc12345.js", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"/./assets/./index-abc12345.js", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"/assets%2Findex-abc12345.js", "assets/index-abc12345.js", "text/javascript"},
                      RequestCase{"/logo%20mark.svg", "logo mark.svg", "image/svg+xml"},
                      RequestCase{"/waiting.html", "waiting.html", "text/html"},
                      RequestCase{"/waiting", "waiting.html", "text/html"},
                      RequestCase{"/help", "help/index.html", "text/html"},
                      RequestCase{"/help/", "help/index.html", "text/html"}));

// Direct hits, so the type belongs to the requested file itself. The .md file has no type of its
// own and is served as text/html.
INSTANTIATE_TEST_SUITE_P(
    ContentTypes, AssetRequest,
    ::testing::Values(RequestCase{"/assets/index-abc12345.css", "assets/index-abc12345.css", "text/css"},
                      RequestCase{"/assets/flUhRq6t-Vdg.woff2", "assets/flUhRq6t-Vdg.woff2", "application/font-woff"},
                      RequestCase{"/app-icon.png", "app-icon.png", "image/png"},
                      RequestCase{"/device/23.webp", "device/23.webp", "image/webp"},
                      RequestCase{"/device/24.webp", "device/24.webp", "image/webp"},
                      RequestCase{"/icons/bluetooth.svg", "icons/bluetooth.svg", "image/svg+xml"},
                      RequestCase{"/device/manifest.json", "device/manifest.json", "application/json"},
                      RequestCase{"/sensor-icons/SOURCES.md", "sensor-icons/SOURCES.md", "text/html"}));

TEST(AssetProtocol, PageBytesThatAreNotUtf8AreSentWithReplacementCharacters) {
    const test::FolderAssets assets;
    const AssetResponse response = serve_asset(assets.provider(), "/legacy.html", kOrigin);
    const std::string body(response.body.begin(), response.body.end());
    EXPECT_EQ(response.status, 200);
    // The one invalid byte after "caf" becomes EF BF BD, the UTF-8 form of U+FFFD, so the body is
    // deliberately not equal to the file.
    EXPECT_EQ(body, "<!doctype html>\n<p>caf\xef\xbf\xbd</p>\n");
}

TEST(AssetProtocol, DamagedStreamFallsBackLikeAMissingAsset) {
    test::FolderAssets assets;
    // Needs its own FolderAssets, since damage to the shared one would reach the other cases.
    assets.truncate_stream_of("/waiting.html");

    const AssetResponse response = serve_asset(assets.provider(), "/waiting.html", kOrigin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    // An asset that cannot be decoded counts as absent, so the chain runs on to the main page and
    // no error reaches the client.
    EXPECT_EQ(response.body, test::fixture_file("index.html"));
}

// With the main page broken the chain has nothing left to serve. The message names what was asked
// for, not the page that failed: "/device/3.webp?x=1" gives "device/3.webp", without slash or
// query, and "/" gives "index.html".
TEST(AssetProtocol, DamagedMainPageAnswersServerErrorWithTheAssetName) {
    test::FolderAssets assets;
    assets.truncate_stream_of("/index.html");

    struct Case {
        std::string_view request;
        std::string_view body;
    };
    for (const auto& c : {Case{"/", "asset not found: index.html"}, Case{"/home", "asset not found: home"},
                          Case{"/device/3.webp?x=1", "asset not found: device/3.webp"}}) {
        const AssetResponse response = serve_asset(assets.provider(), c.request, kOrigin);
        EXPECT_EQ(response.status, 500) << c.request;
        EXPECT_EQ(response.content_type, "text/plain") << c.request;
        // The error answer carries the origin too; without it a page from that origin could not
        // read the response.
        EXPECT_EQ(response.allow_origin, kOrigin) << c.request;
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body) << c.request;
    }
    // The other assets are still served.
    EXPECT_EQ(serve_asset(assets.provider(), "/waiting.html", kOrigin).status, 200);
}

// Catches the lines of one log target at debug level while it lives.
class CapturedLog {
public:
    // `level_` is read through `logger_`, so `logger_` must stay declared before it.
    explicit CapturedLog(const std::string& target) : logger_(log::target(target)), level_(logger_->level()) {
        // Leaves out time and target, so captured lines can be compared as whole strings; each
        // still ends in a newline.
        sink_->set_pattern("[%l] %v");
        logger_->sinks().push_back(sink_);
        logger_->set_level(log::Level::debug);
    }
    // Removes the last sink, so this object's sink must still be last: captures of one target have
    // to end in reverse order, and nobody else may add a sink meanwhile.
    ~CapturedLog() {
        logger_->sinks().pop_back();
        logger_->set_level(level_);
    }
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

private:
    std::shared_ptr<spdlog::logger> logger_;
    log::Level level_;
    // Keeps the latest 16 lines; a test that logs more loses the earliest.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
};

TEST(AssetProtocol, EachMissOfTheFallbackChainIsLoggedAtDebugLevel) {
    test::FolderAssets assets;
    {
        const CapturedLog log("app_lib::desktop");
        serve_asset(assets.provider(), "/desktop/home?tab=1", kOrigin);
        // Each line names the requested key and the candidate tried next. There are three because
        // the fourth candidate, index.html, exists and ends the chain.
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "[debug] Asset `desktop/home` not found; fallback to desktop/home.html\n",
                      "[debug] Asset `desktop/home` not found; fallback to desktop/home/index.html\n",
                      "[debug] Asset `desktop/home` not found; fallback to index.html\n"}));
    }
    // Done outside the capture scopes, between the two halves of the test, so the second half runs
    // with a broken main page.
    assets.truncate_stream_of("/index.html");
    {
        const CapturedLog log("app_lib::desktop");
        serve_asset(assets.provider(), "/waiting.html", kOrigin);
        // A direct hit logs nothing, even though the last resort is now damaged.
        EXPECT_TRUE(log.lines().empty());
        serve_asset(assets.provider(), "/", kOrigin);
        ASSERT_FALSE(log.lines().empty());
        // Checks just the last line, because debug lines of the failed fallbacks may come before
        // the error.
        EXPECT_EQ(log.lines().back(), "[error] asset not found: index.html\n");
    }
}

}  // namespace
}  // namespace zelvoft
