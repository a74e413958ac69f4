/*
 * Drives the updater commands of the application against a real HTTPS server on the loopback
 * address. One UpdateServer is built for the whole suite; each test picks a manifest by name,
 * turns it into plugin options and starts an application with them. The usual path is check, which
 * answers an update with a resource id, then download with that id, then install with the ids of
 * both update and package. The failing cases change one thing at a time, such as the package, the
 * key, the address or the trusted certificate, and compare the message.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <random>

#include "plugins_fixture.hpp"
#include "plugins_signing.hpp"
#include "support/log_capture.hpp"

namespace zelvoft::test {
namespace {

namespace fs = std::filesystem;

// A release folder served over HTTPS: a signed package, a tampered copy under the same
// signature, and manifests that point at them.
class UpdateServer {
public:
    // The steps depend on each other: the package must be written before it is signed, and the
    // server must run before a manifest is written, because manifests contain its port.
    UpdateServer() : keys(make_minisign_keys(keys_folder.path(), "release")) {
        // A fixed seed gives the same package bytes on every run.
        std::mt19937 random(7);
        package.resize(300'000);
        for (auto& byte : package) byte = static_cast<char>(random());
        write_text_file(site.path() / "zelvoft_26.9.0_amd64.deb", package);
        // The manifest carries the whole text of the signature file as base64, not just the
        // signature line inside it.
        const auto signature = base64_of(read_text_file(minisign_file(keys, site.path() / "zelvoft_26.9.0_amd64.deb")));
        auto tampered = package;
        // Flipping one bit keeps the length at 300,000 bytes, so the size cannot give the change
        // away and only the signature check can.
        tampered[1000] ^= 1;
        write_text_file(site.path() / "tampered.deb", tampered);

        server = std::make_unique<LoopbackHttpsServer>(site.path());
        write_manifest("latest.json", "26.9.0", "zelvoft_26.9.0_amd64.deb", signature);
        write_manifest("tampered.json", "26.9.0", "tampered.deb", signature);
        write_manifest("unsigned.json", "26.9.0", "zelvoft_26.9.0_amd64.deb", "");
        // This is the version the application under test reports as its own, so there is nothing
        // newer to offer.
        write_manifest("same.json", "26.8.21-1147", "zelvoft_26.9.0_amd64.deb", signature);
        // Asking for the folder "moved" is answered with a redirect to "moved/", whose index is a manifest.
        write_manifest("moved/index.html", "26.9.0", "zelvoft_26.9.0_amd64.deb", signature);
        // The notes hold 70,000 nested arrays in well-formed JSON, so a refusal must come from the
        // depth limit and not from a syntax error.
        write_text_file(site.path() / "deep.json",
                        R"({"version":"26.9.0","notes":)" + std::string(70'000, '[') + std::string(70'000, ']') + "}");
    }

    // Without a trusted key the application gets the key that signed the package. Passing other
    // keys makes it trust a key that did not sign it.
    plugins::PluginOptions options(const std::string& manifest, const MinisignKeys* trusted = nullptr) const {
        plugins::PluginOptions options;
        options.updater.endpoint = server->url(manifest);
        options.updater.pubkey = base64_of(read_text_file((trusted ? *trusted : keys).public_key));
        options.updater.extra_ca_file = server->certificate();
        return options;
    }

    // Declared before keys, because the key pair is created in this folder while the members are
    // being initialized.
    TempFolder keys_folder;
    TempFolder site;
    MinisignKeys keys;
    std::string package;
    // Declared after site, so it is destroyed first and the server stops while the folder it
    // serves still exists.
    std::unique_ptr<LoopbackHttpsServer> server;

private:
    void write_manifest(const std::string& name, const std::string& version, const std::string& file,
                        const std::string& signature) {
        // The Windows entry is there to be passed over: the updater has to pick the entry for its
        // own target, and the other address leads nowhere.
        const Json manifest{{"version", version},
                            {"notes", "Faster scans\n\nFixes"},
                            {"pub_date", "2026-09-01T08:00:00Z"},
                            {"platforms",
                             {{"windows-x86_64", {{"url", "https://example.invalid/setup.exe"}, {"signature", "x"}}},
                              {plugins::updater_target(), {{"url", server->url(file)}, {"signature", signature}}}}}};
        write_text_file(site.path() / name, manifest.dump());
    }
};

// The server is shared by all tests of the suite, so a test must leave the files of the release
// folder as they are. The progress recorder and the update folder belong to one application each.
class Updater : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new UpdateServer(); }
    static void TearDownTestSuite() { delete server; }

    // Collects the progress events of downloads.
    struct Progress {
        // Guards events, which the subscriber fills and the test reads, possibly on different
        // threads.
        std::mutex mutex;
        std::vector<Json> events;
    };
    static std::shared_ptr<Progress> record_progress(PluginsFixture& app) {
        auto progress = std::make_shared<Progress>();
        // The subscriber shares ownership of the record, so an event arriving after the test has
        // let go of its pointer still has somewhere to go.
        app.app().events().subscribe([progress](const std::string& event, const Json& payload) {
            if (event != "update_download_progress") return;
            std::lock_guard lock(progress->mutex);
            progress->events.push_back(payload);
        });
        return progress;
    }

    static fs::path update_folder(PluginsFixture& app) {
        return app.home() / "data" / "com.quorvenda.zelvoft.windows" / "updates";
    }

    static UpdateServer* server;
};
UpdateServer* Updater::server = nullptr;

TEST_F(Updater, FindsDownloadsVerifiesAndPlacesANewerRelease) {
    PluginsFixture app(server->options("latest.json"));
    const auto progress = record_progress(app);

    const auto found = app.invoke("plugin:updater|check");
    ASSERT_TRUE(found.resolved) << found.value;
    EXPECT_EQ(found.value["version"], "26.9.0");
    EXPECT_EQ(found.value["currentVersion"], "26.8.21-1147");
    EXPECT_EQ(found.value["body"], "Faster scans\n\nFixes");
    const auto rid = found.value["rid"];

    const auto downloaded = app.invoke("plugin:updater|download", Json{{"rid", rid}, {"onEvent", 7}});
    ASSERT_TRUE(downloaded.resolved) << downloaded.value;
    {
        std::lock_guard lock(progress->mutex);
        const auto& events = progress->events;
        // Started, at least one Progress and Finished make three. How many chunks a download
        // arrives in is left open.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front(), Json({{"channel", 7}, {"event", "Started"}, {"data", {{"contentLength", 300'000}}}}));
        EXPECT_EQ(events.back()["event"], "Finished");
        std::size_t received = 0;
        // Skips the first and the last event: with five events it visits 1, 2 and 3. The chunk
        // lengths must add up to the package size, so a chunk that is lost or reported twice fails
        // the test.
        for (std::size_t i = 1; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i]["event"], "Progress");
            received += events[i]["data"]["chunkLength"].get<std::size_t>();
        }
        EXPECT_EQ(received, 300'000u);
    }

    // Installing needs both ids: the update found by check and the downloaded bytes held under the
    // id that download answered.
    const auto installed =
        app.invoke("plugin:updater|install", Json{{"updateRid", rid}, {"bytesRid", downloaded.value}});
    ASSERT_TRUE(installed.resolved) << installed.value;
    const fs::path placed = installed.value.get<std::string>();
    EXPECT_EQ(placed, update_folder(app) / "zelvoft_26.9.0_amd64.deb");
    EXPECT_EQ(read_text_file(placed), server->package);
    // The id of the update is still valid after the installation, and closing it is left to the
    // caller.
    EXPECT_TRUE(app.invoke("plugin:resources|close", Json{{"rid", rid}}).resolved);
}

TEST_F(Updater, RejectsATamperedPackageAWrongKeyAndAnUnsignedOne) {
    // A second genuine key pair, so the signature on the package is well formed but was made by
    // someone else.
    const auto other_keys = make_minisign_keys(server->keys_folder.path(), "impostor");
    struct Case {
        const char* manifest;
        const MinisignKeys* trusted;
        const char* text;
    };
    const Case cases[] = {
        {"tampered.json", nullptr,
         "the downloaded update was rejected and deleted: the signature does not match the file"},
        {"latest.json", &other_keys, "not with the trusted key"},
        {"unsigned.json", nullptr, "the update is not signed"},
    };
    // In each case check succeeds, since the signature is only judged on download. The refused
    // download must also leave no update folder behind.
    for (const auto& c : cases) {
        PluginsFixture app(server->options(c.manifest, c.trusted));
        const auto found = app.invoke("plugin:updater|check");
        ASSERT_TRUE(found.resolved) << found.value;
        const auto downloaded =
            app.invoke("plugin:updater|download", Json{{"rid", found.value["rid"]}, {"onEvent", 1}});
        EXPECT_FALSE(downloaded.resolved) << c.manifest;
        EXPECT_NE(downloaded.value.get<std::string>().find(c.text), std::string::npos) << downloaded.value;
        EXPECT_FALSE(fs::exists(update_folder(app))) << c.manifest;
    }
}

TEST_F(Updater, FollowsRedirectsAnswersNothingForTheSameVersionAndRefusesUnsafeServers) {
    PluginsFixture same(server->options("same.json"));
    const auto none = same.invoke("plugin:updater|check");
    ASSERT_TRUE(none.resolved) << none.value;
    // Having no update is a successful answer with the value null, not an error.
    EXPECT_TRUE(none.value.is_null());

    PluginsFixture moved(server->options("moved"));
    const auto redirected = moved.invoke("plugin:updater|check");
    ASSERT_TRUE(redirected.resolved) << redirected.value;
    EXPECT_EQ(redirected.value["version"], "26.9.0");

    PluginsFixture deep(server->options("deep.json"));
    const auto too_deep = deep.invoke("plugin:updater|check");
    EXPECT_FALSE(too_deep.resolved);
    EXPECT_EQ(too_deep.value, "the update manifest is unreadable: JSON nested deeper than 64 levels");

    auto plain = server->options("latest.json");
    // The scheme alone must cause the refusal, as the expected message is about the address and
    // not about a failed connection.
    plain.updater.endpoint = "http://127.0.0.1:1/latest.json";
    PluginsFixture unencrypted(plain);
    EXPECT_NE(unencrypted.invoke("plugin:updater|check").value.get<std::string>().find("is not an HTTPS address"),
              std::string::npos);

    auto options = server->options("latest.json");
    // Without the extra CA file nothing vouches for the self-signed certificate, so the TLS check
    // fails before any manifest is read.
    options.updater.extra_ca_file.reset();
    PluginsFixture untrusted(options);
    const auto refused = untrusted.invoke("plugin:updater|check");
    EXPECT_FALSE(refused.resolved);
    EXPECT_NE(refused.value.get<std::string>().find("certificate verify failed"), std::string::npos) << refused.value;
}

// Periodic checks must not pile up what they hand out: an update found again replaces the one
// found before, and a package downloaded but never installed (held in memory) goes with it.
TEST_F(Updater, AFoundUpdateReleasesWhatEarlierChecksHandedOut) {
    PluginsFixture app(server->options("latest.json"));
    const auto first = app.invoke("plugin:updater|check");
    ASSERT_TRUE(first.resolved) << first.value;
    const auto package = app.invoke("plugin:updater|download", Json{{"rid", first.value["rid"]}, {"onEvent", 1}});
    ASSERT_TRUE(package.resolved) << package.value;

    const auto second = app.invoke("plugin:updater|check");
    ASSERT_TRUE(second.resolved) << second.value;
    // A close that is refused shows that the id is already gone. Both the first update and its
    // package must be released by the second check, while the id from the second check still
    // closes normally.
    EXPECT_FALSE(app.invoke("plugin:resources|close", Json{{"rid", first.value["rid"]}}).resolved);
    EXPECT_FALSE(app.invoke("plugin:resources|close", Json{{"rid", package.value}}).resolved);
    EXPECT_TRUE(app.invoke("plugin:resources|close", Json{{"rid", second.value["rid"]}}).resolved);
}

TEST_F(Updater, EachUpdateSettingFromTheEnvironmentIsWarnedAbout) {
    struct Case {
        const char* what;
        plugins::UpdaterOverrides overrides;
    };
    // Each case sets a single override and leaves the others at their defaults, so one setting
    // alone must be enough for the warning.
    const Case cases[] = {
        {"endpoint", {.endpoint = "https://127.0.0.1:1/latest.json"}},
        {"public key", {.pubkey = "key"}},
        {"CA file", {.extra_ca_file = server->server->certificate()}},
    };
    for (const auto& c : cases) {
        // Must exist before the application is built, so that a warning logged during construction
        // is captured.
        LogCapture log;
        plugins::PluginOptions options;
        options.updater = c.overrides;
        PluginsFixture app(options);
        EXPECT_TRUE(log.has_line_ending(
            "The updater's endpoint, public key or trusted certificates are replaced from the environment"))
            << c.what;
    }
}

}  // namespace
}  // namespace zelvoft::test
