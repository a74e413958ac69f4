// The simulated device's side of a firmware upload, driven byte by byte from here: the test
// builds the frames and transforms the blocks with OpenSSL (neither the page's code nor the
// simulator's), and reads the device's answers off the pseudo-terminal.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "ota/ota_package_builder.hpp"
#include "support/devsim_client.hpp"
#include "support/fd_io.hpp"

namespace zelvoft::test {
namespace {

using namespace std::chrono_literals;
namespace files = ota_files;

// These 24 hex digits are the first 12 bytes of the AES key. The fixture sends the same string to
// the device, so both sides must derive the same key from it.
const std::string kPrefixHex = "0F1E2D3C4B5A69788796A5B4";
// The other four key bytes. They travel to the device in the meta frame.
constexpr std::uint32_t kSessionKey = 0xA1B2C3D4;

// The check byte is the XOR of the command and the data, without the markers at either end. A
// frame is six bytes longer than its data: frame(0x91, {0x00}) is CE DE 91 00 91 EC ED.
Bytes frame(std::uint8_t command, const Bytes& data) {
    Bytes bytes{0xCE, 0xDE, command};
    std::uint8_t check = command;
    for (const auto byte : data) {
        bytes.push_back(byte);
        check ^= byte;
    }
    bytes.insert(bytes.end(), {check, 0xEC, 0xED});
    return bytes;
}

Bytes status(std::uint8_t value) { return frame(0x91, {value}); }

// The three numbers go out with the high byte first, so a length of 300 is sent as 00 00 01 2C.
// One leading byte, twelve bytes of numbers and the bootloader flag make 14 bytes, which are
// filled with zeros to 20.
Bytes meta_frame(std::uint32_t len, std::uint32_t crc, bool bootloader) {
    Bytes data{1};
    for (const auto value : {len, crc, kSessionKey}) {
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    data.push_back(bootloader ? 1 : 0);
    data.resize(20, 0);
    return frame(0x90, data);
}

// The page's transform: each zero-padded 16-byte piece through the AES-128 inverse cipher.
Bytes transform(const Bytes& block) {
    std::array<std::uint8_t, 16> key{};
    for (std::size_t index = 0; index < 12; ++index) key[index] = static_cast<std::uint8_t>(std::stoi(kPrefixHex.substr(index * 2, 2), nullptr, 16));
    // Here the session key goes in with its low byte first, as D4 C3 B2 A1, the reverse of its
    // order in the meta frame.
    for (int index = 0; index < 4; ++index) key[12 + index] = static_cast<std::uint8_t>(kSessionKey >> (8 * index));
    Bytes padded = block;
    padded.resize((padded.size() + 15) / 16 * 16, 0);
    Bytes out(padded.size());
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    // With padding on, EVP_DecryptUpdate would hold back the last block for a final call. With it
    // off, the one update writes every block.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EVP_DecryptUpdate(context.get(), out.data(), &written, padded.data(), static_cast<int>(padded.size()));
    return out;
}

// Every packet of an image, in order: type, header, transformed block, its XOR.
std::vector<Bytes> packets_of(const Bytes& image) {
    std::vector<Bytes> packets;
    for (std::size_t offset = 0; offset < image.size(); offset += 128) {
        const std::size_t end = std::min(offset + 128, image.size());
        const bool final = end == image.size();
        const bool sector_end = final || end % 2048 == 0;
        // Bits 10 to 15 hold the 2048-byte sector modulo 64, bits 4 to 9 the packet within the
        // sector, and the low two bits are 3 for the last packet, 1 for the end of a sector and 0
        // otherwise. A 304-byte image gives the headers 0x0000, 0x0010 and 0x0023.
        const unsigned header = static_cast<unsigned>((offset / 2048) & 63) << 10 |
                                static_cast<unsigned>(offset % 2048 / 128) << 4 | (final ? 3u : sector_end ? 1u : 0u);
        const Bytes body = transform(Bytes(image.begin() + static_cast<std::ptrdiff_t>(offset), image.begin() + static_cast<std::ptrdiff_t>(end)));
        Bytes packet{0xD8, static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
        packet.insert(packet.end(), body.begin(), body.end());
        // The XOR covers the transformed bytes as sent, without the type and header bytes.
        std::uint8_t check = 0;
        for (const auto byte : body) check ^= byte;
        packet.push_back(check);
        packets.push_back(std::move(packet));
    }
    return packets;
}

class OtaDevice : public ::testing::Test {
protected:
    DevsimClient device{ZELVOFT_DEVSIM_PATH};
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    int fd = ::open(device.port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Bytes image = files::bootloader_file(300);  // 304 bytes: three packets
    // The CRC and the announced length cover the first 300 bytes, while the packets carry all 304.
    std::uint32_t crc = files::reference_crc32(Bytes(image.begin(), image.begin() + 300));

    OtaDevice() {
        // A constructor cannot use ASSERT macros, so a failed open throws. The destructor does not
        // run then, and there is no descriptor to close.
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + device.port());
        device.command(Json{{"op", "ota_config"}, {"key_prefix", kPrefixHex}, {"flash_step_ms", 1}});
    }
    ~OtaDevice() override { ::close(fd); }

    // Sends bytes and gives the device's answer of `size` bytes (empty when it stays silent).
    Bytes exchange(const Bytes& bytes, std::size_t size, std::chrono::milliseconds limit = 5s) {
        write_all(fd, bytes);
        // Reading stops as soon as enough bytes are there, or at the limit. Tests that expect
        // silence ask for a single byte, so any answer at all would show.
        return read_until(fd, [size](const Bytes& got) { return got.size() >= size; }, limit);
    }
};

TEST_F(OtaDevice, TakesAnImageBlockByBlockAndCopiesItAfterTheRestart) {
    // Eight bytes are a frame with two data bytes, here the meta command and a zero. A status
    // frame has one data byte and takes seven.
    EXPECT_EQ(exchange(meta_frame(300, crc, true), 8), frame(0x01, {0x90, 0x00}));
    const auto packets = packets_of(image);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(exchange(packets[0], 7), status(0x00));
    EXPECT_EQ(exchange(packets[1], 7), status(0x00));
    EXPECT_EQ(exchange(packets[2], 7), status(0x21));
    // The restart command draws two frames back to back, 8 and 7 bytes long, so they are joined
    // and read as one answer of 15 bytes.
    Bytes expected = frame(0x92, {1, 1});
    const Bytes done = status(0x22);
    expected.insert(expected.end(), done.begin(), done.end());
    EXPECT_EQ(exchange(frame(0x04, {0x00}), expected.size()), expected);
    const auto state = device.command(Json{{"op", "ota_state"}});
    EXPECT_EQ(state["stage"], "done");
    EXPECT_EQ(state["blocks"], 3);
    Bytes received;
    for (std::size_t index = 0; index < state["image_hex"].get<std::string>().size(); index += 2) {
        received.push_back(static_cast<std::uint8_t>(std::stoi(state["image_hex"].get<std::string>().substr(index, 2), nullptr, 16)));
    }
    // Equality with the original image shows that the device undid the transform and kept the last
    // four bytes as well.
    EXPECT_EQ(received, image);
}

TEST_F(OtaDevice, ChecksEveryPacketAndTheWholeImage) {
    // Each case spoils the packets, the announced CRC or the device's settings. answered_packets
    // is also the index of the packet that draws the verdict: with 1, packets[0] is accepted and
    // packets[1] is refused.
    struct Case {
        std::string name;
        Json fault;
        std::function<void(std::vector<Bytes>&, std::uint32_t&)> spoil;
        std::size_t answered_packets;  // packets answered 0 before the verdict
        Bytes verdict;
    };
    const std::vector<Case> cases = {
        {"a packet out of order", Json::object(), [](auto& packets, auto&) { std::swap(packets[0], packets[1]); }, 0, status(0x05)},
        {"a wrong XOR", Json::object(), [](auto& packets, auto&) { packets[1].back() ^= 0xFF; }, 1, status(0x04)},
        {"a bad block", Json{{"bad_block", 2}}, [](auto&, auto&) {}, 1, status(0x04)},
        {"an image whose CRC is not the announced one", Json::object(), [](auto&, auto& announced) { announced ^= 1; }, 2, status(0x01)},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.name);
        auto fault = check.fault;
        fault["op"] = "ota_config";
        // One device serves all the cases, so a case without a bad block clears the setting
        // explicitly. Otherwise the value from the third case could carry over into the fourth.
        if (!fault.contains("bad_block")) fault["bad_block"] = nullptr;
        device.command(fault);
        auto packets = packets_of(image);
        std::uint32_t announced = crc;
        check.spoil(packets, announced);
        // Every case announces the image again, so it starts a new upload after the one that
        // failed before it.
        ASSERT_EQ(exchange(meta_frame(300, announced, true), 8), frame(0x01, {0x90, 0x00}));
        for (std::size_t index = 0; index < check.answered_packets; ++index) EXPECT_EQ(exchange(packets[index], 7), status(0x00));
        EXPECT_EQ(exchange(packets[check.answered_packets], 7), check.verdict);
    }
}

TEST_F(OtaDevice, AnswersTheMetaFrameAsConfigured) {
    const Bytes meta = meta_frame(300, crc, true);
    // The echo answer takes the data out of the meta frame by cutting three bytes at each end.
    // Framed again under 0x90, it equals the frame that was sent.
    const std::vector<std::pair<Json, Bytes>> cases = {
        {Json{{"meta_answer", "refuse"}, {"refuse_code", 7}}, frame(0x01, {0x90, 0x07})},
        {Json{{"meta_answer", "latest"}}, status(0x24)},
        {Json{{"meta_answer", "echo"}}, frame(0x90, Bytes(meta.begin() + 3, meta.end() - 3))},
    };
    for (const auto& [fault, answer] : cases) {
        auto command = fault;
        command["op"] = "ota_config";
        device.command(command);
        EXPECT_EQ(exchange(meta, answer.size()), answer) << fault.dump();
    }
    device.command(Json{{"op", "ota_config"}, {"silent", true}});
    EXPECT_TRUE(exchange(meta, 1, 300ms).empty());
}

TEST_F(OtaDevice, ALostPacketIsNeverAnswered) {
    // The device counts packets from one, so 2 means packets[1], and the first packet is still
    // answered.
    device.command(Json{{"op", "ota_config"}, {"lose_packet", 2}});
    const auto packets = packets_of(image);
    ASSERT_EQ(exchange(meta_frame(300, crc, true), 8), frame(0x01, {0x90, 0x00}));
    EXPECT_EQ(exchange(packets[0], 7), status(0x00));
    EXPECT_TRUE(exchange(packets[1], 1, 300ms).empty());
}

TEST_F(OtaDevice, AFailedFlashCopyEndsWithTheSaveError) {
    device.command(Json{{"op", "ota_config"}, {"flash", "fail"}});
    ASSERT_EQ(exchange(meta_frame(300, crc, true), 8), frame(0x01, {0x90, 0x00}));
    // Reading each answer here keeps the packet statuses out of the read that follows the restart
    // command.
    for (const auto& packet : packets_of(image)) exchange(packet, 7);
    // The 0x92 frame comes first even when the copy fails. Only the closing status differs, 0x06
    // in place of 0x22.
    Bytes expected = frame(0x92, {1, 1});
    const Bytes failed = status(0x06);
    expected.insert(expected.end(), failed.begin(), failed.end());
    EXPECT_EQ(exchange(frame(0x04, {0x00}), expected.size()), expected);
}

}  // namespace
}  // namespace zelvoft::test
