/*
 * Checks the texts that pass between the native shell and its page: commands parsed from the page,
 * and replies, events and scripts written for it. The first three tests compare results directly,
 * while the last runs the generated scripts in node in the order they depend on: bridge script,
 * listener, then events script. Bad UTF-8, line separators and closing script tags recur in the
 * inputs because they can break a text or script that carries them.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "shell/event_messages.hpp"
#include "shell/gtk/bridge_messages.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft {
namespace {

TEST(GtkBridgeMessages, ParsesMessages) {
    struct Case { std::string text; bool ok; const char* cmd; const char* args; };
    // Missing and null args both come out as an empty object, while a cmd that is not a string or
    // a message that is not an object is refused.
    const Case cases[] = {
        {R"({"cmd":"a","args":{"x":1}})", true, "a", R"({"x":1})"},
        {R"({"cmd":"a"})", true, "a", "{}"},
        {R"({"cmd":"a","args":null})", true, "a", "{}"},
        {R"({"cmd":5})", false, "", ""},
        {R"([1])", false, "", ""},
        {"not json", false, "", ""},
        {"", false, "", ""},
        // Arguments are copied into the call: nesting that would overflow the stack there is
        // refused here.
        {(R"({"cmd":"a","args":{"x":)" + std::string(70000, '[') + std::string(70000, ']') + "}}"), false,
         "", ""},
    };
    for (const auto& c : cases) {
        auto parsed = parse_command_message(c.text);
        ASSERT_EQ(parsed.ok(), c.ok) << c.text.substr(0, 80);
        if (!c.ok) continue;
        EXPECT_EQ(parsed.value().command, c.cmd);
        EXPECT_EQ(parsed.value().arguments.dump(), c.args);
    }
}

TEST(GtkBridgeMessages, EnvelopesSurviveBadText) {
    EXPECT_EQ(reply_envelope(true, Json("a\xff")), "{\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}");
    EXPECT_EQ(reply_envelope(false, Json("boom")), R"({"ok":false,"error":"boom"})");
    EXPECT_EQ(reply_envelope(true, Json(nullptr)), R"({"ok":true,"value":null})");
}

// Frequent events come as written text; both pages must get what the value would give them.
TEST(GtkBridgeMessages, AWrittenPayloadMakesTheTextOfItsValueInEitherForm) {
    const Json value{{"t", "a\u2028b\xff\xe6\xad</script>\x7f\x1b\"\\"}, {"emoji", "\U0001F4E1"}, {"n", 1}};
    // Dumped as raw UTF-8 with the bad bytes already replaced, so the Ascii form starts from
    // finished text here and must still match what it makes of the value itself.
    const auto written = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    for (const auto form : {EventText::Utf8, EventText::Ascii}) {
        EXPECT_EQ(event_message("transport_data", EventPayload::written(written), form),
                  event_message("transport_data", value, form));
    }
}

// The injected script and the events script run as JavaScript: node plays the page.
TEST(GtkBridgeMessages, ScriptsRunAsThePageWouldRunThem) {
    test::TempFolder folder;
    const auto script = folder.path() / "page.js";
    {
        std::ofstream out(script);
        // Plays the native side: it answers with the message itself as the value, and ok is false
        // only for the command 'bad'.
        out << "globalThis.window = { webkit: { messageHandlers: { zelvoft: { postMessage: async (m) => "
               "JSON.stringify({ok: JSON.parse(m).cmd !== 'bad', value: JSON.parse(m), error: 'nope'}) } } } };\n";
        out << bridge_script("ma\"in\u2028</script>") << "\n";
        out << "const got = []; window.__ZELVOFT_SHELL__.onEvent((e, p) => got.push([e, p]));\n";
        EventBacklog::Batch batch;
        // The loss is told ahead of the kept messages, as an events_dropped event with count 3.
        batch.dropped = 3;
        batch.messages.push_back(event_message("ev\u2029", Json{{"t", "a\u2028b\xff</script>"}, {"n", 1}}, EventText::Ascii));
        batch.messages.push_back(event_message("second", nullptr, EventText::Ascii));
        out << events_script(batch) << "\n";
        // The list is read before the first await, so the events must have been delivered by then.
        out << "(async () => { const lines = [JSON.stringify({label: window.__ZELVOFT_SHELL__.label, got})];\n";
        out << "lines.push(JSON.stringify(await window.__ZELVOFT_SHELL__.invoke('c')));\n";
        out << "try { await window.__ZELVOFT_SHELL__.invoke('bad'); } catch (e) { lines.push(typeof e + ' ' + e); }\n";
        out << "console.log(lines.join('\\n')); })();\n";
    }
    // The shell starts even when node is missing, so that failure, like a script error, shows in
    // the exit status from pclose.
    FILE* node = popen(("node " + script.string()).c_str(), "r");
    ASSERT_NE(node, nullptr);
    std::string output;
    char buffer[4096];
    while (const auto read = fread(buffer, 1, sizeof buffer, node)) output.append(buffer, read);
    ASSERT_EQ(pclose(node), 0) << output;
    EXPECT_EQ(output,
              "{\"label\":\"ma\\\"in\u2028</script>\",\"got\":[[\"events_dropped\",{\"count\":3}],"
              "[\"ev\u2029\",{\"t\":\"a\u2028b\ufffd</script>\",\"n\":1}],[\"second\",null]]}\n"
              "{\"cmd\":\"c\",\"args\":{}}\n"
              "string nope\n");
}

}  // namespace
}  // namespace zelvoft
