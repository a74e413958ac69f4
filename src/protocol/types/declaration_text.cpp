/*
 * Builds declaration text from strings alone, without knowing the C++ types behind them. Small
 * builders give the type and default of one field, the line builders combine these, and the class,
 * interface and enum builders wrap the joined lines in a declaration. A class arrives as two
 * parallel lists, declarations and name-defaults, matched by index, so both must keep the same
 * field order. The results carry no final newline.
 */
#include "protocol/types/declaration_text.hpp"

#include <fmt/format.h>

namespace zelvoft::declared {
namespace {

// The result is a view into the argument, so it is valid only while that text lives. Blank-only
// text gives an empty view; in " 0 " the first and last positions are both 1, so one character is
// kept.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

}  // namespace

std::string number_type_text() { return "number"; }
std::string number_default_text() { return "0"; }
std::string boolean_type_text() { return "boolean"; }
std::string boolean_default_text() { return "false"; }
std::string string_type_text() { return "string"; }
std::string string_default_text() { return "\"\""; }
std::string array_type_text(std::string_view element_type) { return fmt::format("Array<{}>", element_type); }
std::string optional_type_text(std::string_view type) { return fmt::format("{} | null", type); }

std::string quoted_text(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        // The backslash goes in before the character it escapes. Bytes of multi-byte UTF-8
        // characters never equal either one, so such text passes unchanged.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string field_declaration_text(std::string_view name, std::string_view type) {
    return fmt::format("{}: {};", name, type);
}

std::string name_default_text(std::string_view name, std::string_view default_text) {
    return fmt::format("{}: {}", name, default_text);
}

std::vector<std::string> field_lines_with_defaults(const std::vector<std::string>& declarations,
                                                   const std::vector<std::string>& name_defaults) {
    std::vector<std::string> lines;
    // Stops at the end of the shorter list, so an entry without a partner gives no line.
    for (std::size_t i = 0; i < declarations.size() && i < name_defaults.size(); ++i) {
        std::string_view declaration = declarations[i];
        while (declaration.ends_with(';')) declaration.remove_suffix(1);
        const std::string_view name_default = name_defaults[i];
        // Only the first colon separates name from default, so a default that itself holds a colon
        // stays whole. "progress: number;" with "progress: 0" gives "progress: number = 0;".
        const auto colon = name_default.find(':');
        const std::string_view value =
            colon == std::string_view::npos ? "null" : trimmed(name_default.substr(colon + 1));
        lines.push_back(fmt::format("{} = {};", declaration, value));
    }
    return lines;
}

std::vector<std::string> constructor_assignment_lines(const std::vector<std::string>& name_defaults) {
    std::vector<std::string> lines;
    for (const std::string_view name_default : name_defaults) {
        const std::string_view name = trimmed(name_default.substr(0, name_default.find(':')));
        // Testing against undefined rather than for truth lets 0, false, empty text and null
        // replace the default; a field left out of init keeps it.
        lines.push_back(fmt::format("if (init.{0} !== undefined) this.{0} = init.{0};", name));
    }
    return lines;
}

std::string class_text(std::string_view name, const std::vector<std::string>& declarations,
                       const std::vector<std::string>& name_defaults) {
    // Doubled braces are fmt's escape for a literal brace. The template indents only the first
    // line of each block, so the separators repeat that indentation: two blanks for fields, four
    // for assignments.
    return fmt::format(
        "export class {0} {{\n"
        "  {1}\n"
        "\n"
        "  constructor(init?: Partial<{0}>) {{\n"
        "    if (!init) return;\n"
        "    {2}\n"
        "  }}\n"
        "}}",
        name, joined(field_lines_with_defaults(declarations, name_defaults), "\n  "),
        joined(constructor_assignment_lines(name_defaults), "\n    "));
}

std::string interface_text(std::string_view name, const std::vector<std::string>& declarations) {
    return fmt::format("export interface {} {{\n  {}\n}}", name, joined(declarations, "\n  "));
}

std::string enum_text(std::string_view name, const std::vector<EnumMemberText>& members) {
    std::vector<std::string> lines;
    for (const auto& member : members) lines.push_back(fmt::format("{} = {},", member.name, member.number));
    return fmt::format("export enum {} {{\n  {}\n}}", name, joined(lines, "\n  "));
}

std::string enum_with_table_text(std::string_view name, const std::vector<EnumMemberText>& members,
                                 const std::vector<MetaRowText>& rows) {
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string values;
        // Each pair brings its own trailing comma, so the code key can follow directly even when a
        // row has no values. The Soil row ends in label: "soil", code: 2 }.
        for (const auto& value : row.values) values += fmt::format("{}: {}, ", value.key, quoted_text(value.text));
        lines.push_back(fmt::format("  [{}.{}]: {{ {}code: {} }},", name, row.member, values, row.number));
    }
    return fmt::format("{}\n\nexport const {}Meta = {{\n{}\n}} as const;", enum_text(name, members), name,
                       joined(lines, "\n"));
}

std::string constant_text(std::string_view name, std::string_view type, std::string_view value) {
    return fmt::format("export const {}: {} = {};", name, type, value);
}

std::string type_alias_text(std::string_view name, std::string_view type) {
    return fmt::format("export type {} = {};", name, type);
}

std::string union_type_text(const std::vector<std::string_view>& members) {
    std::vector<std::string> quoted;
    for (const auto member : members) quoted.push_back(quoted_text(member));
    return joined(quoted, " | ");
}

}  // namespace zelvoft::declared
