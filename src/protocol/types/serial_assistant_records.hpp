/*
 * Defines the serial assistant's enums and records and pairs each with compile-time metadata about
 * itself. An EnumDeclaration lists the values with their names and label texts, and a
 * RecordDeclaration lists the fields as key texts with member pointers, so code that knows only
 * the type can reach its name and contents. The lists are written by hand: a value or field added
 * to a type also needs an entry in its list. SerialCfg owns its SerialSend commands by value,
 * while SerialPortState stands alone.
 */
#pragma once
// The serial assistant's declared vocabulary: the SGR codes it renders, the serial actions and
// port state, and the saved command groups. The running style of the link library's segmenter
// (AnsiState) is declared with the transport records.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// The SGR codes the serial assistant renders.
enum class AnsiColor : std::uint8_t {
    // The values are the SGR parameters themselves, so they must not be renumbered: the sequence
    // ESC[31m carries Red's own 31. The list is a subset; codes such as 3 or 39 have no
    // enumerator, so an unchecked cast can give a value without a name.
    Reset = 0,
    Black = 30,
    Red = 31,
    Green = 32,
    Yellow = 33,
    Blue = 34,
    Magenta = 35,
    Cyan = 36,
    White = 37,
    // Bright colours lie 60 above the plain ones and backgrounds 10 above their foregrounds: Red
    // 31, BrightRed 91, BgRed 41, BgBrightRed 101. The largest code, 107, still fits the 8-bit
    // underlying type.
    BrightBlack = 90,
    BrightRed = 91,
    BrightGreen = 92,
    BrightYellow = 93,
    BrightBlue = 94,
    BrightMagenta = 95,
    BrightCyan = 96,
    BrightWhite = 97,
    BgBlack = 40,
    BgRed = 41,
    BgGreen = 42,
    BgYellow = 43,
    BgBlue = 44,
    BgMagenta = 45,
    BgCyan = 46,
    BgWhite = 47,
    BgBrightBlack = 100,
    BgBrightRed = 101,
    BgBrightGreen = 102,
    BgBrightYellow = 103,
    BgBrightBlue = 104,
    BgBrightMagenta = 105,
    BgBrightCyan = 106,
    BgBrightWhite = 107,
    // Styles share the enum with the colours, and a value holds one code, so bold red takes two
    // values, 1 and 31.
    Bold = 1,
    Dim = 2,
    Underline = 4,
    Blink = 5,
    Reverse = 7,
};

// A full specialisation has to be declared before the first use that would instantiate the primary
// template, which is a reason to keep it right beside its type.
template <>
struct EnumDeclaration<AnsiColor> {
    static constexpr std::string_view name = "AnsiColor";
    // The array deduces its length from the entries, so adding one needs no count. The order
    // follows the enum's source order, not the numbers: Bold (1) comes after BgBrightWhite (107).
    static constexpr std::array members{
        labelled("Reset", AnsiColor::Reset, "reset"),
        labelled("Black", AnsiColor::Black, "black"),
        labelled("Red", AnsiColor::Red, "red"),
        labelled("Green", AnsiColor::Green, "green"),
        labelled("Yellow", AnsiColor::Yellow, "yellow"),
        labelled("Blue", AnsiColor::Blue, "blue"),
        labelled("Magenta", AnsiColor::Magenta, "magenta"),
        labelled("Cyan", AnsiColor::Cyan, "cyan"),
        labelled("White", AnsiColor::White, "white"),
        labelled("BrightBlack", AnsiColor::BrightBlack, "bright_black"),
        labelled("BrightRed", AnsiColor::BrightRed, "bright_red"),
        labelled("BrightGreen", AnsiColor::BrightGreen, "bright_green"),
        labelled("BrightYellow", AnsiColor::BrightYellow, "bright_yellow"),
        labelled("BrightBlue", AnsiColor::BrightBlue, "bright_blue"),
        labelled("BrightMagenta", AnsiColor::BrightMagenta, "bright_magenta"),
        labelled("BrightCyan", AnsiColor::BrightCyan, "bright_cyan"),
        labelled("BrightWhite", AnsiColor::BrightWhite, "bright_white"),
        labelled("BgBlack", AnsiColor::BgBlack, "bg_black"),
        labelled("BgRed", AnsiColor::BgRed, "bg_red"),
        labelled("BgGreen", AnsiColor::BgGreen, "bg_green"),
        labelled("BgYellow", AnsiColor::BgYellow, "bg_yellow"),
        labelled("BgBlue", AnsiColor::BgBlue, "bg_blue"),
        labelled("BgMagenta", AnsiColor::BgMagenta, "bg_magenta"),
        labelled("BgCyan", AnsiColor::BgCyan, "bg_cyan"),
        labelled("BgWhite", AnsiColor::BgWhite, "bg_white"),
        labelled("BgBrightBlack", AnsiColor::BgBrightBlack, "bg_bright_black"),
        labelled("BgBrightRed", AnsiColor::BgBrightRed, "bg_bright_red"),
        labelled("BgBrightGreen", AnsiColor::BgBrightGreen, "bg_bright_green"),
        labelled("BgBrightYellow", AnsiColor::BgBrightYellow, "bg_bright_yellow"),
        labelled("BgBrightBlue", AnsiColor::BgBrightBlue, "bg_bright_blue"),
        labelled("BgBrightMagenta", AnsiColor::BgBrightMagenta, "bg_bright_magenta"),
        labelled("BgBrightCyan", AnsiColor::BgBrightCyan, "bg_bright_cyan"),
        labelled("BgBrightWhite", AnsiColor::BgBrightWhite, "bg_bright_white"),
        labelled("Bold", AnsiColor::Bold, "bold"),
        labelled("Dim", AnsiColor::Dim, "dim"),
        labelled("Underline", AnsiColor::Underline, "underline"),
        labelled("Blink", AnsiColor::Blink, "blink"),
        labelled("Reverse", AnsiColor::Reverse, "reverse"),
    };
};

