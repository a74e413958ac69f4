/*
 * Answers decoded Modbus requests from four in-memory tables, and lets commands list or change the
 * same tables. The numeric value of a register type picks both its table and its JSON name.
 * Serving, listing and setting each hold the mutex for as long as they touch the tables, so none
 * of them sees another's work half done.
 */
#include "tools/modbus/register_store.hpp"

#include <fmt/format.h>

#include <string_view>

namespace zelvoft::modbus {
namespace {

// Indexed by the numeric value of ModbusRegType, for writing JSON and for parsing it, so the order
// must follow the enum.
constexpr std::array<std::string_view, 4> kRegTypeNames{"Coil", "DiscreteInput", "InputRegister", "HoldingRegister"};

bool is_bit_table(ModbusRegType type) { return type == ModbusRegType::Coil || type == ModbusRegType::DiscreteInput; }

// Every function code other than the three named ones falls through to the holding registers, so
// callers pass only the codes of a ReadRequest.
ModbusRegType read_table_of(std::uint8_t function) {
    switch (function) {
        case function::kReadCoils: return ModbusRegType::Coil;
        case function::kReadDiscreteInputs: return ModbusRegType::DiscreteInput;
        case function::kReadInputRegisters: return ModbusRegType::InputRegister;
        default: return ModbusRegType::HoldingRegister;
    }
}

// The sum is formed as std::size_t and then cut to 16 bits: start 65535 with offset 1 gives 65536,
// which becomes 0. The result is therefore a valid index into the 65536 slots.
std::uint16_t address_at(std::uint16_t start, std::size_t offset) { return static_cast<std::uint16_t>(start + offset); }

}  // namespace

Json to_json(const ModbusRegisterEntry& entry) {
    return Json{{"reg_type", kRegTypeNames[static_cast<std::size_t>(entry.reg_type)]},
                {"address", entry.address},
                {"value", entry.value}};
}

Json to_json(const std::vector<ModbusRegisterEntry>& entries) {
    Json list = Json::array();
    for (const auto& entry : entries) list.push_back(to_json(entry));
    return list;
}

ModbusRegisterStore::ModbusRegisterStore() {
    for (auto& table : tables_) table = std::make_unique<Table>();
}

Response ModbusRegisterStore::serve(const Request& request) {
    // Held until the visitor has built its answer. The mutex is not recursive, so the visitor
    // works on table() and put() and must not call set() or entries().
    std::lock_guard lock(mutex_);
    struct Visitor {
        ModbusRegisterStore& store;
        Response operator()(const ReadRequest& r) const {
            const auto type = read_table_of(r.function);
            const auto& table = store.table(type);
            if (is_bit_table(type)) {
                // Checked before anything is allocated. 2000 bits pack into 250 bytes, the same as
                // 125 registers of two bytes, so the byte count fits in one byte.
                if (r.quantity > kMaxReadBits) return ExceptionResponse{r.function, exception_code::kIllegalDataValue};
                std::vector<bool> bits(r.quantity);
                for (std::size_t i = 0; i < r.quantity; ++i) bits[i] = table.values[address_at(r.start, i)] != 0;
                return BitsResponse{r.function, std::move(bits)};
            }
            if (r.quantity > kMaxReadRegisters) return ExceptionResponse{r.function, exception_code::kIllegalDataValue};
            std::vector<std::uint16_t> values(r.quantity);
            for (std::size_t i = 0; i < r.quantity; ++i) values[i] = table.values[address_at(r.start, i)];
            return RegistersResponse{r.function, std::move(values)};
        }
        Response operator()(const WriteSingleCoilRequest& r) const {
            store.table(ModbusRegType::Coil).put(r.address, r.on ? 1 : 0);
            return WriteSingleResponse{function::kWriteSingleCoil, r.address, r.on ? kCoilOn : kCoilOff};
        }
        Response operator()(const WriteSingleRegisterRequest& r) const {
            store.table(ModbusRegType::HoldingRegister).put(r.address, r.value);
            return WriteSingleResponse{function::kWriteSingleRegister, r.address, r.value};
        }
        Response operator()(const WriteMultipleCoilsRequest& r) const {
            auto& coils = store.table(ModbusRegType::Coil);
            // A run past the end goes on at 0: three coils from 65534 land on 65534, 65535 and 0.
            for (std::size_t i = 0; i < r.bits.size(); ++i) coils.put(address_at(r.start, i), r.bits[i] ? 1 : 0);
            return WriteMultipleResponse{function::kWriteMultipleCoils, r.start, static_cast<std::uint16_t>(r.bits.size())};
        }
        Response operator()(const WriteMultipleRegistersRequest& r) const {
            auto& registers = store.table(ModbusRegType::HoldingRegister);
            for (std::size_t i = 0; i < r.values.size(); ++i) registers.put(address_at(r.start, i), r.values[i]);
            return WriteMultipleResponse{function::kWriteMultipleRegisters, r.start,
                                         static_cast<std::uint16_t>(r.values.size())};
        }
        Response operator()(const OtherRequest& r) const {
            return ExceptionResponse{r.function, exception_code::kIllegalFunction};
        }
    };
    return std::visit(Visitor{*this}, request);
}

std::vector<ModbusRegisterEntry> ModbusRegisterStore::entries() const {
    std::vector<ModbusRegisterEntry> list;
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    // Counted under the same lock as the copying below, so the reserved size is exactly the number
    // of entries pushed.
    for (const auto& table : tables_) count += table->written.count();
    list.reserve(count);
    for (const auto type : {ModbusRegType::Coil, ModbusRegType::DiscreteInput, ModbusRegType::InputRegister,
                            ModbusRegType::HoldingRegister}) {
        const auto& entries_of = table(type);
        // The counter is wider than 16 bits because a std::uint16_t would wrap from 65535 to 0 and
        // the loop would never end.
        for (std::size_t address = 0; address < entries_of.values.size(); ++address) {
            // The mark decides, not the value, so an address that was written with 0 is still
            // listed.
            if (!entries_of.written.test(address)) continue;
            list.push_back({type, static_cast<std::uint16_t>(address), entries_of.values[address]});
        }
    }
    return list;
}

void ModbusRegisterStore::set(ModbusRegType type, std::uint16_t address, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    // A value of 5 is stored as 1 in a coil but stays 5 in a holding register.
    table(type).put(address, is_bit_table(type) ? (value != 0 ? 1 : 0) : value);
}

}  // namespace zelvoft::modbus

namespace zelvoft {

// The index of the matching name becomes the enum value. The comparison is case-sensitive, so
// "coil" is rejected with the list of accepted names.
modbus::ModbusRegType ArgValue<modbus::ModbusRegType>::read(const Json& value) {
    if (!value.is_string()) throw_invalid_type(value, "enum ModbusRegType");
    const auto& text = value.get_ref<const std::string&>();
    for (std::size_t i = 0; i < modbus::kRegTypeNames.size(); ++i) {
        if (text == modbus::kRegTypeNames[i]) return static_cast<modbus::ModbusRegType>(i);
    }
    throw ArgReason(fmt::format("unknown variant `{}`, expected one of `Coil`, `DiscreteInput`, `InputRegister`, `HoldingRegister`", text));
}

}  // namespace zelvoft
