/*
 * Exercises the setup that copies an installation's resources folder into the user's configuration
 * folder when the application starts. Every test gets its own temporary home with two sample
 * files, and XDG_CONFIG_HOME leads the code under test into it. Because that variable decides the
 * target, a test that wants another one sets it before calling folders(). Outcomes are read from
 * the returned result, from the files on disk and from the captured log.
 */
#include <gtest/gtest.h>

#include "desktop/app_resources.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft {
namespace {

namespace fs = std::filesystem;

// An installation folder with resources and a config home, isolated through XDG_CONFIG_HOME.
class AppResources : public ::testing::Test {
protected:
    // Runs after the members are constructed, so home already has its path. The last argument of
    // setenv makes it replace a value left by an earlier test.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        test::write_text_file(install() / "resources/config/config_instr_basic.json", "{\"a\":1}");
        test::write_text_file(install() / "resources/deep/er/file.txt", "deep");
    }
    fs::path install() const { return home.path() / "install"; }
    // Spells out the expected target, XDG_CONFIG_HOME plus the identifier, independently of
    // AppFolders. It does not follow a test that changes the variable later.
    fs::path config() const { return home.path() / "config" / kIdentifier; }
    AppFolders folders() const { return AppFolders(kIdentifier, install()); }

    static constexpr const char* kIdentifier = "com.quorvenda.zelvoft.windows";
    test::TempFolder home;
    test::LogCapture log;
};

TEST_F(AppResources, FirstStartCreatesTheFolderAndCopiesTheTree) {
    ASSERT_TRUE(init_app_resources(folders()));
    EXPECT_EQ(test::read_text_file(config() / "resources/config/config_instr_basic.json"), "{\"a\":1}");
    EXPECT_EQ(test::read_text_file(config() / "resources/deep/er/file.txt"), "deep");
    const auto lines = log.lines();
    // Exactly two lines, in the order of the work: the folder is created before the copy starts.
    // The assertion also protects the indexing below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("[INFO][app_lib::desktop] Created config directory: " + config().string()));
    EXPECT_TRUE(lines[1].ends_with("Resources directory not found! Copying full resources folder from \"" +
                                   (install() / "resources").string() + "\" to \"" + (config() / "resources").string() +
                                   "\""));
}

// Changes both sides between the starts: a new file in the installation and an edit in the user's
// copy. Neither may be carried over or undone, because an existing resources folder is enough to
// skip the whole copy.
TEST_F(AppResources, SecondStartSkipsTheCopyAndKeepsTheUsersFiles) {
    ASSERT_TRUE(init_app_resources(folders()));
    test::write_text_file(install() / "resources/config/config_instr_new.json", "{}");
    test::write_text_file(config() / "resources/config/config_instr_basic.json", "edited");
    ASSERT_TRUE(init_app_resources(folders()));
    EXPECT_TRUE(log.has_line_ending("Resources directory already exists at \"" + (config() / "resources").string() +
                                    "\", skipping copy."));
    EXPECT_FALSE(fs::exists(config() / "resources/config/config_instr_new.json"));
    EXPECT_EQ(test::read_text_file(config() / "resources/config/config_instr_basic.json"), "edited");
}

// The start still succeeds and the configuration folder is still made; only the resources folder
// is absent.
TEST_F(AppResources, MissingInstallationResourcesIsOnlyAWarning) {
    fs::remove_all(install() / "resources");
    ASSERT_TRUE(init_app_resources(folders()));
    EXPECT_TRUE(fs::is_directory(config()));
    EXPECT_FALSE(fs::exists(config() / "resources"));
    EXPECT_TRUE(log.has_line_ending("[WARN][app_lib::desktop] Bundled resources directory not found: " +
                                    (install() / "resources").string()));
}

TEST_F(AppResources, QuotedPathsEscapeBackslashesAndQuotes) {
    // The folder's name holds one real backslash, the letter n and one quote. In the log the
    // backslash must appear doubled and the quote with a backslash before it.
    setenv("XDG_CONFIG_HOME", (home.path() / "odd\\na\"me").c_str(), 1);
    ASSERT_TRUE(init_app_resources(folders()));
    EXPECT_TRUE(log.lines().back().find("odd\\\\na\\\"me") != std::string::npos) << log.lines().back();
}

TEST_F(AppResources, LinksAreSkippedNotFollowed) {
    test::write_text_file(home.path() / "secret.txt", "outside");
    fs::create_symlink(home.path() / "secret.txt", install() / "resources/link.txt");
    // This link leads to the home folder, which contains the installation itself, so a copy that
    // followed it would walk back into its own source.
    fs::create_directory_symlink(home.path(), install() / "resources/linked_folder");
    ASSERT_TRUE(init_app_resources(folders()));
    EXPECT_FALSE(fs::exists(config() / "resources/link.txt"));
    EXPECT_FALSE(fs::exists(config() / "resources/linked_folder"));
    EXPECT_TRUE(fs::exists(config() / "resources/deep/er/file.txt"));
}

TEST_F(AppResources, FailedCopyLeavesNoPartialFolderAndIsRetriedNextStart) {
    // A configuration folder so deep that one long source path passes the system's path
    // limit: the copy fails part-way, whatever the order of the entries (root included).
    fs::path deep_home = home.path() / "deep";
    while (deep_home.string().size() < 3'800) deep_home /= std::string(200, 'd');
    // The loop adds 201 characters a turn, so the path ends up between 3800 and 4000 long. From
    // here on config() no longer names the target, which is why config_dir is built below.
    setenv("XDG_CONFIG_HOME", deep_home.c_str(), 1);
    // A name of 200 characters stays below the usual Linux limit of 255 for one name, so it is the
    // length of the whole path that causes the failure.
    const auto long_source = install() / "resources" / std::string(200, 'l') / "file.txt";
    test::write_text_file(long_source, "x");

    const auto first = init_app_resources(folders());
    const auto config_dir = deep_home / kIdentifier;
    ASSERT_FALSE(first);
    EXPECT_FALSE(fs::exists(config_dir / "resources"));
    // Looks for leftovers under any name, not just resources: the configuration folder must
    // remain, but empty.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_dir), fs::directory_iterator()), 0);
    EXPECT_TRUE(log.has_line_ending("Failed to copy resources directory: " + first.error()));

    // Removes the cause of the failure. The next start copies again because no resources folder
    // was left behind to make it skip.
    fs::remove_all(long_source.parent_path());
    ASSERT_TRUE(init_app_resources(folders()));
    EXPECT_EQ(test::read_text_file(config_dir / "resources/config/config_instr_basic.json"), "{\"a\":1}");
}

}  // namespace
}  // namespace zelvoft
