// The probe's pure parts: its two request frames, the reply deadline per rate, the list of
// rates to try, the reply parser and how the read buffer is cut back.
#include <gtest/gtest.h>

#include <algorithm>

#include "ansi/hex.hpp"
#include "serial/auto_detect_probe.hpp"

namespace {

using brevanta::serial::auto_detect_bauds;
using brevanta::serial::ProbeBytes;
using brevanta::serial::ProbeReply;
using Bauds = std::vector<std::uint32_t>;

// Drops the blanks before decoding, so the frames in the tests can be grouped by field.
ProbeBytes hex(std::string_view text) {
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c != ' '; });
    return brevanta::ansi::decode_hex(digits).value();
}

ProbeBytes join(std::initializer_list<ProbeBytes> parts) {
    ProbeBytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A batch reply with the DevEUI 0011223344556677 and the type 5 (length byte 11).
const ProbeBytes kIdentityReply = brevanta::serial::build_probe_frame(0xFF, hex("0B 11 0011223344556677 03 05"));
// The same with a DevEUI that holds the trailer bytes EC ED.
const ProbeBytes kTrailerInEuiReply = brevanta::serial::build_probe_frame(0xFF, hex("0B 11 70B3ECED00000001 03 05"));

TEST(AutoDetectProbe, SendsTheTwoFixedRequestFrames) {
    // A frame is CE DE, a command, its data, a check byte and EC ED. The check byte is the XOR of
    // command and data: 02 ^ 09 ^ 00 gives 0B in the model request, and with no data it equals the
    // command, hence 42 42.
    EXPECT_EQ(brevanta::serial::identity_request(), hex("CE DE FF 06 02 11 00 02 03 00 EB EC ED"));
    EXPECT_EQ(brevanta::serial::model_request(), hex("CE DE 02 09 00 0B EC ED"));
    EXPECT_EQ(brevanta::serial::build_probe_frame(0x42, {}), hex("CE DE 42 42 EC ED"));
}

TEST(AutoDetectProbe, ReplyDeadlineGrowsAsTheRateFalls) {
    // The deadline falls towards 120 ms at high rates and is capped at 700 ms. The rates 536 and
    // 535 mark where the cap is reached, and rate 0 must give the cap too instead of a division by
    // zero.
    const struct {
        std::uint32_t baud;
        int milliseconds;
    } cases[] = {{115200, 123}, {9600, 153}, {1200, 379}, {921600, 121}, {43000, 128},
                 {536, 699},    {535, 700},  {1, 700},    {0, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(brevanta::serial::probe_timeout(c.baud).count(), c.milliseconds);
    }
}

TEST(AutoDetectProbe, BaudListFromTheConfiguredAndPreferredRates) {
    const Bauds all_default(brevanta::serial::kDefaultBaudOrder.begin(), brevanta::serial::kDefaultBaudOrder.end());
    // The configured rate moves to the front and is left out of its old place, so it is not tried
    // twice.
    Bauds default_after_43000{43000};
    std::copy_if(all_default.begin(), all_default.end(), std::back_inserter(default_after_43000),
                 [](auto baud) { return baud != 43000; });
    // No preference and an empty one differ: the first means the whole default list, the second
    // means nothing beyond the configured rate. Unsupported rates are dropped from both sources.
    // With 9600 configured and 9600, 250000, 43000, 43000, 0 preferred, the repeats and the two
    // unsupported values go and 9600, 43000 remain.
    const struct {
        const char* name;
        std::uint32_t config_baud;
        std::optional<Bauds> preferred;
        Bauds expected;
    } cases[] = {
        {"no preference, default rate configured", 115200, std::nullopt, all_default},
        {"no preference, configured rate goes first", 43000, std::nullopt, default_after_43000},
        {"no preference, unsupported rate configured", 250000, std::nullopt, all_default},
        {"empty preference keeps the configured rate", 9600, Bauds{}, Bauds{9600}},
        {"empty preference and an unsupported rate try nothing", 250000, Bauds{}, Bauds{}},
        {"preference in its order after the configured rate", 9600, Bauds{1200, 115200}, Bauds{9600, 1200, 115200}},
        {"repeats and unsupported preferred rates are skipped", 9600, Bauds{9600, 250000, 43000, 43000, 0},
         Bauds{9600, 43000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auto_detect_bauds(c.config_baud, c.preferred), c.expected);
    }
}

TEST(AutoDetectProbe, ParsesReplyFramesAndSkipsWhatIsNotOne) {
    const ProbeReply identity{"0011223344556677", std::nullopt, 5};
    const ProbeReply model_only{std::nullopt, "VK-100", std::nullopt};
    // Flips one bit of the check byte, which is third from the end because the two trailer bytes
    // follow it. The frame is taken by value, so the shared constants stay intact.
    const auto broken = [](ProbeBytes frame) {
        frame[frame.size() - 3] ^= 0x01;
        return frame;
    };
    const ProbeBytes bad_check = broken(kIdentityReply);
    const ProbeBytes bad_check_in_eui = broken(kTrailerInEuiReply);
    // In a batch the first data byte counts the item bytes after it: 0B is 11, for code 11 with 8
    // bytes and code 03 with one. It must be smaller than the data length. Items read before an
    // unknown code or an overrun are kept. EC ED can also occur inside a field, so a candidate
    // with a wrong check byte is extended to the next trailer unless a new header comes first;
    // then parsing restarts at that header.
    const struct {
        const char* name;
        ProbeBytes buffer;
        std::optional<ProbeReply> reply;
        // Offset just behind the accepted frame, counted from the start of the buffer with
        // everything skipped: 5 junk bytes and an 18-byte reply give 23, and the AA after them is
        // not included. Rows without a reply hold 0, which is not compared.
        std::size_t end;
    } cases[] = {
        {"batch reply with DevEUI and type", kIdentityReply, identity, kIdentityReply.size()},
        {"junk and a lone header before the frame", join({hex("00 CE 55 CE DE"), kIdentityReply, hex("AA")}), identity,
         5 + kIdentityReply.size()},
        {"a broken frame before a good one", join({bad_check, kIdentityReply}), identity, 2 * kIdentityReply.size()},
        {"bad check byte", bad_check, std::nullopt, 0},
        {"frame not complete yet", ProbeBytes(kIdentityReply.begin(), kIdentityReply.end() - 1), std::nullopt, 0},
        {"model reply, NUL padded and blank-trimmed",
         brevanta::serial::build_probe_frame(0x09, hex("20 56 4B 2D 31 30 30 20 00 00 00")), model_only, 17},
        {"model of blanks and zeros only", brevanta::serial::build_probe_frame(0x09, hex("20 20 00 00")), std::nullopt,
         0},
        {"DevEUI field shorter than 8 bytes", brevanta::serial::build_probe_frame(0x11, hex("00112233445566")),
         std::nullopt, 0},
        {"single DevEUI field", brevanta::serial::build_probe_frame(0x11, hex("A1B2C3D4E5F60718")),
         ProbeReply{"A1B2C3D4E5F60718", std::nullopt, std::nullopt}, 14},
        {"batch length not below the data length", brevanta::serial::build_probe_frame(0xFF, hex("03 03 05")),
         std::nullopt, 0},
        {"batch without data", brevanta::serial::build_probe_frame(0xFF, {}), std::nullopt, 0},
        {"batch stops at an unknown item code", brevanta::serial::build_probe_frame(0xFF, hex("05 03 07 7E 00 11 22")),
         ProbeReply{std::nullopt, std::nullopt, 7}, 13},
        {"batch item running past the length", brevanta::serial::build_probe_frame(0xFF, hex("03 03 07 11 00 11")),
         ProbeReply{std::nullopt, std::nullopt, 7}, 12},
        {"unknown command", brevanta::serial::build_probe_frame(0x42, hex("01 02")), std::nullopt, 0},
        {"trailer bytes inside a field are read through to the frame's own trailer",
         brevanta::serial::build_probe_frame(0x11, hex("00 11 EC ED 44 55 66 77")),
         ProbeReply{"0011ECED44556677", std::nullopt, std::nullopt}, 14},
        {"a DevEUI holding the trailer bytes", kTrailerInEuiReply, ProbeReply{"70B3ECED00000001", std::nullopt, 5},
         kTrailerInEuiReply.size()},
        {"a DevEUI holding the trailer bytes twice",
         brevanta::serial::build_probe_frame(0xFF, hex("0B 11 ECEDECED00000001 03 05")),
         ProbeReply{"ECEDECED00000001", std::nullopt, 5}, 18},
        {"a DevEUI reply still missing its own trailer",
         ProbeBytes(kTrailerInEuiReply.begin(), kTrailerInEuiReply.end() - 1), std::nullopt, 0},
        {"a broken frame holding the trailer bytes before a good one", join({bad_check_in_eui, kIdentityReply}),
         identity, bad_check_in_eui.size() + kIdentityReply.size()},
        {"a new header before the next trailer ends the retry",
         join({ProbeBytes(kTrailerInEuiReply.begin(), kTrailerInEuiReply.begin() + 9), kIdentityReply}), identity,
         9 + kIdentityReply.size()},
        {"shorter than a frame", hex("CE DE 03 EC ED"), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = brevanta::serial::parse_probe_frame(c.buffer);
        ASSERT_EQ(parsed.has_value(), c.reply.has_value());
        // Rows that expect no reply are done here. For the others the assertion above has shown
        // that c.reply holds a value.
        if (!parsed) continue;
        EXPECT_EQ(parsed->reply, *c.reply);
        EXPECT_EQ(parsed->end, c.end);
    }
}

TEST(AutoDetectProbe, ALaterFieldOfTheSameCodeReplacesTheEarlierOne) {
    // The length 4 covers the items 03 01 and 03 02. The closing 00 lies beyond it and is not read
    // as an item.
    const auto frame = brevanta::serial::build_probe_frame(0xFF, hex("04 03 01 03 02 00"));
    const auto parsed = brevanta::serial::parse_probe_frame(frame);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->reply.device_type, 2);
}

TEST(AutoDetectProbe, ModelTextWithInvalidUtf8IsReadLossily) {
    ProbeReply reply;
    // FF cannot occur in UTF-8 and becomes the replacement character, three bytes long. The zero
    // byte ends the text, so the 43 after it is dropped.
    brevanta::serial::apply_probe_field(reply, 0x09, hex("41 FF 42 00 43"));
    // The literal is split because B is a hex digit and would otherwise be read as part of the
    // \xBD escape.
    EXPECT_EQ(reply.device_model, "A\xEF\xBF\xBD" "B");
}

TEST(AutoDetectProbe, ResyncKeepsWhatCanStillStartAFrame) {
    const ProbeBytes noise16(16, 0x55);
    // A header with no trailer behind it: a frame that never ends must not let the buffer grow
    // without bound.
    ProbeBytes long_frame_start = hex("CE DE 09");
    long_frame_start.resize(5000, 0x20);
    // Three noise bytes in front of 4100 bytes that begin with the header. Cutting the noise is
    // not enough here, so the length has to be checked again after the cut.
    ProbeBytes late_header(3, 0x55);
    late_header.insert(late_header.end(), long_frame_start.begin(), long_frame_start.begin() + 4100);
    // Below 16 bytes nothing is touched. Without a header the last 15 bytes stay: 16 noise bytes
    // and 01 02 make 18, so 13 noise bytes and 01 02 are left. A header found later becomes the
    // new start. When the rest is over-long even from its header, that header is given up and the
    // last 15 bytes are kept.
    const struct {
        const char* name;
        ProbeBytes buffer;
        ProbeBytes expected;
    } cases[] = {
        {"under 16 bytes stays", ProbeBytes(15, 0x55), ProbeBytes(15, 0x55)},
        {"no header keeps the last 15", join({noise16, hex("01 02")}), join({ProbeBytes(13, 0x55), hex("01 02")})},
        {"a header later drops what is before it", join({hex("01 02 03"), kIdentityReply}), kIdentityReply},
        {"a header first stays", join({kIdentityReply, hex("01 02 03")}), join({kIdentityReply, hex("01 02 03")})},
        {"an over-long buffer from its header keeps the last 15", long_frame_start, ProbeBytes(15, 0x20)},
        {"over-long after the cut keeps the last 15", late_header, ProbeBytes(15, 0x20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function cuts the buffer in place and the table is const, so each row works on a
        // copy.
        auto buffer = c.buffer;
        brevanta::serial::resync_probe_buffer(buffer);
        EXPECT_EQ(buffer, c.expected);
    }
}

TEST(AutoDetectProbe, AHeaderSplitAcrossReadsSurvivesTheResync) {
    // 16 bytes of noise whose last byte is the first header byte, then the rest of the frame.
    auto buffer = join({ProbeBytes(15, 0x55), ProbeBytes{0xCE}});
    brevanta::serial::resync_probe_buffer(buffer);
    // One noise byte is dropped from the front, which leaves 14 and the CE at the end. Clearing a
    // buffer without a full header would lose that CE and with it the whole reply.
    ASSERT_EQ(buffer.size(), 15u);
    EXPECT_FALSE(brevanta::serial::parse_probe_frame(buffer));
    // Starts at the second byte of the reply, as its CE is already in the buffer.
    buffer.insert(buffer.end(), kIdentityReply.begin() + 1, kIdentityReply.end());
    const auto parsed = brevanta::serial::parse_probe_frame(buffer);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->reply.dev_eui, "0011223344556677");
    // 14 noise bytes and the 18-byte frame: the end is at 32, with nothing left over.
    EXPECT_EQ(parsed->end, buffer.size());
}

}  // namespace
