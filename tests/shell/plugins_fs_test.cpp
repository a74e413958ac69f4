/*
 * Tests which paths the file commands of the pages can reach, on real files under a temporary
 * home. The fixture lays out a configuration folder and a log folder that are granted, beside an
 * "outside" folder that is not, and the tests send reads and writes through the whole app. Refused
 * writes are also checked on disk, because an error answer alone would not show that nothing was
 * created.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "plugins_fixture.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft::test {
namespace {

namespace fs = std::filesystem;

class PluginFs : public ::testing::Test {
protected:
    PluginFs() {
        // Set in the body and not by initialisers, since home() asks the app, which has been built
        // by then.
        config = home() / "config" / "com.quorvenda.zelvoft.windows";
        logs = home() / "data" / "com.quorvenda.zelvoft.windows" / "logs";
        write_text_file(config / "settings.json", "{\"a\":1}");
        write_text_file(config / "resources" / "config" / "config_instr_at.json", "[]");
        write_text_file(home() / "outside" / "secret.txt", "secret");
        fs::create_directories(logs / "old");
        // The link lies inside the granted folder but leads out of it, so a check of the path's
        // text alone would let it through.
        fs::create_symlink(home() / "outside", config / "link");
    }

    const fs::path& home() const { return app.home(); }
    Answer read(const fs::path& path) { return app.invoke("plugin:fs|read_text_file", Json{{"path", path.string()}}); }
    Answer write(const fs::path& path) {
        return app.invoke("plugin:fs|write_text_file", Json{{"path", path.string()}, {"data", "written"}});
    }

    PluginsFixture app;
    fs::path config;
    fs::path logs;
};

TEST_F(PluginFs, ReadsInsideTheConfigurationFolderAndNothingThatLeavesIt) {
    EXPECT_EQ(read(config / "settings.json").value, "{\"a\":1}");
    EXPECT_EQ(read(config / "resources" / "config" / "config_instr_at.json").value, "[]");

    struct Case {
        fs::path path;
        const char* why;
    };
    // The second path begins with the configuration folder, but its two ".." climb from there to
    // the home, which leaves outside/secret.txt. The last one is refused for a different reason,
    // hence the different text expected below.
    const Case escapes[] = {
        {home() / "outside" / "secret.txt", "outside every scope"},
        {config / ".." / ".." / "outside" / "secret.txt", "climbs out with .."},
        {config / "link" / "secret.txt", "leaves through a link"},
        {fs::path("settings.json"), "relative without a base folder"},
    };
    for (const auto& escape : escapes) {
        const auto answer = read(escape.path);
        EXPECT_FALSE(answer.resolved) << escape.why;
        EXPECT_NE(answer.value.get<std::string>().find(escape.path.is_absolute() ? "forbidden path" : "absolute"),
                  std::string::npos)
            << answer.value;
    }
}

TEST_F(PluginFs, WritesFollowTheFolderPatterns) {
    // The folder "deep" does not exist, so the path works only if "deep/.." is folded away before
    // the file is opened; the file then lands directly in the configuration folder.
    EXPECT_TRUE(write(config / "deep" / ".." / "new.json").resolved);
    EXPECT_EQ(read_text_file(config / "new.json"), "written");
    // Directly inside the log folder is allowed, below it is not.
    EXPECT_TRUE(write(logs / "note.txt").resolved);
    // The constructor made "old", so a missing folder cannot be the reason for this refusal.
    EXPECT_FALSE(write(logs / "old" / "note.txt").resolved);
    EXPECT_FALSE(write(home() / "outside" / "x.txt").resolved);
    EXPECT_FALSE(fs::exists(home() / "outside" / "x.txt"));
}

TEST_F(PluginFs, AWriteThroughALinkToAMissingFileOutsideCreatesNothingThere) {
    // The link's target does not exist, so a plain existence check, which follows links, would
    // take the link for a new file. Opening it to write would then create the target outside.
    fs::create_symlink(home() / "outside" / "created.txt", config / "dangling");
    const auto answer = write(config / "dangling");
    EXPECT_FALSE(answer.resolved);
    EXPECT_FALSE(fs::exists(home() / "outside" / "created.txt"));
    // The command for bytes gets the same check, since a guard in the text command alone would
    // leave this way open.
    EXPECT_FALSE(app.invoke("plugin:fs|write_file", Json{{"path", (config / "dangling").string()}, {"data", {65}}})
                     .resolved);
    EXPECT_FALSE(fs::exists(home() / "outside" / "created.txt"));
}

TEST_F(PluginFs, RefusesAPathWithANulByteAndFilesThatAreNotRegular) {
    // The length 5 is needed: without it the string would end at the NUL and add nothing. System
    // calls stop at that byte too and would see settings.json, a granted file, which must keep its
    // content.
    const auto cut = app.invoke("plugin:fs|write_text_file",
                                Json{{"path", (config / "settings.json").string() + std::string("\0.bak", 5)},
                                     {"data", "x"}});
    EXPECT_FALSE(cut.resolved);
    EXPECT_EQ(cut.value, "invalid args `path` for command `write_text_file`: the path holds a NUL byte");
    EXPECT_EQ(read_text_file(config / "settings.json"), "{\"a\":1}");

    // A named pipe without a writer would hold the call for good.
    ASSERT_EQ(mkfifo((config / "pipe").c_str(), 0600), 0);
    // Reading is allowed in this folder, so the refusal comes from the kind of file and not from
    // its path.
    const auto pipe = read(config / "pipe");
    EXPECT_FALSE(pipe.resolved);
    EXPECT_NE(pipe.value.get<std::string>().find("not a regular file"), std::string::npos) << pipe.value;
}

TEST_F(PluginFs, AFilePickedInADialogIsAllowedByItsExactPath) {
    const auto picked = home() / "outside" / "serial.log";
    // Refused before the dialog and allowed after it: the choice made there is what opens the
    // path.
    EXPECT_FALSE(write(picked).resolved);
    app.host->scripted_dialogs()->preset("save", picked.string());
    EXPECT_EQ(app.invoke("plugin:dialog|save", Json{{"options", {{"defaultPath", "serial.log"}}}}).value,
              picked.string());
    EXPECT_TRUE(write(picked).resolved);
    EXPECT_EQ(read_text_file(picked), "written");
    // A neighbour in the same folder stays closed, so the grant covers the picked file and not its
    // folder.
    EXPECT_FALSE(read(home() / "outside" / "secret.txt").resolved);
}

TEST_F(PluginFs, ListsFoldersAndWritesBytes) {
    const auto bytes =
        app.invoke("plugin:fs|write_file", Json{{"path", (config / "b.bin").string()}, {"data", {0, 255, 65}}});
    EXPECT_TRUE(bytes.resolved) << bytes.value;
    // The literal is split because \xff would otherwise take the A as a further hex digit. The
    // length 3 keeps the leading NUL from ending the string at once.
    EXPECT_EQ(read_text_file(config / "b.bin"), std::string("\0\xff"
                                                            "A",
                                                            3));
    // 255 was accepted above as the largest byte; 256 does not fit and must be refused, not cut
    // down to 0.
    EXPECT_FALSE(
        app.invoke("plugin:fs|write_file", Json{{"path", (config / "c.bin").string()}, {"data", {256}}}).resolved);

    // A relative path is accepted when a base folder comes with it; 13 leads to the configuration
    // folder here.
    const auto listing =
        app.invoke("plugin:fs|read_dir", Json{{"path", "resources/config"}, {"options", {{"baseDir", 13}}}});
    ASSERT_TRUE(listing.resolved) << listing.value;
    ASSERT_EQ(listing.value.size(), 1u);
    EXPECT_EQ(listing.value[0]["name"], "config_instr_at.json");
    EXPECT_EQ(listing.value[0]["isFile"], true);
}

}  // namespace
}  // namespace zelvoft::test
