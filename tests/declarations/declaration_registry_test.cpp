// The registry of shared declarations: every declared type once, in the reverse of the fixed
// registration order, and the mix of kinds the front end expects.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/types/declaration_files.hpp"
#include "protocol/types/declaration_registry.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft::declared {
namespace {

// The order in which the declarations register; the list holds them the other way round.
const std::vector<std::string_view> kRegistrationOrder = {
    "Command",
    "CommandData",
    "DeviceState",
    "ErrorInfo",
    "PendingCommand",
    "ProtocolParam",
    "BaseInfo",
    "Version",
    "DebugParam",
    "Lorawan",
    "Channel",
    "Rx2",
    "Window",
    "Multiast",
    "MulticastTxSchedule",
    "UartConfig",
    "UartCfg",
    "Script",
    "ScriptPort",
    "Sensor",
    "SensorData",
    "Bluetooth",
    "DtuHeartbeat",
    "TimeoutConfig",
    "Extend",
    "EventConfig",
    "LinkTest",
    "LorawanLinkTest",
    "ScriptLinkTest",
    "ScriptLinkTestItem",
    "DeviceType",
    "LorawanRegion",
    "RtuNodeType",
    "RtuInputEvent",
    "RtuAnalogEvent",
    "RtuOutputEvent",
    "RtuEventConfig",
    "RtuInputConfig",
    "RtuLinkageRule",
    "RtuRelayAction",
    "RtuRelayConfig",
    "RtuAnalogConfig",
    "ScriptEventTrigger",
    "RtuAnalogChangeFlag",
    "RtuEventSourceIndex",
    "RtuRelayRestoreMode",
    "RtuAnalogMonitorMode",
    "RtuDiscreteChangeFlag",
    "RtuDiscreteMonitorMode",
    "RtuIrProgram",
    "RtuIrChain",
    "RtuIrTrigger",
    "RtuIrOp",
    "RtuIrBlob",
    "RtuIrVarDef",
    "RtuIrValueRef",
    "RtuIrTriggerSourceKind",
    "RtuIrOpKind",
    "RtuIrKeyKind",
    "RtuIrExecMode",
    "RtuIrLogLevel",
    "RtuIrSetVarOp",
    "RtuIrCompareOp",
    "RtuIrDelayMode",
    "RtuIrMatchMode",
    "RtuIrValueType",
    "RtuIrDataFormat",
    "RtuIrPayloadMode",
    "RtuIrRelayAction",
    "RtuIrTriggerEdge",
    "RtuIrTriggerKind",
    "RtuIrValueRefKind",
    "RtuIrScriptResultMode",
    "OtaV1PackageParseResult",
    "OtaParam",
    "OtaState",
    "OtaProgress",
    "OtaStatus",
    "DataSource",
    "TransportConfig",
    "TransportData",
    "ConnectionStatus",
    "SerialConfig",
    "BluetoothConnectConfig",
    "TextSegment",
    "AnsiColor",
    "AnsiState",
    "SerialAction",
    "SerialCfg",
    "SerialSend",
    "SerialPortState",
    "LISTEN_TRANSPORT_STATUS",
    "LISTEN_TRANSPORT_NAME",
};

// Follows the next pointers from the head, so the result starts with the entry registered last. It
// holds pointers to the registry's own entries, not copies.
std::vector<const DeclarationEntry*> listed_entries() {
    std::vector<const DeclarationEntry*> entries;
    for (const DeclarationNode* node = registered_declarations(); node != nullptr; node = node->next)
        entries.push_back(node->entry);
    return entries;
}

// Compares the whole list of names, so a missing, extra or misplaced declaration fails. A new
// declaration needs its name at the right place in kRegistrationOrder and a higher count here.
TEST(DeclarationRegistry, HoldsEveryDeclarationOnceInReverseRegistrationOrder) {
    const auto entries = listed_entries();
    ASSERT_EQ(entries.size(), 93u);
    std::vector<std::string_view> names;
    for (const auto* entry : entries) names.push_back(entry->name);
    // Reverse iterators turn the order round: LISTEN_TRANSPORT_NAME is expected first and Command
    // last.
    const std::vector<std::string_view> expected(kRegistrationOrder.rbegin(), kRegistrationOrder.rend());
    EXPECT_EQ(names, expected);
    // Also catches a name entered twice in both the registry and kRegistrationOrder, which the
    // comparison above would accept.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
}

// Sorts the texts by their opening words. The expected counts 48, 7, 35, 2 and 1 add up to the 93
// entries of the list.
TEST(DeclarationRegistry, WritesFortyEightClassesSevenInterfacesThirtyFiveEnumsTwoConstantsAndOneAlias) {
    std::map<std::string, int> kinds;
    std::set<std::string> tabled;
    for (const auto* entry : listed_entries()) {
        const std::string text = entry->export_text();
        // Cuts the text at the first space after "export ". For "export class CommandData {" the
        // search starts at 7 and finds the space at 12, which leaves "export class".
        const auto kind = text.substr(0, text.find(' ', std::string_view("export ").size()));
        ++kinds[kind];
        // Enums with a table carry a second statement such as "export const ScriptPortMeta = {".
        // They still count as enums above, because only the start of the text decides the kind.
        if (text.find("Meta = {") != std::string::npos) tabled.insert(std::string(entry->name));
        EXPECT_NE(text.find(std::string(entry->name)), std::string::npos) << entry->name;
        // The file writer adds the final line break itself, so a text that already ended in one
        // would give a file with two.
        EXPECT_FALSE(text.ends_with('\n')) << entry->name;
    }
    // Comparing whole maps also fails on a kind that is not listed here, not just on a wrong
    // count.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"export class", 48},
                                                 {"export interface", 7},
                                                 {"export enum", 35},
                                                 {"export const", 2},
                                                 {"export type", 1}}));
    EXPECT_EQ(tabled, (std::set<std::string>{"ScriptPort", "Command", "DeviceType", "LorawanRegion", "AnsiColor",
                                             "SerialAction", "DataSource"}));
}

