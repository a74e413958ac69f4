/*
 * Plays the receiving end of a firmware upload, with faults that a test can order. on_received
 * gathers bytes in pending_ and cuts them into frames and, while receiving, data packets. A meta
 * frame starts the upload afresh; each accepted packet adds a block to image_, whose size also
 * tells which packet is expected next. Once the image is whole and its CRC matches, a reset frame
 * starts the simulated flash copy, which runs on timers. The ota_config and ota_state operations
 * set the faults and show how far the upload got.
 */
#include "ota_upload_module.hpp"

#include <algorithm>
#include <chrono>

namespace devsim {
namespace {

constexpr std::size_t kPendingLimit = 8192;
constexpr std::uint8_t kStatusBlockOk = 0x00;
constexpr std::uint8_t kStatusCrcError = 0x01;
constexpr std::uint8_t kStatusXorError = 0x04;
constexpr std::uint8_t kStatusHeadError = 0x05;
constexpr std::uint8_t kStatusSaveError = 0x06;
constexpr std::uint8_t kStatusWaitingFlash = 0x21;
constexpr std::uint8_t kStatusSuccess = 0x22;
constexpr std::uint8_t kStatusLatestVersion = 0x24;

bool known_meta_answer(const std::string& name) {
    return name == "reply" || name == "echo" || name == "echo_app" || name == "refuse" || name == "latest";
}

bool known_flash(const std::string& name) { return name == "success" || name == "fail" || name == "silent"; }

std::optional<std::array<std::uint8_t, 12>> prefix_of(std::string_view hex) {
    const auto bytes = from_hex(hex);
    if (!bytes || bytes->size() != 12) return std::nullopt;
    std::array<std::uint8_t, 12> prefix{};
    std::copy(bytes->begin(), bytes->end(), prefix.begin());
    return prefix;
}

// A block number or null (which clears the fault).
std::optional<std::string> read_block(const Json& command, const char* key, std::optional<std::uint32_t>& target) {
    const auto value = command.find(key);
    // An absent key is no error and leaves the fault as it was.
    if (value == command.end()) return std::nullopt;
    if (value->is_null()) {
        target.reset();
    } else if (value->is_number_unsigned() && *value >= 1) {
        target = value->get<std::uint32_t>();
    } else {
        return std::string(key) + " must be a block number from 1, or null";
    }
    return std::nullopt;
}

const char* stage_name(int stage) {
    // Indexed by the numeric value of the stage, so the order must match the Stage enumeration.
    static const char* names[]{"idle", "receiving", "received", "flashing", "done"};
    return names[stage];
}

}  // namespace

bool OtaUploadModule::apply_option(std::string_view argument) {
    constexpr std::string_view option = "--ota-key-prefix=";
    if (!argument.starts_with(option)) return false;
    key_prefix_ = prefix_of(argument.substr(option.size()));
    // False stands both for an option of another name and for a malformed prefix; the latter also
    // leaves no prefix set.
    return key_prefix_.has_value();
}

bool OtaUploadModule::handle(std::string_view op, const Json& command, const Respond& respond) {
    if (op == "ota_config") {
        const auto error = configure(command);
        respond(error ? failure(*error) : Json{{"ok", true}});
    } else if (op == "ota_state") {
        respond(state());
    } else {
        return false;
    }
    return true;
}

// Checked whole before anything changes.
std::optional<std::string> OtaUploadModule::configure(const Json& command) {
    // Starting from the current faults lets a command name just the settings it changes.
    OtaFaults next = faults_;
    auto prefix = key_prefix_;
    if (const auto value = command.find("key_prefix"); value != command.end()) {
        // Null is refused like any other non-string, so a command can replace the prefix but not
        // remove it.
        prefix = value->is_string() ? prefix_of(value->get<std::string>()) : std::nullopt;
        if (!prefix) return "key_prefix must be 24 hex digits";
    }
    if (const auto value = command.find("meta_answer"); value != command.end()) {
        if (!value->is_string() || !known_meta_answer(value->get<std::string>())) {
            return "meta_answer must be reply, echo, echo_app, refuse or latest";
        }
        next.meta_answer = value->get<std::string>();
    }
    if (const auto value = command.find("refuse_code"); value != command.end()) {
        // The range is checked on the JSON number, before the conversion to one byte could cut it
        // down.
        if (!value->is_number_unsigned() || *value > 255) return "refuse_code must be a number from 0 to 255";
        next.refuse_code = value->get<std::uint8_t>();
    }
    if (auto error = read_block(command, "lose_packet", next.lose_packet)) return error;
    if (auto error = read_block(command, "bad_block", next.bad_block)) return error;
    if (const auto value = command.find("silent"); value != command.end()) {
        if (!value->is_boolean()) return "silent must be true or false";
        next.silent = value->get<bool>();
    }
    if (const auto value = command.find("flash"); value != command.end()) {
        if (!value->is_string() || !known_flash(value->get<std::string>())) return "flash must be success, fail or silent";
        next.flash = value->get<std::string>();
    }
    if (const auto value = command.find("flash_step_ms"); value != command.end()) {
        if (!value->is_number_unsigned()) return "flash_step_ms must be a positive number";
        next.flash_step_ms = value->get<std::uint32_t>();
    }
    faults_ = std::move(next);
    key_prefix_ = prefix;
    return std::nullopt;
}

Json OtaUploadModule::state() const {
    // Stays null until the first meta frame; afterwards it shows the latest one, even if that
    // upload was refused.
    Json meta = nullptr;
    if (meta_) {
        meta = Json{{"clear", meta_->clear},
                    {"len", meta_->len},
                    {"crc", meta_->crc},
                    {"key", meta_->key},
                    {"target", meta_->bootloader ? "bootloader" : "app"}};
    }
    return Json{{"ok", true},
                {"stage", stage_name(static_cast<int>(stage_))},
                {"meta", meta},
                {"blocks", blocks_},
                {"image_hex", to_hex(image_)},
                {"statuses", statuses_},
                {"restarts", restarts_}};
}

void OtaUploadModule::on_received(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    // Keeps the newest bytes, so a header whose trailer never comes cannot make the buffer grow
    // without end.
    if (pending_.size() > kPendingLimit) pending_.erase(pending_.begin(), pending_.end() - kPendingLimit);
    for (;;) {
        // The stage is looked at anew each round because the item just handled may have changed
        // it: a packet in the same chunk as its meta frame is already read as a packet.
        if (stage_ == Stage::receiving && !pending_.empty() && pending_[0] == ota::kPacketType) {
            if (!take_packet()) return;
            continue;
        }
        // While packets are expected, noise is skipped a byte at a time so that no packet
        // behind it is lost; otherwise the frame reader skips to the next header.
        if (stage_ == Stage::receiving && !pending_.empty() && pending_[0] != 0xCE) {
            pending_.erase(pending_.begin());
            continue;
        }
        const auto frame = take_frame(pending_);
        if (!frame) return;
        on_frame(*frame);
    }
}

bool OtaUploadModule::take_packet() {
    const std::size_t offset = image_.size();
    // A packet does not carry its length, so it is worked out from the bytes accepted so far. With
    // 300 bytes to transfer, the packets at offsets 0 and 128 take 132 bytes each and the one at
    // 256 takes 52.
    const std::size_t need = ota::packet_bytes(offset, transfer_bytes());
    if (pending_.size() < need) return false;
    const Bytes packet(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(need));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(need));
    on_packet(packet);
    return true;
}

