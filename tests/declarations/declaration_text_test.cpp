// The text forms of the exported declarations, kind by kind, and the builders they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/protocol/types/protocol_records.hpp"
#include "protocol/types/declaration_text.hpp"
#include "protocol/types/ota_types.hpp"
#include "protocol/types/param_interfaces.hpp"
#include "protocol/types/rtu_event_config.hpp"
#include "protocol/types/rtu_ir_program.hpp"
#include "protocol/types/transport_records.hpp"

namespace zelvoft::declared {
namespace {

// Each case pairs a declared field with its "name: default" entry. The builder takes the trailing
// semicolons off the declaration, then appends " = ", the default and one semicolon. Thus "spaced:
// number;" with "spaced:   7 \t" becomes "spaced: number = 7;".
TEST(FieldLinesWithDefaults, TakeTheDefaultAfterTheFirstColonTrimmedOrNullWithoutOne) {
    struct Case {
        std::string declaration;
        std::string name_default;
        std::string line;
    };
    // The url and mark cases show that later colons belong to the default: "mark: ::" yields "::".
    // An entry without a colon yields null, and in the last case both semicolons give way to one.
    const std::vector<Case> cases = {
        {"instr: Command;", "instr: Command.AnyOrder", "instr: Command = Command.AnyOrder;"},
        {"url: string;", "url: \"http://host:80\"", "url: string = \"http://host:80\";"},
        {"mark: string;", "mark: ::", "mark: string = ::;"},
        {"orphan: number;", "orphan", "orphan: number = null;"},
        {"spaced: number;", "spaced:   7 \t", "spaced: number = 7;"},
        {"twice: number;;", "twice: 0", "twice: number = 0;"},
    };
    // Each case passes lists of one element, so a failure points to a single pair, named by the
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(field_lines_with_defaults({c.declaration}, {c.name_default}), std::vector<std::string>{c.line})
            << c.name_default;
}

// Reads the same "name: default" entries as the field lines but uses the part before the colon. "
// url : \"a:b\"" gives url, and an entry without a colon is taken whole as the name.
TEST(ConstructorAssignmentLines, NameTheFieldBeforeTheFirstColonTrimmed) {
    EXPECT_EQ(constructor_assignment_lines({"instr: Command.AnyOrder", " url : \"a:b\"", "orphan"}),
              (std::vector<std::string>{"if (init.instr !== undefined) this.instr = init.instr;",
                                        "if (init.url !== undefined) this.url = init.url;",
                                        "if (init.orphan !== undefined) this.orphan = init.orphan;"}));
}

// The helpers work on plain text, so a ready-made type name such as SerialSend can be wrapped as
// well as the result of another helper. The default for a string is the two quote characters, not
// an empty text.
TEST(TypeTexts, WrapListsAndOptionalsAroundTheirElementType) {
    EXPECT_EQ(array_type_text(number_type_text()), "Array<number>");
    EXPECT_EQ(array_type_text("SerialSend"), "Array<SerialSend>");
    EXPECT_EQ(optional_type_text(string_type_text()), "string | null");
    EXPECT_EQ(string_default_text(), "\"\"");
}

// Compares the complete text, which fixes the field order, the indentation and the absence of a
// final line break. The generated constructor tests against undefined, so a null, false or 0
// passed in init still replaces the default.
TEST(ClassDeclaration, WritesFieldsWithDefaultsAndThePartialConstructor) {
    EXPECT_EQ(class_declaration<CommandData>(),
              "export class CommandData {\n"
              "  instr: Command = Command.AnyOrder;\n"
              "  is_set: boolean = false;\n"
              "  data: Array<number> = [];\n"
              "  description: string | null = null;\n"
              "\n"
              "  constructor(init?: Partial<CommandData>) {\n"
              "    if (!init) return;\n"
              "    if (init.instr !== undefined) this.instr = init.instr;\n"
              "    if (init.is_set !== undefined) this.is_set = init.is_set;\n"
              "    if (init.data !== undefined) this.data = init.data;\n"
              "    if (init.description !== undefined) this.description = init.description;\n"
              "  }\n"
              "}");
}

// A nested record defaults to a new instance, a list of records to an empty array, and an enum
// field to a member written with its enum's name, as TypeScript requires.
TEST(ClassDeclaration, GivesNestedRecordsAFreshInstanceAndEnumFieldsTheirMember) {
    const auto chain = class_declaration<RtuIrChain>();
    EXPECT_NE(chain.find("  trigger: RtuIrTrigger = new RtuIrTrigger();\n"), std::string::npos);
    EXPECT_NE(chain.find("  ops: Array<RtuIrOp> = [];\n"), std::string::npos);
    const auto reference = class_declaration<RtuIrValueRef>();
    EXPECT_NE(reference.find("  kind: RtuIrValueRefKind = RtuIrValueRefKind.trigger_value;\n"), std::string::npos);
    EXPECT_NE(reference.find("  value_type: RtuIrValueType = RtuIrValueType.number;\n"), std::string::npos);
    const auto state = class_declaration<OtaState>();
    EXPECT_NE(state.find("  param: OtaParam = new OtaParam();\n"), std::string::npos);
}

// The C++ struct starts with 8 data bits while its declaration says 0, so the declared defaults
// must not be taken from a default-constructed C++ object.
TEST(ClassDeclaration, KeepsTheDeclaredZerosWhereTheLinkLibraryStartsFromWorkingValues) {
    EXPECT_EQ(brevanta::transport::SerialConfig{}.data_bits, 8);
    const auto text = class_declaration<brevanta::transport::SerialConfig>();
    EXPECT_NE(text.find("  data_bits: number = 0;\n  stop_bits: number = 0;\n"), std::string::npos);
    const auto config = class_declaration<brevanta::transport::TransportConfig>();
    // An optional record defaults to null rather than to a new instance, unlike the nested records
    // above.
    EXPECT_NE(config.find("  serial: SerialConfig | null = null;\n"), std::string::npos);
    EXPECT_NE(config.find("  source: DataSource = DataSource.Serial;\n"), std::string::npos);
}

// The same kinds of field lines as in a class, but each ends after its type. An interface has no
// runtime form, so it can carry neither defaults nor a constructor.
TEST(InterfaceDeclaration, ListsTheFieldsWithoutDefaultsOrConstructor) {
    EXPECT_EQ(interface_declaration<RtuInputConfig>(),
              "export interface RtuInputConfig {\n"
              "  enabled: boolean;\n"
              "  monitor_mode: RtuDiscreteMonitorMode;\n"
              "  change_flags: number;\n"
              "}");
    EXPECT_NE(interface_declaration<PendingCommand>().find("  sent_command: Array<Command>;\n"), std::string::npos);
}

// The comma after the last member is part of the fixed text, as is the missing line break after
// the closing brace.
TEST(EnumDeclaration, EndsEveryMemberLineWithACommaTheLastIncluded) {
    EXPECT_EQ(enum_declaration<RtuIrTriggerSourceKind>(),
              "export enum RtuIrTriggerSourceKind {\n"
              "  ai = 1,\n"
              "  av = 2,\n"
              "  di = 3,\n"
              "  relay_state = 4,\n"
              "}");
}

TEST(EnumDeclaration, KeepsTheDeclaredMemberOrderAndNames) {
    // DeltaAlarm with 4 comes before RangeAlarm with 3, so the members follow their declaration
    // and are not sorted by value.
    EXPECT_NE(enum_declaration<RtuAnalogChangeFlag>().find("  DeltaAlarm = 4,\n  RangeAlarm = 3,\n  All = 7,\n}"),
              std::string::npos);
    // short, long and template are reserved words in C++ and cannot be enumerators there, so the
    // exported name is kept apart from the C++ spelling.
    EXPECT_NE(enum_declaration<RtuIrKeyKind>().find("  short = 1,\n  long = 2,\n}"), std::string::npos);
    EXPECT_NE(enum_declaration<RtuIrPayloadMode>().find("  template = 2,\n}"), std::string::npos);
    const auto nodes = enum_declaration<RtuNodeType>();
    // Must bind by reference: the member's address minus the start of the table gives its index,
    // and a copy would have an unrelated address. Each value must equal that index.
    for (const auto& member : EnumDeclaration<RtuNodeType>::members)
        EXPECT_EQ(static_cast<int>(member.value), &member - EnumDeclaration<RtuNodeType>::members.data());
    // With values equal to positions, a last member of 37 means that the table holds 38 members.
    EXPECT_NE(nodes.find("  if_condition = 37,\n}"), std::string::npos);
}

// The text is the plain enum, a blank line and then the table, whose rows are keyed by the enum's
// members. Strings are quoted and codes are bare numbers.
TEST(EnumWithTable, FollowsTheEnumWithItsMetaTableClosedAsConst) {
    EXPECT_EQ(enum_with_table_declaration<ScriptPort>(),
              "export enum ScriptPort {\n"
              "  RS485 = 0,\n"
              "  RS232 = 1,\n"
              "  LORA = 2,\n"
              "}\n"
              "\n"
              "export const ScriptPortMeta = {\n"
              "  [ScriptPort.RS485]: { label: \"RS485\", code: 0 },\n"
              "  [ScriptPort.RS232]: { label: \"RS232\", code: 1 },\n"
              "  [ScriptPort.LORA]: { label: \"LORA\", code: 2 },\n"
              "} as const;");
}

// Rows of one table may differ in their keys: AnyOrder has length where Bluetooth has len. Each
// row keeps its own keys in their own order.
TEST(EnumWithTable, WritesEachRowsKeysInTheirDeclaredOrder) {
    const auto commands = enum_with_table_declaration<Command>();
    EXPECT_NE(
        commands.find("  [Command.AnyOrder]: { length: \"245\", name: \"任意指令\", label: \"any_order\", code: 0 },"),
        std::string::npos);
    EXPECT_NE(commands.find("  [Command.Bluetooth]: { len: \"20\", name: \"蓝牙\", label: \"bluetooth\", code: 74 },"),
              std::string::npos);
    // Includes the closing line in the search, which proves that the row for 255 is the last one.
    EXPECT_NE(commands.find("  [Command.Batch]: { length: \"245\", name: \"批次\", label: \"batch\", code: 255 },\n"
                            "} as const;"),
              std::string::npos);
    // The label is separate from the member name: WiFi is labelled wi_fi.
    EXPECT_NE(enum_with_table_declaration<brevanta::transport::DataSource>().find(
                  "  [DataSource.WiFi]: { label: \"wi_fi\", code: 2 },"),
              std::string::npos);
}

// The value of LISTEN_TRANSPORT_NAME is "transport_data", so it cannot be derived from the
// constant's name as the status one could. The alias lists its members as quoted strings without
// numbers.
TEST(ConstantAndAlias, WriteOneLineEach) {
    EXPECT_EQ(listen_transport_status_declaration(),
              "export const LISTEN_TRANSPORT_STATUS: string = \"transport_status\";");
    EXPECT_EQ(listen_transport_name_declaration(), "export const LISTEN_TRANSPORT_NAME: string = \"transport_data\";");
    EXPECT_EQ(string_union_declaration<OtaStatus>(),
              "export type OtaStatus = \"Idle\" | \"Preparing\" | \"Sending\" | \"WaitingFlash\" | \"Success\" | "
              "\"LatestVersion\" | \"Failed\";");
}

}  // namespace
}  // namespace zelvoft::declared
