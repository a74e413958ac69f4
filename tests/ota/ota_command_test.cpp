/*
 * Calls the parse_ota_v1_file command through the application fixture and checks both the records
 * it answers and the exact text of its rejections. Files under the configuration folder can be
 * read at once, while a file in the separate temporary folder is refused until its path is added
 * to the picked paths bound to the application. The last test shows that arguments are decoded
 * before the path is judged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ota/ota_package_builder.hpp"
#include "shell/plugins/path_scope.hpp"
#include "support/app_fixture.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft {
namespace {

using test::Bytes;
namespace files = test::ota_files;

// The parent folders are created first because an output stream does not make them, and opening
// the file would fail without them.
void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class ParseOtaCommand : public ::testing::Test {
protected:
    test::AppFixture fixture;
    plugins::PickedPaths picked;
    test::TempFolder elsewhere;

    // Binding happens before any test body runs. A path added to picked later in a test still
    // counts, as the pick test relies on.
    ParseOtaCommand() { fixture.app().bind_picked_paths(picked); }

    // The folder comes from the application's own answer, so the path lies where the command may
    // read without a pick.
    std::filesystem::path config_file(const std::string& name) {
        return std::filesystem::path(fixture.invoke("get_config_dir").value.get<std::string>()) / "firmware" / name;
    }
};

TEST_F(ParseOtaCommand, AnswersTheRecordOfAFileInTheApplicationsFolders) {
    const Bytes image = files::bootloader_file(64);
    const auto path = config_file("boot.bl.ota");
    write_file(path, files::package(files::Packing::lzma_alone, image));
    const auto answer = fixture.invoke("parse_ota_v1_file", Json{{"path", path.string()}, {"protocolCfgVersion", 3}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value["input_kind"], "legacy_package");
    EXPECT_EQ(answer.value["valid"], true);
    // The size leaves out the last four bytes of the file, while decoded_bytes below is compared
    // with all of them.
    EXPECT_EQ(answer.value["image_size"], 64);
    EXPECT_EQ(answer.value["decoded_bytes"].get<Bytes>(), image);
}

TEST_F(ParseOtaCommand, ReadsAFileElsewhereOnlyOnceTheUserPickedIt) {
    const auto path = elsewhere.path() / "app.ota";
    write_file(path, files::application_file(9000, 9004));
    // This call comes before the pick and the next one after it, with the same file on disk, so
    // the pick alone makes the difference.
    const auto refused = fixture.invoke("parse_ota_v1_file", Json{{"path", path.string()}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.value, "Failed to read OTA file: not a file chosen in the dialog: " + path.string());

    picked.add(path);
    // An explicit null for the optional version is accepted just like leaving the key out, as the
    // first call did.
    const auto answer = fixture.invoke("parse_ota_v1_file", Json{{"path", path.string()}, {"protocolCfgVersion", nullptr}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    EXPECT_EQ(answer.value["input_kind"], "raw_image");
    EXPECT_EQ(answer.value["transfer_size"], 9004);

    // A way around the pick through ".." is the same refused path.
    const auto sideways = elsewhere.path() / "sub" / ".." / "other.ota";
    write_file(elsewhere.path() / "other.ota", files::application_file(9000, 9004));
    EXPECT_FALSE(fixture.invoke("parse_ota_v1_file", Json{{"path", sideways.string()}}).resolved);
}

TEST_F(ParseOtaCommand, AnUnreadableFileRejectsWithTheSystemsReason) {
    // The missing file is placed in a permitted folder, so the rejection comes from opening it and
    // not from the check on picked paths. Error 2 is ENOENT.
    const auto answer = fixture.invoke("parse_ota_v1_file", Json{{"path", config_file("gone.ota").string()}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.value, "Failed to read OTA file: No such file or directory (os error 2)");
}

TEST_F(ParseOtaCommand, ArgumentsAreReadBeforeTheBodyRuns) {
    // One missing key, one wrong type and one value out of range. In the last case /x was never
    // picked, yet the rejection names the version argument, which shows that decoding comes first.
    const std::pair<Json, std::string> cases[] = {
        {Json::object(),
         "invalid args `path` for command `parse_ota_v1_file`: command parse_ota_v1_file missing required key path"},
        {Json{{"path", 5}}, "invalid args `path` for command `parse_ota_v1_file`: invalid type: integer `5`, expected a string"},
        {Json{{"path", "/x"}, {"protocolCfgVersion", -1}},
         "invalid args `protocolCfgVersion` for command `parse_ota_v1_file`: invalid value: integer `-1`, expected u32"},
    };
    for (const auto& [arguments, rejection] : cases) {
        const auto answer = fixture.invoke("parse_ota_v1_file", arguments);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, rejection);
    }
}

}  // namespace
}  // namespace zelvoft
