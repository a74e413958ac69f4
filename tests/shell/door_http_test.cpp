/*
 * Sends real HTTP requests over loopback to a running door and checks which are let in, what pages
 * and calls answer, and how unreadable input is refused. Most tests share one harness per suite
 * through a static pointer, so its port, token and held commands carry over from test to test. The
 * access and call tables hold descriptions of requests, which a parameterized test builds against
 * that harness, sends on a fresh connection and compares with the expected status or JSON. The
 * test with small size limits builds its own harness, because limits are fixed at construction.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <future>

#include "door_fixture.hpp"

namespace zelvoft {
namespace {

using test::DoorHarness;
using test::invoke_request;
using test::page_request;
using test::Request;
namespace http = test::http;

// Owns the harness for a whole suite, so that the door is started once and not per test. The
// derived parameterized fixtures use the same static pointer; suites run one after another, each
// creating its harness before its first test and deleting it after its last.
class DoorHttp : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harness_ = new DoorHarness(); }
    static void TearDownTestSuite() { delete harness_; }
    static DoorHarness* harness_;
};
// Null until SetUpTestSuite runs, which is after the parameter tables are built. Nothing in a
// table may therefore touch the harness directly.
DoorHarness* DoorHttp::harness_ = nullptr;

// ---- Who gets in ----

struct AccessCase {
    std::string_view name;
    // A function and not a finished request: port and token exist only once the door has started,
    // so the request is built inside the test.
    std::function<Request(const DoorHarness&)> request;
    unsigned status;
};

// GoogleTest finds this by argument-dependent lookup and prints the description in failures;
// without it the struct would be shown as raw bytes.
void PrintTo(const AccessCase& c, std::ostream* out) { *out << c.name; }

class DoorAccess : public DoorHttp, public ::testing::WithParamInterface<AccessCase> {};

// The body is printed on a mismatch because it may carry the door's reason. A 403 must say just
// "forbidden", so the refusal does not reveal which check turned the request down.
TEST_P(DoorAccess, AnswersWithTheExpectedStatus) {
    const auto response = test::send(*harness_, GetParam().request(*harness_));
    EXPECT_EQ(response.result_int(), GetParam().status) << response.body();
    if (GetParam().status == 403) {
        EXPECT_EQ(response.body(), "forbidden");
    }
}

// Takes the request by value and returns the changed copy. set() replaces all fields of that name,
// so a Host or Origin given here is the only one sent; insert() would add a second.
Request with_header(Request request, http::field field, std::string value) {
    request.set(field, value);
    return request;
}

Request with_token_header(Request request, std::string token) {
    request.set("X-Zelvoft-Token", token);
    return request;
}

const std::string kWrongToken(32, '0');

INSTANTIATE_TEST_SUITE_P(
    Calls, DoorAccess,
    ::testing::Values(
        AccessCase{"call with the token header",
                   [](const DoorHarness& h) { return invoke_request(h, "echo", "{}"); }, 200},
        AccessCase{"call without a token",
                   [](const DoorHarness& h) { return page_request(h, http::verb::post, "/invoke/echo", "{}"); }, 403},
        AccessCase{"call with a wrong token",
                   [](const DoorHarness& h) { return with_token_header(invoke_request(h, "echo", "{}"), kWrongToken); },
                   403},
        AccessCase{"call with a token one digit short",
                   [](const DoorHarness& h) {
                       // Drops the first character, so "abcd" would become "bcd". What remains is
                       // a true suffix of the token, which a comparison that ignored length could
                       // accept.
                       return with_token_header(invoke_request(h, "echo", "{}"), h.token().substr(1));
                   },
                   403},
        AccessCase{"call with the token only in the query",
                   [](const DoorHarness& h) {
                       // The same query token opens "/" in the table further down; a call must
                       // carry it in the header, which page_request leaves out.
                       return page_request(h, http::verb::post, "/invoke/echo?token=" + h.token(), "{}");
                   },
                   403},
        // cookies ride along on requests that other sites' pages make
        AccessCase{"call with the token only as the cookie",
                   [](const DoorHarness& h) {
                       // The cookie is correct here and is enough for assets, but not for
                       // commands.
                       return with_header(page_request(h, http::verb::post, "/invoke/echo", "{}"), http::field::cookie,
                                          "zelvoft_door=" + h.token());
                   },
                   403},
        AccessCase{"call from a foreign origin",
                   [](const DoorHarness& h) {
                       // The token header is valid in this and the following origin cases, so the
                       // origin alone decides the outcome.
                       return with_header(invoke_request(h, "echo", "{}"), http::field::origin, "http://evil.example");
                   },
                   403},
        AccessCase{"call from an opaque origin",
                   [](const DoorHarness& h) {
                       // "null" is the literal text browsers send for an opaque origin, such as a
                       // sandboxed frame, and differs from sending no Origin at all, which is
                       // allowed.
                       return with_header(invoke_request(h, "echo", "{}"), http::field::origin, "null");
                   },
                   403},
        AccessCase{"call from another port of the loopback",
                   [](const DoorHarness& h) {
                       // An origin includes its port: with the door on 50000 this claims 50001, a
                       // different origin on the same machine.
                       return with_header(invoke_request(h, "echo", "{}"), http::field::origin,
                                          "http://127.0.0.1:" + std::to_string(h.port() + 1));
                   },
                   403},
        AccessCase{"call from the door's own page",
                   [](const DoorHarness& h) {
                       return with_header(invoke_request(h, "echo", "{}"), http::field::origin, h.origin());
                   },
                   200},
        AccessCase{"call from the door's page named localhost",
                   [](const DoorHarness& h) {
                       return with_header(invoke_request(h, "echo", "{}"), http::field::origin,
                                          "http://localhost:" + std::to_string(h.port()));
                   },
                   200},
        // a foreign name that its owner rebound to the loopback address
        AccessCase{"call to a foreign host",
                   [](const DoorHarness& h) {
                       // The port is right and only the name is foreign, so checking the port
                       // alone would let this through.
                       return with_header(invoke_request(h, "echo", "{}"), http::field::host,
                                          "evil.example:" + std::to_string(h.port()));
                   },
                   403},
        AccessCase{"call to localhost",
                   [](const DoorHarness& h) {
                       return with_header(invoke_request(h, "echo", "{}"), http::field::host,
                                          "localhost:" + std::to_string(h.port()));
                   },
                   200},
        // HTTP allows one Host; with two, the checks could judge one and the rest of the chain another.
        AccessCase{"call with a second host after the door's own",
                   [](const DoorHarness& h) {
                       auto request = invoke_request(h, "echo", "{}");
                       // insert() keeps the existing Host and puts the new one after it. A lookup
                       // by name returns the first, the door's own, so only counting the fields
                       // reveals the second.
                       request.insert(http::field::host, "evil.example");
                       return request;
                   },
                   400},
        AccessCase{"call with the door's host twice",
                   [](const DoorHarness& h) {
                       auto request = invoke_request(h, "echo", "{}");
                       // Both values are acceptable on their own, which shows that the repetition
                       // itself is refused, with 400 and not 403.
                       request.insert(http::field::host, request[http::field::host]);
                       return request;
                   },
                   400},
        AccessCase{"call without a host",
                   [](const DoorHarness& h) {
                       auto request = invoke_request(h, "echo", "{}");
                       // An absent Host is treated like one that does not match: 403, unlike the
                       // 400 for a repeated one.
                       request.erase(http::field::host);
                       return request;
                   },
                   403},
        AccessCase{"call by GET",
                   [](const DoorHarness& h) {
                       auto request = invoke_request(h, "echo", "");
                       // Token and path stay valid, so the method alone causes the 405. The body
                       // is empty so that the GET carries no payload.
                       request.method(http::verb::get);
                       return request;
                   },
                   405}),
    test::ByCaseName());

// The prefix keeps these instances apart from the "Calls" ones of the same fixture. Here the query
// token is accepted for the page, yet the Host check still applies to it. The plain GET to /events
// has the right token but neither an Upgrade nor an Origin field, and gets 403.
INSTANTIATE_TEST_SUITE_P(
    PagesAndEvents, DoorAccess,
    ::testing::Values(
        AccessCase{"page without token or cookie",
                   [](const DoorHarness& h) { return page_request(h, http::verb::get, "/"); }, 403},
        AccessCase{"page with a wrong token",
                   [](const DoorHarness& h) { return page_request(h, http::verb::get, "/?token=" + kWrongToken); },
                   403},
        AccessCase{"page with the token",
                   [](const DoorHarness& h) { return page_request(h, http::verb::get, "/?token=" + h.token()); }, 200},
        AccessCase{"page with the token to a foreign host",
                   [](const DoorHarness& h) {
                       return with_header(page_request(h, http::verb::get, "/?token=" + h.token()), http::field::host,
                                          "evil.example");
                   },
                   403},
        AccessCase{"script with a wrong cookie",
                   [](const DoorHarness& h) {
                       // The path names an asset that is served when the cookie is right, as the
                       // page test below shows, so the 403 comes from the cookie's value.
                       return with_header(page_request(h, http::verb::get, "/assets/index-abc12345.js"),
                                          http::field::cookie, "zelvoft_door=" + kWrongToken);
                   },
                   403},
        AccessCase{"page posted to",
                   [](const DoorHarness& h) { return page_request(h, http::verb::post, "/?token=" + h.token(), "x"); },
                   405},
        AccessCase{"events without an upgrade",
                   [](const DoorHarness& h) { return page_request(h, http::verb::get, "/events?token=" + h.token()); },
                   403}),
    test::ByCaseName());

// ---- Pages ----

TEST_F(DoorHttp, PageOpenedWithTheTokenSetsTheCookieThatLetsItsAssetsIn) {
    // Follows a browser's first visit: the token in the address opens the page, the answer sets a
    // cookie, and later asset requests carry only that cookie.
    const auto page = test::send(*harness_, page_request(*harness_, http::verb::get, "/?token=" + harness_->token()));
    ASSERT_EQ(page.result_int(), 200);
    EXPECT_EQ(page[http::field::content_type], "text/html");
    EXPECT_EQ(page[http::field::access_control_allow_origin], harness_->origin());
    const auto index = test::fixture_file("index.html");
    EXPECT_EQ(page.body(), std::string(index.begin(), index.end()));
    const std::string cookie = std::string(page[http::field::set_cookie]);
    // Compared whole because the attributes matter: HttpOnly hides the token from scripts,
    // SameSite=Strict keeps it off cross-site requests, and Path=/ makes it reach /assets.
    EXPECT_EQ(cookie, "zelvoft_door=" + harness_->token() + "; HttpOnly; SameSite=Strict; Path=/");

    auto script = page_request(*harness_, http::verb::get, "/assets/index-abc12345.js");
    // Cuts at the first semicolon, leaving "zelvoft_door=<token>" without attributes, as a browser
    // returns it. The unrelated cookie in front makes the door search the list and not just
    // compare the whole header.
    script.set(http::field::cookie, "theme=dark; " + cookie.substr(0, cookie.find(';')));
    const auto answer = test::send(*harness_, script);
    ASSERT_EQ(answer.result_int(), 200);
    EXPECT_EQ(answer[http::field::content_type], "text/javascript");
    // Only opening the page hands out the cookie; an asset let in by it does not set it again.
    EXPECT_TRUE(answer.find(http::field::set_cookie) == answer.end());
    const auto expected = test::fixture_file("assets/index-abc12345.js");
    EXPECT_EQ(answer.body(), std::string(expected.begin(), expected.end()));
}

// ---- Calls ----

struct CallCase {
    std::string_view name;
    std::string command;  // as it stands in the address
    std::string body;
    unsigned status;
    // Parsed before comparison, so key order and spacing do not matter.
    std::string answer;  // JSON
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.name; }

class DoorCall : public DoorHttp, public ::testing::WithParamInterface<CallCase> {};

// invoke_request supplies a valid token and the JSON content type for each case, so differences
// come only from the command name and the body. Errors must be JSON too, including those raised
// before a command runs.
TEST_P(DoorCall, AnswersTheCommandsAnswer) {
    const auto& c = GetParam();
    const auto response = test::send(*harness_, invoke_request(*harness_, c.command, c.body));
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(response[http::field::content_type], "application/json");
    EXPECT_EQ(test::json_of(response), Json::parse(c.answer));
}

// "%3A" and "%7C" decode to ":" and "|", giving "plugin:log|log", while "%zz" has no hex digits
// and is refused. The raw-bytes case is still labelled application/json, so the body's content
// decides and not its label. The nested body is about 140,000 bytes and has to fit the default
// body limit, or the answer would be 413 and not the depth error.
INSTANTIATE_TEST_SUITE_P(
    Answers, DoorCall,
    ::testing::Values(
        CallCase{"resolved", "echo", R"({"a":1,"b":["x"]})", 200, R"({"a":1,"b":["x"]})"},
        CallCase{"empty body is an empty argument object", "echo", "", 200, "{}"},
        CallCase{"rejected", "boom", "{}", 400, R"({"error":"bad thing"})"},
        CallCase{"unknown", "nope", "{}", 400, R"({"error":"Command nope not found"})"},
        CallCase{"name is percent-decoded", "plugin%3Alog%7Clog", "{}", 400,
                 R"({"error":"Command plugin:log|log not allowed by ACL"})"},
        CallCase{"malformed escape in the name", "ec%zzho", "{}", 400, R"({"error":"malformed command name"})"},
        CallCase{"runs for the main window", "inspect", "{}", 200, R"({"window":"main","raw":false})"},
        CallCase{"body that is not JSON arrives as raw bytes", "inspect", "\x01\x02not json{", 200,
                 R"({"window":"main","raw":true})"},
        // Copying or answering such a body would overflow the stack.
        CallCase{"body nested too deeply is refused before the command", "echo",
                 R"({"a":)" + std::string(70'000, '[') + std::string(70'000, ']') + R"(,"b":1})", 400,
                 R"({"error":"JSON nested deeper than 64 levels"})"}),
    test::ByCaseName());

TEST_F(DoorHttp, WaitsForAnAnswerGivenLaterWithoutHoldingUpOtherCalls) {
    // launch::async forces a separate thread. A deferred call would not send anything until get(),
    // and held_responders would time out after 30 seconds.
    auto held_call = std::async(std::launch::async,
                                [] { return test::send(*harness_, invoke_request(*harness_, "hold", "{}")); });
    // Returns once the command has stored its responder, so the call is known to be pending before
    // the next one is sent. Held responders are never removed: another test in this suite using
    // "hold" would satisfy the count of 1 too early.
    auto held = harness_->commands.held_responders(1);

    // The runtime has one worker, and the held call must not occupy it.
    const auto other = test::send(*harness_, invoke_request(*harness_, "echo", R"({"n":2})"));
    // EXPECT and not ASSERT: leaving the test here would skip resolve(), and the destructor of a
    // std::async future waits for its thread, which is still reading the answer.
    EXPECT_EQ(other.result_int(), 200);

    // Answers from the test's thread, after the handler has long returned.
    held.back().resolve(Json{{"late", true}});
    const auto answer = held_call.get();
    EXPECT_EQ(answer.result_int(), 200);
    EXPECT_EQ(test::json_of(answer), Json::parse(R"({"late":true})"));
}

TEST_F(DoorHttp, ServesSeveralRequestsOnOneConnection) {
    boost::asio::io_context io;
    boost::beast::tcp_stream stream(io);
    stream.connect(test::tcp::endpoint(boost::asio::ip::address_v4::loopback(), harness_->port()));
    // Kept across rounds because a read may take in bytes beyond the current response, and those
    // belong to the next one.
    boost::beast::flat_buffer buffer;
    for (int round = 0; round < 3; ++round) {
        // Doubled braces are literal in fmt, so round 1 sends {"round":1}. The differing numbers
        // show that each answer belongs to its own request. The requests are HTTP/1.1, where the
        // connection stays open by default.
        http::write(stream, invoke_request(*harness_, "echo", fmt::format(R"({{"round":{}}})", round)));
        test::Response response;
        http::read(stream, buffer, response);
        EXPECT_EQ(test::json_of(response), Json::object({{"round", round}}));
    }
}

// ---- Requests the door cannot read ----

TEST(DoorUnreadableRequests, AreAnsweredAndTheDoorGoesOnServing) {
    DoorLimits limits;
    limits.body_limit = 1024;
    limits.header_limit = 2048;
    DoorHarness harness(limits);

    // The body limit is inclusive: 1025 bytes get 413, while 1024 on the next line are accepted.
    EXPECT_EQ(test::send(harness, invoke_request(harness, "echo", std::string(1025, ' '))).result_int(), 413);
    EXPECT_EQ(test::send(harness, invoke_request(harness, "echo", std::string(1024, ' '))).result_int(), 200);

    auto long_header = invoke_request(harness, "echo", "{}");
    // The padding alone is twice the 2048-byte header limit; ordinary requests, token included,
    // must still fit below it.
    long_header.set("X-Padding", std::string(4096, 'p'));
    EXPECT_EQ(test::send(harness, long_header).result_int(), 431);

    // Three ways to fail parsing: no valid request line, a header line without a colon, and a
    // negative length. None carries a token, so the 400 comes before any access check.
    for (const std::string garbage : {"NOT HTTP AT ALL\r\n\r\n", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
                                      "POST /invoke/echo HTTP/1.1\r\nContent-Length: -5\r\n\r\n"}) {
        // send_raw reads until the connection closes, so this also requires the door to hang up
        // after its 400; otherwise the test would wait.
        EXPECT_TRUE(test::send_raw(harness, garbage).starts_with("HTTP/1.1 400 ")) << garbage;
    }

    // A normal call on a new connection shows that the refusals above did not stop the door from
    // accepting.
    EXPECT_EQ(test::send(harness, invoke_request(harness, "echo", "{}")).result_int(), 200);
}

}  // namespace
}  // namespace zelvoft