enum class SerialAction : std::uint8_t {
    // Zero is None, so a value-initialised SerialAction reports no action.
    None = 0,
    Opened = 1,
    Closed = 2,
    // A failed open has its own value, so it can be told apart from a port that was closed.
    OpenFail = 3,
};

template <>
struct EnumDeclaration<SerialAction> {
    static constexpr std::string_view name = "SerialAction";
    static constexpr std::array members{
        labelled("None", SerialAction::None, "none"),
        labelled("Opened", SerialAction::Opened, "opened"),
        labelled("Closed", SerialAction::Closed, "closed"),
        labelled("OpenFail", SerialAction::OpenFail, "open_fail"),
    };
};

// A serial port's settings and whether it is open.
struct SerialPortState {
    std::string port;
    // Zeros are starting values, not working settings: a default-built state has 0 data bits, not
    // the 8 of an 8N1 port.
    std::int64_t baud = 0;
    std::int64_t data_bits = 0;
    std::int64_t stop_bits = 0;
    std::int64_t parity_bits = 0;
    bool open = false;
};

template <>
struct RecordDeclaration<SerialPortState> {
    static constexpr std::string_view name = "SerialPortState";
    // A tuple rather than an array, because the member pointers differ in type (string, integer,
    // bool). The first five keys match those declared for SerialConfig in name and order; "open"
    // is the addition.
    static constexpr std::tuple fields{field("port", &SerialPortState::port),
                                       field("baud", &SerialPortState::baud),
                                       field("data_bits", &SerialPortState::data_bits),
                                       field("stop_bits", &SerialPortState::stop_bits),
                                       field("parity_bits", &SerialPortState::parity_bits),
                                       field("open", &SerialPortState::open)};
};

// One saved command: the text or hex to send (label) and its short title (name).
struct SerialSend {
    std::string label;
    // SerialCfg has switches with these same two names. Nothing in the types links the two levels,
    // so changing the group's pair leaves each command's pair as it was.
    bool send_hex = false;
    bool add_crlf = false;
    std::string name;
};

template <>
struct RecordDeclaration<SerialSend> {
    static constexpr std::string_view name = "SerialSend";
    // The "name" key refers to the command's title; the static name above is the record type's own
    // name.
    static constexpr std::tuple fields{field("label", &SerialSend::label), field("send_hex", &SerialSend::send_hex),
                                       field("add_crlf", &SerialSend::add_crlf), field("name", &SerialSend::name)};
};

// A command group with its view and send switches.
struct SerialCfg {
    bool show_datatime = false;
    bool show_hex = false;
    bool send_hex = false;
    bool add_crlf = false;
    // Held by value, so copying a group copies its commands, and a default-built group has none.
    std::vector<SerialSend> data_list;
};

template <>
struct RecordDeclaration<SerialCfg> {
    static constexpr std::string_view name = "SerialCfg";
    static constexpr std::tuple fields{field("show_datatime", &SerialCfg::show_datatime),
                                       field("show_hex", &SerialCfg::show_hex), field("send_hex", &SerialCfg::send_hex),
                                       field("add_crlf", &SerialCfg::add_crlf),
                                       field("data_list", &SerialCfg::data_list)};
};

}  // namespace zelvoft::declared
