#pragma once
// How a shared type is declared once in C++ and written out for the front end. A record is a
// struct whose default member initialisers are its declared defaults, plus a
// RecordDeclaration naming it and listing its fields in order; an enum is an enum class plus an
// EnumDeclaration with its members (and, for the enums that have one, its label table). The
// type and default texts of a field follow from the C++ member itself, so the exported text
// cannot drift from the struct it describes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "protocol/types/declaration_text.hpp"

namespace zelvoft::declared {

// Specialised next to each declared struct: `name` and `fields` (a tuple of field(...)).
template <typename Record>
struct RecordDeclaration;

// Specialised next to each declared enum: `name` and `members` (an array of EnumMember).
template <typename Enum>
struct EnumDeclaration;

template <typename Record, typename Member>
struct Field {
    using member_type = Member;
    std::string_view name;
    Member Record::*member;
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member) {
    return {name, member};
}

// One member of an enum; `meta` holds its label-table values in key order (unused keys empty).
template <typename Enum>
struct EnumMember {
    std::string_view name;
    Enum value;
    std::array<MetaValueText, 4> meta{};
};

template <typename Enum>
constexpr EnumMember<Enum> labelled(std::string_view name, Enum value, std::string_view label) {
    return {name, value, std::array<MetaValueText, 4>{MetaValueText{"label", label}}};
}

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <typename Enum>
std::string_view enum_member_name(Enum value) {
    for (const auto& member : EnumDeclaration<Enum>::members)
        if (member.value == value) return member.name;
    return {};
}

template <typename T>
std::string type_text() {
    if constexpr (std::is_same_v<T, bool>)
        return boolean_type_text();
    else if constexpr (std::is_arithmetic_v<T>)
        return number_type_text();
    else if constexpr (std::is_same_v<T, std::string>)
        return string_type_text();
    else if constexpr (detail::IsVector<T>::value)
        return array_type_text(type_text<typename T::value_type>());
    else if constexpr (detail::IsOptional<T>::value)
        return optional_type_text(type_text<typename T::value_type>());
    else if constexpr (std::is_enum_v<T>)
        return std::string(EnumDeclaration<T>::name);
    else
        return std::string(RecordDeclaration<T>::name);
}

// Declared defaults are zeros, false, empty texts and lists, null, an enum member or a fresh
// nested record; lists with content have no default text of their own.
template <typename T>
std::string default_text(const T& value) {
    if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : boolean_default_text();
    else if constexpr (std::is_arithmetic_v<T>)
        return value == 0 ? number_default_text() : std::to_string(value);
    else if constexpr (std::is_same_v<T, std::string>)
        return value.empty() ? string_default_text() : quoted_text(value);
    else if constexpr (detail::IsVector<T>::value)
        return "[]";
    else if constexpr (detail::IsOptional<T>::value)
        return value ? default_text(*value) : "null";
    else if constexpr (std::is_enum_v<T>)
        return std::string(EnumDeclaration<T>::name) + "." + std::string(enum_member_name(value));
    else
        return "new " + std::string(RecordDeclaration<T>::name) + "()";
}

template <typename Record>
std::vector<std::string> field_declarations() {
    std::vector<std::string> declarations;
    std::apply(
        [&](const auto&... fields) {
            (declarations.push_back(field_declaration_text(
                 fields.name, type_text<typename std::remove_cvref_t<decltype(fields)>::member_type>())),
             ...);
        },
        RecordDeclaration<Record>::fields);
    return declarations;
}

// The record's declared defaults: a value-initialised record, unless its declaration gives
// `defaults()` because the C++ record it describes starts from working values of its own.
template <typename Record>
Record declared_defaults() {
    if constexpr (requires { RecordDeclaration<Record>::defaults(); })
        return RecordDeclaration<Record>::defaults();
    else
        return Record{};
}

template <typename Record>
std::vector<std::string> field_name_defaults() {
    const Record defaults = declared_defaults<Record>();
    std::vector<std::string> name_defaults;
    std::apply(
        [&](const auto&... fields) {
            (name_defaults.push_back(name_default_text(fields.name, default_text(defaults.*(fields.member)))), ...);
        },
        RecordDeclaration<Record>::fields);
    return name_defaults;
}

template <typename Enum>
std::vector<EnumMemberText> enum_member_texts() {
    std::vector<EnumMemberText> texts;
    for (const auto& member : EnumDeclaration<Enum>::members)
        texts.push_back({member.name, static_cast<long long>(member.value)});
    return texts;
}

// The exporters, one per kind of declaration.

template <typename Record>
std::string class_declaration() {
    return class_text(RecordDeclaration<Record>::name, field_declarations<Record>(), field_name_defaults<Record>());
}

template <typename Record>
std::string interface_declaration() {
    return interface_text(RecordDeclaration<Record>::name, field_declarations<Record>());
}

template <typename Enum>
std::string enum_declaration() {
    return enum_text(EnumDeclaration<Enum>::name, enum_member_texts<Enum>());
}

template <typename Enum>
std::string enum_with_table_declaration() {
    std::vector<MetaRowText> rows;
    for (const auto& member : EnumDeclaration<Enum>::members) {
        MetaRowText row{member.name, static_cast<long long>(member.value), {}};
        for (const auto& value : member.meta)
            if (!value.key.empty()) row.values.push_back(value);
        rows.push_back(std::move(row));
    }
    return enum_with_table_text(EnumDeclaration<Enum>::name, enum_member_texts<Enum>(), rows);
}

// An enum whose members travel as their names: a type alias of the quoted names.
template <typename Enum>
std::string string_union_declaration() {
    std::vector<std::string_view> names;
    for (const auto& member : EnumDeclaration<Enum>::members) names.push_back(member.name);
    return type_alias_text(EnumDeclaration<Enum>::name, union_type_text(names));
}

}  // namespace zelvoft::declared