// Stricter than the substring search in the test before: there, an entry named Sensor would pass
// with a text that declares SensorData.
TEST(DeclarationRegistry, NamesTheTypeEachTextDeclares) {
    for (const auto* entry : listed_entries()) {
        const std::string text = entry->export_text();
        // Steps over "export " and the kind word, so for "export class CommandData {" the name
        // starts at 13.
        const auto name_start = text.find(' ', std::string_view("export ").size()) + 1;
        // A class name ends at a space, but a constant's name ends at the colon of its type, as in
        // "LISTEN_TRANSPORT_STATUS: string".
        const auto name_end = text.find_first_of(" :", name_start);
        EXPECT_EQ(text.substr(name_start, name_end - name_start), entry->name);
    }
}

TEST(DeclarationList, ListsNodesInReversePushOrder) {
    // The null text functions are harmless here because the test reads nothing but the names.
    const DeclarationEntry first{"First", nullptr}, second{"Second", nullptr}, third{"Third", nullptr};
    // The nodes live in this array and the list links them through their next fields, so the array
    // has to last as long as the list is walked.
    DeclarationNode nodes[] = {{&first}, {&second}, {&third}};
    DeclarationList list;
    for (auto& node : nodes) list.push(node);
    std::vector<std::string_view> names;
    for (const DeclarationNode* node = list.head(); node != nullptr; node = node->next)
        names.push_back(node->entry->name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"Third", "Second", "First"}));
}

// Eight threads push 2000 nodes each onto one list, and all 16000 must be found afterwards. A push
// that overwrote another thread's new head would drop nodes.
TEST(DeclarationList, LosesNoNodeWhenThreadsPushAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kNodesPerThread = 2000;
    // Sized once and never grown, so the node addresses stay valid while they are linked.
    std::vector<DeclarationNode> nodes(kThreads * kNodesPerThread);
    DeclarationList list;
    {
        // The inner block matters: leaving it destroys the jthreads, which joins them, so the walk
        // below starts after the last push.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Each thread has its own slice of the vector, so no node is pushed twice. Thread
                // 3, for example, pushes nodes 6000 to 7999.
                for (int i = 0; i < kNodesPerThread; ++i) list.push(nodes[t * kNodesPerThread + i]);
            });
        }
    }
    // Collects addresses in a set, so a node met more than once could not make up for a lost one.
    std::set<const DeclarationNode*> listed;
    for (const DeclarationNode* node = list.head(); node != nullptr; node = node->next) listed.insert(node);
    EXPECT_EQ(listed.size(), nodes.size());
}

// The target folder does not exist beforehand, so the writer has to create it. Its result is the
// number of files written, and each file must hold its entry's text plus one line break.
TEST(DeclarationFiles, WritesOneFilePerDeclarationNamedAfterIt) {
    const test::TempFolder folder;
    const auto written = write_declaration_files(folder.path() / "declarations");
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(written.value(), 93u);
    for (const auto* entry : listed_entries()) {
        EXPECT_EQ(test::read_text_file(folder.path() / "declarations" / (std::string(entry->name) + ".ts")),
                  entry->export_text() + "\n")
            << entry->name;
    }
}

TEST(DeclarationFiles, ReportsAFolderThatCannotBeMade) {
    const test::TempFolder folder;
    // A regular file stands where a parent folder is needed, so creating the folder below it must
    // fail. The failure comes back as an error text in the result.
    test::write_text_file(folder.path() / "taken", "a file, not a folder");
    const auto written = write_declaration_files(folder.path() / "taken" / "declarations");
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("Cannot create ")) << written.error();
}

}  // namespace
}  // namespace zelvoft::declared
