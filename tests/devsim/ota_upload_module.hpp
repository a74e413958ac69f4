#pragma once
// A device that takes a firmware upload: it answers the meta frame, checks every data packet
// (header, XOR, block order), undoes the block transform, checks the whole image's CRC after
// the last packet and reports 0x21 (waiting for flash), copies it into "flash" after the
// restart frame with progress reports, and ends with 0x22. Faults can be injected.
//
//   {"op":"ota_config","key_prefix":"<24 hex digits>","meta_answer":"reply","refuse_code":16,
//    "lose_packet":null,"bad_block":null,"silent":false,"flash":"success","flash_step_ms":50}
//                                      -> {"ok":true}  (keys left out keep their value)
//   meta_answer: "reply" (code 0), "echo" (the meta frame back), "echo_app" (echoed with the
//                application target), "refuse" (reply with refuse_code), "latest" (status 0x24)
//   lose_packet / bad_block: the 1-based block that never arrives / fails its check (status 4)
//   silent: the device answers nothing at all
//   flash: "success" (0x22), "fail" (0x06) or "silent" (no final status)
//   {"op":"ota_state"}                 -> {"ok":true,"stage":…,"meta":…,"blocks":…,"image_hex":…,
//                                          "statuses":[…],"restarts":…}
//
// The key prefix can also be given at start: --ota-key-prefix=HEX. Without one the device
// refuses every meta frame (reply code 16): it cannot read the blocks.
#include "device.hpp"
#include "device_module.hpp"
#include "ota_codec.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct OtaFaults {
    std::string meta_answer = "reply";
    std::uint8_t refuse_code = 16;
    std::optional<std::uint32_t> lose_packet;
    std::optional<std::uint32_t> bad_block;
    bool silent = false;
    std::string flash = "success";
    std::uint32_t flash_step_ms = 50;
};

class OtaUploadModule : public DeviceModule {
public:
    OtaUploadModule(EventLoop& loop, Device& device) : loop_(loop), device_(device) {}

    // An "--ota-…" option; false when `argument` is not one or its value is bad.
    bool apply_option(std::string_view argument);

    // From an accepted meta frame until the upload ends.
    bool holds_link() const { return stage_ == Stage::receiving || stage_ == Stage::received || stage_ == Stage::flashing; }

    bool handle(std::string_view op, const Json& command, const Respond& respond) override;
    void on_received(std::span<const std::uint8_t> bytes) override;

private:
    enum class Stage { idle, receiving, received, flashing, done };

    EventLoop& loop_;
    Device& device_;
    std::optional<std::array<std::uint8_t, 12>> key_prefix_;
    OtaFaults faults_;
    Stage stage_ = Stage::idle;
    std::optional<ota::Meta> meta_;
    ota::Key key_{};
    Bytes pending_;
    Bytes image_;
    std::uint32_t blocks_ = 0;
    bool lost_ = false;
    std::vector<std::uint8_t> statuses_;
    std::uint32_t restarts_ = 0;
    std::uint64_t flash_run_ = 0;

    std::optional<std::string> configure(const Json& command);
    Json state() const;
    std::size_t transfer_bytes() const { return meta_ ? std::size_t{meta_->len} + 4 : 0; }

    bool take_packet();
    void on_frame(const Frame& frame);
    void on_meta(const ota::Meta& meta);
    void on_packet(std::span<const std::uint8_t> packet);
    std::uint8_t check_packet(std::span<const std::uint8_t> packet);
    void start_flash();
    void report(std::uint8_t status);
    void send(std::uint8_t command, std::span<const std::uint8_t> data);
};

}  // namespace devsim
