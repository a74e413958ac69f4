#pragma once
// The four tables of a Modbus server (coils, discrete inputs, input registers, holding
// registers) behind one lock. Each server kind has its own store, created empty on first use
// and kept until the process ends: a stop and a new start serve the same values again.
//
// A table holds only the addresses that were written; an address without an entry reads as
// off or 0, and reading never adds one. The values live in flat 65536-slot arrays with a mark
// per written address, so no write can fail half-way (nothing is allocated under the lock).
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/command_args.hpp"
#include "base/json.hpp"
#include "tools/modbus/pdu.hpp"

namespace zelvoft::modbus {

enum class ModbusRegType : std::uint8_t { Coil = 0, DiscreteInput = 1, InputRegister = 2, HoldingRegister = 3 };

struct ModbusRegisterEntry {
    ModbusRegType reg_type;
    std::uint16_t address;
    std::uint16_t value;
};

Json to_json(const ModbusRegisterEntry& entry);
Json to_json(const std::vector<ModbusRegisterEntry>& entries);

// The largest reads one answer can carry (its byte count is one byte).
inline constexpr std::uint16_t kMaxReadRegisters = 125;
inline constexpr std::uint16_t kMaxReadBits = 2000;

class ModbusRegisterStore {
public:
    ModbusRegisterStore();

    // Serves one decoded request wholly under the lock, so it is atomic with respect to all
    // other requests and commands. Addresses wrap at 65535. Functions other than the four
    // reads and four writes answer Illegal Function; a read larger than one answer can hold
    // answers Illegal Data Value.
    Response serve(const Request& request);

    // Every entry: coils, discrete inputs, input registers, holding registers, each table in
    // address order.
    std::vector<ModbusRegisterEntry> entries() const;

    // Coils and discrete inputs store whether `value` is not 0.
    void set(ModbusRegType type, std::uint16_t address, std::uint16_t value);

private:
    struct Table {
        std::array<std::uint16_t, 65536> values{};
        std::bitset<65536> written;
        void put(std::uint16_t address, std::uint16_t value) {
            values[address] = value;
            written.set(address);
        }
    };
    Table& table(ModbusRegType type) { return *tables_[static_cast<std::size_t>(type)]; }
    const Table& table(ModbusRegType type) const { return *tables_[static_cast<std::size_t>(type)]; }

    mutable std::mutex mutex_;
    std::array<std::unique_ptr<Table>, 4> tables_;
};

}  // namespace zelvoft::modbus

namespace zelvoft {
// "Coil", "DiscreteInput", "InputRegister" or "HoldingRegister", matched exactly.
template <>
struct ArgValue<modbus::ModbusRegType> {
    static modbus::ModbusRegType read(const Json& value);
};
}  // namespace zelvoft
