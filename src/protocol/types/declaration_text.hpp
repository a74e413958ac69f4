#pragma once
// The text builders behind every exported declaration. The front end's classes, interfaces and
// enums are checked against these texts, so each shape is written in exactly one place: type
// and default texts of fields, the field and constructor lines of a class, and the five kinds
// of declaration (class, interface, enum with or without its label table, constant, alias).
#include <string>
#include <string_view>
#include <vector>

namespace zelvoft::declared {

std::string number_type_text();
std::string number_default_text();
std::string boolean_type_text();
std::string boolean_default_text();
std::string string_type_text();
std::string string_default_text();
// "Array<" + element + ">".
std::string array_type_text(std::string_view element_type);
// type + " | null".
std::string optional_type_text(std::string_view type);
// A text literal in double quotes; backslashes and quotes inside are escaped.
std::string quoted_text(std::string_view text);

// "name: type;", the declaration text of one field.
std::string field_declaration_text(std::string_view name, std::string_view type);
// "name: default", the name-default text of one field.
std::string name_default_text(std::string_view name, std::string_view default_text);

// One line per field: the declaration without its trailing ";", " = ", the default (the
// name-default text after its first ":", trimmed; "null" when it has no ":"), then ";".
std::vector<std::string> field_lines_with_defaults(const std::vector<std::string>& declarations,
                                                   const std::vector<std::string>& name_defaults);
// One line per field: "if (init.N !== undefined) this.N = init.N;", N the trimmed text before
// the first ":" of its name-default text.
std::vector<std::string> constructor_assignment_lines(const std::vector<std::string>& name_defaults);

std::string class_text(std::string_view name, const std::vector<std::string>& declarations,
                       const std::vector<std::string>& name_defaults);
std::string interface_text(std::string_view name, const std::vector<std::string>& declarations);

struct EnumMemberText {
    std::string_view name;
    long long number;
};
std::string enum_text(std::string_view name, const std::vector<EnumMemberText>& members);

// One key of a label table row; a text value is written in double quotes.
struct MetaValueText {
    std::string_view key;
    std::string_view text;
};
struct MetaRowText {
    std::string_view member;
    long long number;
    std::vector<MetaValueText> values;
};
// The enum, an empty line, "export const NameMeta = {", one row per member ending in
// "code: N },", and "} as const;".
std::string enum_with_table_text(std::string_view name, const std::vector<EnumMemberText>& members,
                                 const std::vector<MetaRowText>& rows);

std::string constant_text(std::string_view name, std::string_view type, std::string_view value);
std::string type_alias_text(std::string_view name, std::string_view type);
// The members in double quotes, joined by " | ".
std::string union_type_text(const std::vector<std::string_view>& members);

}  // namespace zelvoft::declared