void OtaUploadModule::on_frame(const Frame& frame) {
    if (frame.command == ota::kOta) {
        // A meta frame that is too short is dropped without an answer, and the running upload goes
        // on.
        if (const auto meta = ota::meta_of(frame.data)) on_meta(*meta);
    } else if (frame.command == ota::kReset && stage_ == Stage::received) {
        ++restarts_;
        start_flash();
    } else if (frame.command == ota::kReset) {
        // Outside the received stage a reset is only counted; it neither starts a copy nor ends an
        // upload.
        ++restarts_;
    }
}

void OtaUploadModule::on_meta(const ota::Meta& meta) {
    ++flash_run_;  // a new upload ends any flash copy still reporting
    meta_ = meta;
    // Cleared before the answer is chosen, so even a refused upload discards the previous image.
    image_.clear();
    blocks_ = 0;
    lost_ = false;
    stage_ = Stage::idle;
    if (faults_.silent) {
        // It takes the link and never answers.
        stage_ = Stage::receiving;
        return;
    }
    // Without a prefix no block could be undone, so the stage stays idle and packets that follow
    // are not taken.
    if (!key_prefix_) {
        send(ota::kReply, std::array<std::uint8_t, 2>{ota::kOta, 16});
        return;
    }
    if (faults_.meta_answer == "refuse") {
        send(ota::kReply, std::array<std::uint8_t, 2>{ota::kOta, faults_.refuse_code});
        return;
    }
    if (faults_.meta_answer == "latest") {
        report(kStatusLatestVersion);
        return;
    }
    // Built anew for each upload, since the session key comes with the meta frame.
    key_ = ota::transform_key(*key_prefix_, meta.key);
    stage_ = Stage::receiving;
    if (faults_.meta_answer == "reply") {
        send(ota::kReply, std::array<std::uint8_t, 2>{ota::kOta, 0});
    } else {
        auto echoed = meta;
        // Names the application as target even when the bootloader was asked for; the other fields
        // are echoed unchanged.
        if (faults_.meta_answer == "echo_app") echoed.bootloader = false;
        send(ota::kOta, ota::meta_data(echoed));
    }
}

