// The simulator's faults on chosen answers: one frame of the k-th answer from now damaged,
// dropped or cut off, and the device's own sensor report in front of an answer. They must hit
// exactly the answer and frame they name, count answers as the device gives them, and leave
// every other byte as a well-behaved device sends it.
#include "devsim_protocol/config_device_fixture.hpp"

#include <stdexcept>
#include <string_view>

namespace zelvoft::test {
namespace {

// The sht3x answers a SensorData read with 23.5 °C, then 45 %.
const Bytes temperature = hex("CEDE540141BC0000A8ECED");
// A frame here is CE DE, the instruction, its data, a check byte and EC ED. The check byte is the
// XOR of the instruction and the data: 54 ^ 01 ^ 42 ^ 34 = 23.
const Bytes humidity = hex("CEDE54014234000023ECED");
// Damage flips all the bits of the check byte and leaves the rest alone: A8 becomes 57, and below
// 23 becomes DC. With bad_checksums and damage both on this frame it must stay 57, since a second
// flip would bring A8 back.
const Bytes temperature_damaged = hex("CEDE540141BC000057ECED");
const Bytes humidity_damaged = hex("CEDE540142340000DCECED");

// Positions name the frames of the answer as the device made it, so dropping frame 0 leaves the
// humidity at position 1 for a second fault. An answer held back by drop_replies counts, and so
// does one too short to have the frame; with carrying, only answers to matching requests do. Left
// out, answer is 1 and keep is 3, the header and instruction. A cut loses the trailer whatever
// keep says: 100 leaves 9 of the 11 bytes.
TEST_F(ConfigDevice, AnAnswerFrameFaultHitsOnlyTheFrameOfTheAnswerItNames) {
    // An empty object in the state's place checks nothing and makes room for faults_left. Those
    // are compared before the closing wake, so its answer does not lower the counts: answer 3
    // carrying 54 is left at 2 after one sensor read and one type read.
    const std::vector<FaultCase> cases{
        {"a damaged frame carries a wrong check byte",
         Json::parse(R"({"answer_frame_faults":[{"answer":1,"frame":1,"action":"damage"}]})"), {read_sensor_data},
         join({temperature, humidity_damaged})},
        {"a dropped frame is not sent, in the answer it names",
         Json::parse(R"({"answer_frame_faults":[{"answer":2,"frame":0,"action":"drop"}]})"),
         {read_sensor_data, read_sensor_data, read_sensor_data}, join({temperature, humidity, humidity, temperature, humidity}),
         Json::object(), {{"answer_frame_faults", Json::array()}}},
        {"a cut frame keeps its header and instruction, and the rest of the answer follows",
         Json::parse(R"({"answer_frame_faults":[{"frame":0,"action":"cut"}]})"), {read_sensor_data},
         join({hex("CEDE54"), humidity})},
        {"a cut frame keeps the bytes it is told to",
         Json::parse(R"({"answer_frame_faults":[{"frame":0,"action":"cut","keep":5}]})"), {read_sensor_data},
         join({hex("CEDE540141"), humidity})},
        {"a cut frame never keeps its trailer",
         Json::parse(R"({"answer_frame_faults":[{"frame":1,"action":"cut","keep":100}]})"), {read_sensor_data, read_type},
         join({temperature, hex("CEDE54014234000023"), type_sht3x})},
        {"with carrying, only answers to frames carrying it count",
         Json::parse(R"({"answer_frame_faults":[{"answer":1,"carrying":"54","frame":0,"action":"drop"}]})"),
         {read_type, read_sensor_data}, join({type_sht3x, humidity})},
        {"an answer without the frame is left whole and still counts",
         Json::parse(R"({"answer_frame_faults":[{"answer":1,"frame":1,"action":"drop"}]})"), {read_type, read_sensor_data},
         join({type_sht3x, temperature, humidity}), Json::object(), {{"answer_frame_faults", Json::array()}}},
        {"an answer kept back by drop_replies counts",
         Json::parse(R"({"drop_replies":1,"answer_frame_faults":[{"answer":2,"frame":1,"action":"drop"}]})"),
         {read_sensor_data, read_sensor_data}, temperature},
        {"a repeating fault hits its answer and every one after it",
         Json::parse(R"({"answer_frame_faults":[{"answer":2,"frame":1,"action":"drop","repeat":true}]})"),
         {read_sensor_data, read_sensor_data, read_sensor_data}, join({temperature, humidity, temperature, temperature}),
         Json::object(), {{"answer_frame_faults", Json::parse(R"([{"answer":1,"repeat":true,"frame":1,"action":"drop"}])")}}},
        {"a fault still ahead counts down the answers",
         Json::parse(R"({"answer_frame_faults":[{"answer":3,"carrying":"54","frame":0,"action":"cut"}]})"),
         {read_sensor_data, read_type}, join({temperature, humidity, type_sht3x}),
         Json::object(), {{"answer_frame_faults", Json::parse(R"([{"answer":2,"carrying":"54","frame":0,"action":"cut","keep":3}])")}}},
        {"a damaged frame stays damaged under bad_checksums",
         Json::parse(R"({"bad_checksums":1,"answer_frame_faults":[{"frame":0,"action":"damage"}]})"), {read_sensor_data},
         join({temperature_damaged, humidity_damaged})},
        {"faults on two frames of one answer",
         Json::parse(R"({"answer_frame_faults":[{"frame":0,"action":"drop"},{"frame":1,"action":"damage"}]})"),
         {read_sensor_data}, humidity_damaged},
        {"each plain frame of a Batch answered one by one is a frame of the answer",
         Json::parse(R"({"replies_one_by_one":true,"answer_frame_faults":[{"frame":1,"action":"drop"}]})"), {read_euis},
         hex("CEDE11001122334455667711ECED")},
    };
    // check_fault_case loads the profile again and clears the fault before it returns, so what is
    // left of a fault, such as the repeating one, does not reach the next case.
    for (const auto& fault_case : cases) check_fault_case(fault_case);
}

// The report's frames are extra and have no position in the answer: with damage on frame 0, the
// reported temperature stays whole and the answer's own is damaged. drop_replies takes away the
// answer but not the report in front of it. Left out, before_answer is 1; a repeating report stays
// at 1 instead of being used up.
TEST_F(ConfigDevice, AnUnaskedReportGoesInFrontOfTheAnswerItNames) {
    // Carrying 03 matches the type reads, 02 03 00, and not the sensor read between them, 02 54
    // 00, so that report comes twice in three answers.
    const std::vector<FaultCase> cases{
        {"every channel's frame in channel order", Json::parse(R"({"unasked_reports":[{"before_answer":2}]})"),
         {read_type, read_type}, join({type_sht3x, temperature, humidity, type_sht3x}),
         Json::object(), {{"unasked_reports", Json::array()}}},
        {"only the channels listed", Json::parse(R"({"unasked_reports":[{"before_answer":1,"frames":[1]}]})"),
         {read_sensor_data}, join({humidity, temperature, humidity})},
        {"also when the answer behind it is dropped",
         Json::parse(R"({"drop_replies":1,"unasked_reports":[{"before_answer":1,"frames":"all"}]})"), {read_type},
         join({temperature, humidity})},
        {"before every answer to frames carrying it",
         Json::parse(R"({"unasked_reports":[{"before_answer":1,"carrying":"03","repeat":true,"frames":[0]}]})"),
         {read_type, read_sensor_data, read_type}, join({temperature, type_sht3x, temperature, humidity, temperature, type_sht3x}),
         Json::object(), {{"unasked_reports", Json::parse(R"([{"before_answer":1,"carrying":"03","repeat":true,"frames":[0]}])")}}},
        {"beside a frame fault on the same answer",
         Json::parse(R"({"unasked_reports":[{"frames":[0]}],"answer_frame_faults":[{"frame":0,"action":"damage"}]})"),
         {read_sensor_data}, join({temperature, temperature_damaged, humidity})},
    };
    // The wait inside ends on the expected number of bytes, so a case needs some bytes to come.
    // Where the answer itself is dropped, the 22 bytes of the report serve.
    for (const auto& fault_case : cases) check_fault_case(fault_case);
}

// Only the type is read, so the temperature in the report must come from the values held. The key
// is the instruction and channel; the data is the type, 01, then 19.0 as a big-endian float, 41 98
// 00 00, which makes the check byte 8C.
TEST_F(ConfigDevice, AnUnaskedReportCarriesTheValuesTheDeviceHolds) {
    // 19 °C on channel 0; channel 1 as loaded.
    device.config_set_value("54/0", hex("0141980000"));
    // An empty entry takes the defaults: once, before the next answer, with all channels.
    device.config_fault(Json::parse(R"({"unasked_reports":[{}]})"));
    // A second report, in front of the closing wake's answer, would show up here as extra bytes.
    EXPECT_EQ(answers_to({read_type}), join({hex("CEDE5401419800008CECED"), humidity, type_sht3x}));
}

TEST_F(ConfigDevice, RefusesABadAnswerFaultWholeNamingTheBadMember) {
    // Both lists are filled first, so that a refused command which cleared or replaced either
    // would show in the dump. No request is written in this test, so the counts 2 and 3 stand
    // still between the comparisons.
    device.config_fault(Json::parse(R"({"answer_frame_faults":[{"answer":2,"frame":1,"action":"drop"}],
                                        "unasked_reports":[{"before_answer":3}]})"));
    // The helper compares the end of the error, so these texts must run to its last character. The
    // index names the entry at fault: with a good entry first and "answer":0 in the second, it is
    // [1]. The limit "below 2" comes from the two channels of the loaded sht3x.
    check_refused_whole({
        {R"({"answer_frame_faults":{"frame":0,"action":"drop"}})", "answer_frame_faults must be a list"},
        {R"({"answer_frame_faults":[3]})", "answer_frame_faults[0] must be an object"},
        {R"({"answer_frame_faults":[{"action":"drop"}]})", "answer_frame_faults[0] needs frame and action"},
        {R"({"answer_frame_faults":[{"frame":0,"action":"lose"}]})", "answer_frame_faults[0].action must be damage, drop or cut"},
        {R"({"answer_frame_faults":[{"frame":-1,"action":"drop"}]})",
         "answer_frame_faults[0].frame must be a frame position, 0 for the first"},
        {R"({"answer_frame_faults":[{"frame":0,"action":"drop"},{"answer":0,"frame":0,"action":"drop"}]})",
         "answer_frame_faults[1].answer must be a number of answers, 1 for the next"},
        {R"({"answer_frame_faults":[{"carrying":"5","frame":0,"action":"drop"}]})",
         "answer_frame_faults[0].carrying must be an instruction (two hex digits)"},
        {R"({"answer_frame_faults":[{"repeat":1,"frame":0,"action":"drop"}]})", "answer_frame_faults[0].repeat must be true or false"},
        {R"({"answer_frame_faults":[{"frame":0,"action":"cut","keep":0}]})",
         "answer_frame_faults[0].keep must be a number of bytes, at least 1"},
        {R"({"answer_frame_faults":[{"frame":0,"action":"drop","keep":3}]})", "answer_frame_faults[0].keep is only for the action cut"},
        {R"({"answer_frame_faults":[{"frame":0,"action":"drop","channel":1}]})",
         "answer_frame_faults[0].channel is no member: answer, carrying, repeat, frame, action or keep"},
        {R"({"unasked_reports":[{"frames":[2]}]})", "unasked_reports[0].frames must be \"all\" or a list of channel positions below 2"},
        {R"({"unasked_reports":[{"frames":[]}]})", "unasked_reports[0].frames must be \"all\" or a list of channel positions below 2"},
        {R"({"unasked_reports":[{"before_answer":0}]})", "unasked_reports[0].before_answer must be a number of answers, 1 for the next"},
        {R"({"unasked_reports":[{"answer":1}]})", "unasked_reports[0].answer is no member: before_answer, carrying, repeat or frames"},
        // Good keys and a clear beside a bad list change nothing either.
        {R"({"clear":true,"drop_replies":2,"unasked_reports":"all"})", "unasked_reports must be a list"},
    });

    // The same empty entry is accepted under sht3x, so the refusal comes from the loaded profile
    // and not from the form of the command.
    device.config_load("dtu");
    EXPECT_THROW(device.config_fault(Json::parse(R"({"unasked_reports":[{}]})")), std::runtime_error)
        << "a device without sensor channels has no report to send";
}

}  // namespace
}  // namespace zelvoft::test
