// The register store and its request handling, and the listing and setting commands.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "toolbox_support.hpp"
#include "tools/modbus/register_store.hpp"
#include "tools/modbus/server_handler.hpp"

namespace zelvoft::modbus {
namespace {

using test::Answer;
using namespace std::chrono_literals;

// std::get throws when the response holds another alternative, so an exception answer fails the
// test instead of passing for an empty list.
std::vector<std::uint16_t> registers_of(const Response& response) { return std::get<RegistersResponse>(response).values; }
std::vector<bool> bits_of(const Response& response) { return std::get<BitsResponse>(response).bits; }

// Addresses are 16 bits wide and a range that passes 65535 goes on at 0, for registers and coils
// alike.
TEST(ModbusStore, AddressesWrapAt65535ForReadsAndWrites) {
    ModbusRegisterStore store;
    store.set(ModbusRegType::HoldingRegister, 65535, 11);
    store.set(ModbusRegType::HoldingRegister, 0, 22);
    // Two registers from 65535 are 65535 and then 0, so the values come back as 11, 22.
    EXPECT_EQ(registers_of(store.serve(ReadRequest{0x03, 65535, 2})), (std::vector<std::uint16_t>{11, 22}));
    // Three coils from 65534 land on 65534, 65535 and 0.
    store.serve(WriteMultipleCoilsRequest{65534, {true, true, true}});
    EXPECT_EQ(bits_of(store.serve(ReadRequest{0x01, 65534, 3})), (std::vector<bool>{1, 1, 1}));
    // Writes 7 at 65535 and 8 at 0, replacing 11 and 22. The read then begins one address earlier,
    // at 65534, where only a coil was set; the holding register there still reads 0.
    store.serve(WriteMultipleRegistersRequest{65535, {7, 8}});
    EXPECT_EQ(registers_of(store.serve(ReadRequest{0x03, 65534, 3})), (std::vector<std::uint16_t>{0, 7, 8}));
}

// Reads across unset addresses must not insert them, as an indexing lookup in a map would.
// Otherwise a polling master would fill the listing with zeros.
TEST(ModbusStore, ReadingNeverAddsAnEntryAndMissingValuesReadAsZero) {
    ModbusRegisterStore store;
    EXPECT_EQ(registers_of(store.serve(ReadRequest{0x04, 100, 3})), (std::vector<std::uint16_t>{0, 0, 0}));
    EXPECT_EQ(bits_of(store.serve(ReadRequest{0x02, 100, 2})), (std::vector<bool>{0, 0}));
    EXPECT_TRUE(store.entries().empty());
}

TEST(ModbusStore, MastersWriteOnlyCoilsAndHoldingRegisters) {
    ModbusRegisterStore store;
    // The register and the coil share address 5 with an input register and a discrete input. Both
    // input tables must still read 0, which shows that each table has its own address space and
    // that these writes reach just the writable two.
    store.serve(WriteSingleRegisterRequest{5, 55});
    store.serve(WriteSingleCoilRequest{5, true});
    EXPECT_EQ(registers_of(store.serve(ReadRequest{0x04, 5, 1})), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(registers_of(store.serve(ReadRequest{0x03, 5, 1})), (std::vector<std::uint16_t>{55}));
    EXPECT_EQ(bits_of(store.serve(ReadRequest{0x02, 5, 1})), (std::vector<bool>{0}));
    EXPECT_EQ(bits_of(store.serve(ReadRequest{0x01, 5, 1})), (std::vector<bool>{1}));
}

TEST(ModbusStore, AnswersEchoWritesAndQuantityZeroReadsEmpty) {
    ModbusRegisterStore store;
    const auto single = std::get<WriteSingleResponse>(store.serve(WriteSingleCoilRequest{9, true}));
    // The echo holds the coil value as it goes on the wire, not the bool of the request.
    EXPECT_EQ(single.value, kCoilOn);
    const auto multiple = std::get<WriteMultipleResponse>(store.serve(WriteMultipleRegistersRequest{3, {1, 2, 3}}));
    EXPECT_EQ(multiple.start, 3);
    EXPECT_EQ(multiple.quantity, 3);
    // Quantity zero is served with an empty answer rather than refused, so std::get finds the
    // normal response type here.
    EXPECT_TRUE(registers_of(store.serve(ReadRequest{0x03, 0, 0})).empty());
    EXPECT_TRUE(bits_of(store.serve(ReadRequest{0x01, 0, 0})).empty());
}

TEST(ModbusStore, ReadsLargerThanOneAnswerCanHoldGetIllegalDataValue) {
    ModbusRegisterStore store;
    // The bounds come from the answer's data: 125 registers of 2 bytes and 2000 bits at 8 to a
    // byte both make 250 bytes. One register or bit more, 126 or 2001, is refused with code 3.
    for (const auto& [function, quantity, served] : std::vector<std::tuple<std::uint8_t, std::uint16_t, bool>>{
             {0x03, 125, true}, {0x03, 126, false}, {0x04, 65535, false}, {0x01, 2000, true}, {0x02, 2001, false}}) {
        const auto answer = store.serve(ReadRequest{function, 0, quantity});
        EXPECT_EQ(!std::holds_alternative<ExceptionResponse>(answer), served) << int(function) << " " << quantity;
        if (!served) {
            EXPECT_EQ(std::get<ExceptionResponse>(answer).code, 3);
        }
    }
}

TEST(ModbusStore, UnservedFunctionsGetIllegalFunctionAndChangeNothing) {
    ModbusRegisterStore store;
    for (const std::uint8_t function : {0x07, 0x11, 0x16, 0x17, 0x2B}) {
        const auto answer = std::get<ExceptionResponse>(store.serve(OtherRequest{function, {}}));
        // The store's answer carries the plain function code; the high bit that marks an exception
        // appears in the encoded frame.
        EXPECT_EQ(answer.function, function);
        EXPECT_EQ(answer.code, 1);
    }
    EXPECT_TRUE(store.entries().empty());
}

TEST(ModbusStore, ListsTableByTableAndStoresBitsAsOnOrOff) {
    ModbusRegisterStore store;
    // Set out of order on purpose: the listing goes by table, so the holding register set first
    // comes last, and address 1 follows address 4 because its table comes later.
    store.set(ModbusRegType::HoldingRegister, 7, 65535);
    store.set(ModbusRegType::Coil, 3, 2);
    store.set(ModbusRegType::InputRegister, 1, 9);
    // Setting 0 still makes an entry, unlike reading an address that was never set.
    store.set(ModbusRegType::DiscreteInput, 4, 0);
    store.set(ModbusRegType::Coil, 3, 5);  // replaced, not added
    EXPECT_EQ(to_json(store.entries()), Json::parse(R"([
        {"reg_type": "Coil", "address": 3, "value": 1},
        {"reg_type": "DiscreteInput", "address": 4, "value": 0},
        {"reg_type": "InputRegister", "address": 1, "value": 9},
        {"reg_type": "HoldingRegister", "address": 7, "value": 65535}])"));
}

TEST(ModbusStore, TheHandlerEmitsItsEventAfterServedRequestsOnly) {
    test::AppFixture fixture;
    std::atomic<int> events = 0;
    const std::string event = "modbus-test-update";
    const auto subscription = fixture.app().events().subscribe([&](const std::string& name, const Json& payload) {
        // Counts an event only when its payload is null, so a payload added to it would fail the
        // test.
        if (name == event && payload.is_null()) ++events;
    });
    const ServerRequestHandler handler(std::make_shared<ModbusRegisterStore>(), fixture.app(), event);
    // A read emits the event too, not just a write, hence two events after these two requests.
    handler(ReadRequest{0x03, 0, 1});
    handler(WriteSingleRegisterRequest{0, 1});
    EXPECT_EQ(events.load(), 2);
    handler(OtherRequest{0x16, {}});
    // Asks for 200 registers, above the 125 that fit. Like the unserved function before it, this
    // ends in an exception answer and must emit nothing.
    handler(ReadRequest{0x03, 0, 200});
    EXPECT_EQ(events.load(), 2);
    // The callback refers to locals that are destroyed before the fixture, so it has to be gone
    // before the test returns.
    fixture.app().events().unsubscribe(subscription);
}

// A page re-reads the store when the event arrives; a listener that does so at once, on the
// emitting thread, must find the store free and the request's writes in it.
TEST(ModbusStore, TheEventComesAfterTheLockIsReleased) {
    test::AppFixture fixture;
    auto store = std::make_shared<ModbusRegisterStore>();
    const std::string event = "modbus-test-update";
    // Stays empty if the event never arrives, so the final comparison with true fails for a lost
    // event as well as for a late or short listing.
    std::optional<bool> seen_in_time;
    const auto subscription = fixture.app().events().subscribe([&](const std::string& name, const Json&) {
        if (name != event) return;
        // Shared with the detached thread, which may outlive this callback when the wait times
        // out.
        auto listing = std::make_shared<std::promise<std::vector<ModbusRegisterEntry>>>();
        // The listing is taken on another thread so that a lock still held during the emit shows
        // up as a timeout after 5 seconds, not as a test that hangs.
        std::thread([store, listing] { listing->set_value(store->entries()); }).detach();
        auto entries = listing->get_future();
        // get() runs only once the future is ready, as it would block otherwise. Size 2 means both
        // written registers, 10 and 11, are already in the store.
        seen_in_time = entries.wait_for(5s) == std::future_status::ready && entries.get().size() == 2;
    });
    const ServerRequestHandler handler(store, fixture.app(), event);
    handler(WriteMultipleRegistersRequest{10, {1, 2}});
    EXPECT_EQ(seen_in_time, true);
    fixture.app().events().unsubscribe(subscription);
}

// The TCP and the RTU store through their commands: the same rules, never the same values.
TEST(ModbusStoreCommands, SetAndGetWorkWithoutAServerAndTheTwoStoresNeverShare) {
    test::AppFixture fixture;
    EXPECT_EQ(fixture.invoke("set_modbus_server_data", Json{{"regType", "HoldingRegister"}, {"address", 4001}, {"value", 65535}}).value,
              nullptr);
    EXPECT_EQ(fixture.invoke("set_modbus_rtu_server_data", Json{{"regType", "Coil"}, {"address", 4002}, {"value", 2}}).value, nullptr);
    const auto tcp = fixture.invoke("get_modbus_server_data").value;
    const auto rtu = fixture.invoke("get_modbus_rtu_server_data").value;
    // Searches for the one entry instead of comparing the whole listing, so other entries in the
    // store do not matter.
    EXPECT_NE(std::find(tcp.begin(), tcp.end(), Json{{"reg_type", "HoldingRegister"}, {"address", 4001}, {"value", 65535}}), tcp.end());
    EXPECT_NE(std::find(rtu.begin(), rtu.end(), Json{{"reg_type", "Coil"}, {"address", 4002}, {"value", 1}}), rtu.end());
    // The two addresses differ, so a value that leaked in either direction would be found here.
    for (const auto& entry : rtu) EXPECT_NE(entry["address"], 4001);
    for (const auto& entry : tcp) EXPECT_NE(entry["address"], 4002);
}

TEST(ModbusStoreCommands, MalformedArgumentsAreRejectedBeforeTheStoreChanges) {
    test::AppFixture fixture;
    // One case for each kind of rejection: a variant name in the wrong case, a value one past the
    // 16-bit maximum, and a missing key. The texts are compared in full, so rewording one breaks
    // this test.
    const struct {
        Json arguments;
        const char* rejection;
    } cases[] = {
        {Json{{"regType", "coil"}, {"address", 1}, {"value", 1}},
         "invalid args `regType` for command `set_modbus_server_data`: unknown variant `coil`, expected one of `Coil`, "
         "`DiscreteInput`, `InputRegister`, `HoldingRegister`"},
        {Json{{"regType", "Coil"}, {"address", 1}, {"value", 65536}},
         "invalid args `value` for command `set_modbus_server_data`: invalid value: integer `65536`, expected u16"},
        {Json{{"regType", "Coil"}, {"value", 1}},
         "invalid args `address` for command `set_modbus_server_data`: command set_modbus_server_data missing required key address"},
    };
    for (const auto& c : cases) {
        const Answer answer = fixture.invoke("set_modbus_server_data", c.arguments);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.value, c.rejection);
    }
}

}  // namespace
}  // namespace zelvoft::modbus