void OtaUploadModule::on_packet(std::span<const std::uint8_t> packet) {
    // Counts from 1 and names the block now expected, which is how lose_packet and bad_block count
    // too.
    const std::uint32_t number = blocks_ + 1;
    // Loses the block once per upload. With lose_packet at 3, the first arrival is dropped and
    // blocks_ stays at 2, so the same packet sent again is accepted as block 3.
    if (faults_.lose_packet == number && !lost_) {
        lost_ = true;  // never arrived: the device stays silent
        return;
    }
    // The packet has been taken from the buffer but is neither checked nor stored, so the block
    // count does not move.
    if (faults_.silent) return;
    const auto status = check_packet(packet);
    if (status != kStatusBlockOk) {
        // A bad packet ends the upload; no repeat is accepted, and a new meta frame is needed to
        // start over.
        stage_ = Stage::done;
        report(status);
        return;
    }
    const std::size_t block = std::min(ota::kBlockBytes, transfer_bytes() - image_.size());
    // Leaves out the three leading bytes and the check byte. The padding is undone along with the
    // block but not stored: of 48 bytes for a last block of 44, the first 44 are kept.
    const Bytes plain = ota::undo_transform(key_, packet.subspan(3, packet.size() - 4));
    image_.insert(image_.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(block));
    ++blocks_;
    if (image_.size() < transfer_bytes()) {
        report(kStatusBlockOk);
        return;
    }
    // The whole image: its CRC must match both the meta frame and the bytes behind the image.
    const std::span<const std::uint8_t> body(image_.data(), meta_->len);
    // Lowest byte first, unlike the CRC in the meta frame.
    const std::uint32_t stored = std::uint32_t{image_[meta_->len]} | std::uint32_t{image_[meta_->len + 1]} << 8 |
                                 std::uint32_t{image_[meta_->len + 2]} << 16 | std::uint32_t{image_[meta_->len + 3]} << 24;
    const auto crc = ota::crc32(body);
    stage_ = crc == meta_->crc && crc == stored ? Stage::received : Stage::done;
    report(stage_ == Stage::received ? kStatusWaitingFlash : kStatusCrcError);
}

// The header is compared before the XOR, so a packet wrong in both is reported as a header error.
std::uint8_t OtaUploadModule::check_packet(std::span<const std::uint8_t> packet) {
    const std::size_t offset = image_.size();
    const bool last_of_image = offset + ota::kBlockBytes >= transfer_bytes();
    const bool last_of_sector = last_of_image || (offset + ota::kBlockBytes) % ota::kSectorBytes == 0;
    // Offset 1920 is sector 0, packet 15 and, as 1920 + 128 fills the sector, flags 1; offset 2048
    // is sector 1, packet 0. The image's last packet has flags 3 wherever it falls. The sector
    // number has six bits and starts again at 0 after 64 sectors.
    const ota::PacketHeader expected{static_cast<unsigned>(offset / ota::kSectorBytes) & 63,
                                     static_cast<unsigned>(offset % ota::kSectorBytes / ota::kBlockBytes),
                                     last_of_image ? 3u : last_of_sector ? 1u : 0u};
    const auto header = ota::header_of(packet);
    if (header.sector != expected.sector || header.packet != expected.packet || header.flags != expected.flags) {
        return kStatusHeadError;
    }
    std::uint8_t check = 0;
    // Taken over the block as it arrived, still transformed and with its padding.
    for (const auto byte : packet.subspan(3, packet.size() - 4)) check ^= byte;
    // Unlike a lost packet, a bad block fails again in every later upload until the fault is
    // cleared.
    if (check != packet.back() || faults_.bad_block == blocks_ + 1) return kStatusXorError;
    return kStatusBlockOk;
}

// The copy reports one progress step per sector and then its outcome.
void OtaUploadModule::start_flash() {
    stage_ = Stage::flashing;
    // The loop offers no way to cancel a timer, so each one carries this number and does nothing
    // once a newer upload or copy has raised it.
    const std::uint64_t run = ++flash_run_;
    // Rounded up, so 5000 bytes count as 3 sectors.
    const auto sectors = static_cast<std::uint8_t>((transfer_bytes() + ota::kSectorBytes - 1) / ota::kSectorBytes);
    const auto step = std::chrono::milliseconds(faults_.flash_step_ms);
    for (std::uint8_t sector = 1; sector <= sectors; ++sector) {
        // All steps are scheduled at once: with 3 sectors and a step of 10 ms, progress is due
        // after 10, 20 and 30 ms and the outcome after 40.
        loop_.after(step * sector, [this, run, sector, sectors] {
            // Faults are read when the timer fires, so a change made during the copy still counts,
            // except for the step time, which is fixed at the start.
            if (run != flash_run_ || faults_.silent) return;
            send(ota::kOtaProgress, std::array<std::uint8_t, 2>{sector, sectors});
        });
    }
    loop_.after(step * (sectors + 1), [this, run] {
        if (run != flash_run_) return;
        // Set even when nothing is sent, so ota_state shows that a silent copy has ended.
        stage_ = Stage::done;
        if (faults_.silent || faults_.flash == "silent") return;
        report(faults_.flash == "fail" ? kStatusSaveError : kStatusSuccess);
    });
}

void OtaUploadModule::report(std::uint8_t status) {
    // Recorded whether or not the send succeeds, so ota_state still lists a status that a hung-up
    // device could not deliver. Direct replies and meta echoes do not pass through here and are
    // not listed.
    statuses_.push_back(status);
    send(ota::kOtaState, std::array<std::uint8_t, 1>{status});
}

void OtaUploadModule::send(std::uint8_t command, std::span<const std::uint8_t> data) {
    device_.send(frame_of(command, data));
}

}  // namespace devsim
