// The simulator as a configuration-protocol device, driven on its pseudo-terminal with frames
// written out byte by byte: it must answer reads, batches and sets as a device does, keep
// what it was told, and misbehave exactly as asked.
#include "devsim_protocol/config_device_fixture.hpp"
#include "support/line_settings.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zelvoft::test {
namespace {

using namespace std::chrono_literals;

// A read is 02, the instruction and an index, and its answer starts with the instruction itself.
// The wake, 02 00 00, gets an acknowledgement instead: 01, the instruction and a code, 0 for
// success.
TEST_F(ConfigDevice, AnswersAReadWithTheInstructionAndAWakeWithAReply) {
    EXPECT_EQ(answers_to({read_type}), type_sht3x);
    // With no requests, answers_to sends the wake alone and strips its answer, so an empty result
    // means nothing came before that answer.
    EXPECT_EQ(answers_to({}), Bytes{});
}

// The length byte counts the entries' bytes: 0x12 is 18, two entries of one instruction byte and
// eight data bytes. The 06 in the request covers two reads of three bytes.
TEST_F(ConfigDevice, AnswersABatchReadWithOneBatchFrame) {
    // The answer's entries carry no length of their own.
    EXPECT_EQ(answers_to({read_euis}),
              hex("CEDEFF121100112233445566771270B3D57ED000000157ECED"));
}

// Both answer frames start with 51 01, where 01 is the sensor type, and carry no channel number.
// Their order alone tells the channels apart, so the frames are compared joined in channel order.
TEST_F(ConfigDevice, AnswersEachSensorChannelInAFrameOfItsOwn) {
    // As big-endian floats the limits are 60/-20 on channel 0 and 90/10 on channel 1.
    EXPECT_EQ(answers_to({hex("CEDE02510152ECED")}),
              join({hex("CEDE510142700000C1A0000003ECED"), hex("CEDE510142B4000041200000C7ECED")}));
}

TEST_F(ConfigDevice, AppliesASetAndShowsItInTheStateDump) {
    EXPECT_EQ(answers_to({set_sf_10}), sf_set);

    // answers_to returns after the closing wake is answered, so the set written before it has been
    // dealt with by the time the state is read.
    const Json state = device.config_state();
    EXPECT_EQ(state["values"]["1C"], "0A");
    ASSERT_EQ(state["sets"].size(), 1u);
    // An instruction without channels is its own key. The code is the one the acknowledgement
    // carries, 0 for a set that was taken.
    EXPECT_EQ(state["sets"][0], (Json{{"key", "1C"}, {"instr", "1C"}, {"data", "0A"}, {"code", 0}}));
    // set_frames keeps the frame as received, header and trailer included, while sets holds the
    // entries found in it.
    EXPECT_EQ(state["set_frames"], Json::array({"CEDE1C0A16ECED"}));
}

// The entries name no channel, so the device counts them: the first 51 in a frame is channel 0,
// the second channel 1. The length 0x14 is 20, two entries of ten bytes. The refusal code 0x15 is
// the 21 in the state dump.
TEST_F(ConfigDevice, TheNthSensorSettingOfAnInstructionInOneFrameIsChannelN) {
    // Two UpDown writes for the temperature-humidity type (1): limits 50/-10, then 80/20.
    EXPECT_EQ(answers_to({hex("CEDEFF14510142480000C1200000510142A0000041A0000003ECED")}),
              hex("CEDEFF06015100015100F9ECED"));
    // The same write for the door type (9) is refused: wrong device.
    EXPECT_EQ(answers_to({hex("CEDE510942480000C1200000B3ECED")}), hex("CEDE01511545ECED"));

    const Json state = device.config_state();
    // The state is read after the refused write too, so these values also show that it changed
    // nothing. The stored form is the type byte and both limits, without the instruction.
    EXPECT_EQ(state["values"]["51/0"], "0142480000C1200000");
    EXPECT_EQ(state["values"]["51/1"], "0142A0000041A00000");
    // A refused set is logged as well, here as the last one.
    EXPECT_EQ(state["sets"].back()["code"], 21);
}

// The check byte is right, 13 ^ 00 = 13, so the frame itself is good and only its data is too
// short. The device answers with code 0E.
TEST_F(ConfigDevice, RefusesASetCutShortWithoutChangingAnything) {
    // A one-byte AppKey.
    EXPECT_EQ(answers_to({hex("CEDE130013ECED")}), hex("CEDE01130E1CECED"));
    // All 16 bytes must still be there; the one byte sent must not have replaced even the first.
    EXPECT_EQ(device.config_state()["values"]["13"], "2B7E151628AED2A6ABF7158809CF4F3C");
}

// Codes in the answers are the hex of the numbers in faults and dumps: busy is 0x14, 20. A refused
// set leaves the old value, "07" for 1C. A count such as busy or bad_checksums is used up by one
// answer, and the next comes out normal. In a Batch answer a busy read entry takes the
// acknowledgement form, 01 12 14, so the length is 9 + 3 = 0x0C.
TEST_F(ConfigDevice, InjectedFaultsShapeTheAnswersExactly) {
    const Bytes set_trials_14 = hex("CEDE1D0E13ECED");
    // check_fault_case waits for the expected bytes and then clears the fault. A request that gets
    // no answer is therefore followed by one that does: without it the clear, which does not
    // travel on the line, could overtake the request and the fault would go untested. split_at
    // counts bytes from the start of the whole answer, so 11 falls between two 11-byte frames.
    const std::vector<FaultCase> cases{
        {"drop one answer", {{"drop_replies", 1}}, {read_type, read_type}, type_sht3x},
        // A refused set is not taken.
        {"error code", {{"error_codes", {{"1C", 9}}}}, {set_sf_10}, hex("CEDE011C0914ECED"), {{"values", {{"1C", "07"}}}}},
        {"wake refused", {{"error_codes", {{"00", 5}}}}, {wake}, hex("CEDE01000504ECED")},
        {"busy then ok", {{"busy", {{"1C", 1}}}}, {set_sf_10, set_sf_10}, join({hex("CEDE011C1409ECED"), sf_set})},
        {"junk between frames", {{"junk_hex", "55AACE"}}, {read_type}, join({hex("55AACE"), type_sht3x})},
        {"bad checksum once", {{"bad_checksums", 1}}, {read_type, read_type}, join({hex("CEDE0301FDECED"), type_sht3x})},
        {"silent heartbeat", {{"silent_heartbeats", true}}, {read_sensor_data, read_type}, type_sht3x},
        {"split anywhere", {{"split_at", {1, 4}}, {"split_pause_ms", 5}}, {read_type}, type_sht3x},
        // A cut where the second frame starts, and one inside the first: the same bytes, only later.
        {"frames paused apart and cut", {{"frame_pause_ms", 5}, {"split_at", {3, 11}}, {"split_pause_ms", 5}},
         {read_sensor_data}, join({hex("CEDE540141BC0000A8ECED"), hex("CEDE54014234000023ECED")})},
        // Type 1, protocol 6, software 2.1, region 5, battery 3: the profile's long form shortened.
        {"short BaseInfo", {{"short_base_info", true}}, {hex("CEDE02070005ECED")}, hex("CEDE0701060201050305ECED")},
        // RSSI -75 (B5 FF), SNR -10, SF 7 without the leading 0.
        {"short link-test result", {{"short_link_test", true}}, {hex("CEDE060006ECED")}, hex("CEDE06B5FFF607BDECED")},
        // The Batch answer acknowledges NbTrials alone, and SF stays as it was.
        {"a set passed over in silence", {{"unanswered_sets", {"1C"}}}, {set_sf_and_trials},
         hex("CEDEFF03011D00E0ECED"), {{"values", {{"1C", "07"}, {"1D", "0E"}}}}},
        {"a frame of silently passed sets alone", {{"unanswered_sets", {"1C"}}}, {set_sf_10, read_type}, type_sht3x,
         {{"values", {{"1C", "07"}}}}},
        // The requests counted are the reads and the closing wake.
        {"a lost frame is neither taken nor answered", Json::parse(R"({"frame_plan":[{"lose":true}]})"),
         {set_sf_10, read_type}, type_sht3x,
         {{"lost_frames", 1}, {"requests", 2}, {"set_frames", Json::array()}, {"values", {{"1C", "07"}}}}},
        // The frames before the one carrying NbTrials are answered as usual.
        {"a step waits for a frame carrying its instruction", Json::parse(R"({"frame_plan":[{"carrying":"1D","lose":true}]})"),
         {set_sf_10, read_type, set_sf_and_trials, read_type}, join({sf_set, type_sht3x, type_sht3x}),
         {{"lost_frames", 1}, {"values", {{"1C", "0A"}, {"1D", "10"}}}}},
        // A Batch read of AppEui carries 12: its entry at position 1 is busy, DevEui is answered.
        {"a read carries what it reads", Json::parse(R"({"frame_plan":[{"carrying":"12","busy_entries":[1]}]})"),
         {read_type, read_euis}, join({type_sht3x, hex("CEDEFF0C110011223344556677011214E5ECED")})},
        {"busy entries are refused and the rest taken", Json::parse(R"({"frame_plan":[{"busy_entries":[0]}]})"),
         {set_sf_and_trials}, hex("CEDEFF06011C14011D00ECECED"),
         {{"values", {{"1C", "07"}, {"1D", "0E"}}},
          {"sets", Json::parse(R"([{"key":null,"instr":"1C","data":"0A","code":20},
                                   {"key":"1D","instr":"1D","data":"0E","code":0}])")}}},
        // An empty step passes the first frame on as it is; a plain frame's entry is at position 0.
        {"busy entry of a plain frame", Json::parse(R"({"frame_plan":[{},{"busy_entries":[0]}]})"),
         {read_type, read_type}, join({type_sht3x, hex("CEDE01031416ECED")})},
        // The lost frame does not use up the one set frame the device still takes: NbTrials is taken.
        {"a lost frame is no set frame", Json::parse(R"({"mute_after_set_frames":1,"frame_plan":[{"lose":true}]})"),
         {set_sf_10, read_type, set_trials_14}, join({type_sht3x, trials_set}),
         {{"lost_frames", 1}, {"set_frames", Json::array({"CEDE1D0E13ECED"})}, {"values", {{"1C", "07"}, {"1D", "0E"}}}}},
        {"one plain frame per answer entry", {{"replies_one_by_one", true}}, {set_sf_and_trials, read_euis},
         join({sf_set, trials_set, hex("CEDE11001122334455667711ECED"), hex("CEDE1270B3D57ED0000001ABECED")})},
    };
    // The state is compared after the clear, so a case can name values, logs and counters there;
    // what remains of the fault itself belongs in faults_left.
    for (const auto& fault_case : cases) check_fault_case(fault_case);
}

TEST_F(ConfigDevice, FallsSilentAfterTheSetFramesItWasGivenUntilTheFaultIsCleared) {
    device.config_fault({{"mute_after_set_frames", 1}});
    // answers_to is no use while the device is mute, as its closing wake would go unanswered until
    // the time limit. The acknowledgement is read by its length instead.
    write_all(port.fd(), set_sf_10);
    EXPECT_EQ(read_bytes(sf_set.size()), sf_set);

    // Neither a read nor NbTrials 14 is taken or answered now.
    write_all(port.fd(), join({read_type, hex("CEDE1D0E13ECED")}));
    // Frames swallowed in silence give nothing to read, so the muted_frames counter is polled
    // until both are in, the type read and the NbTrials set. Going on sooner could let the clear
    // below overtake them.
    Json state = device.config_state();
    // If the count stays short of 2 the loop gives up after ten seconds, and the check behind it
    // reports the number reached.
    for (const auto deadline = std::chrono::steady_clock::now() + generous;
         state["muted_frames"] != 2 && std::chrono::steady_clock::now() < deadline; state = device.config_state()) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(state["muted_frames"], 2);
    EXPECT_EQ(state["values"]["1C"], "0A");
    // The value is hex: NbTrials is still 16, not the 14 (0E) that was sent.
    EXPECT_EQ(state["values"]["1D"], "10");
    // 0 means that no more set frames are taken and the device is mute. It does not mean that the
    // fault is off; null does that.
    EXPECT_EQ(state["faults"]["mute_after_set_frames"], 0);

    device.config_fault({{"mute_after_set_frames", nullptr}});
    EXPECT_EQ(answers_to({read_type}), type_sht3x) << "nothing held back comes out after the fault";
}

TEST_F(ConfigDevice, SplitAnswersComeInPiecesAndLateAnswersLate) {
    // The pause adds to the delay: the first three bytes are due after 200 ms and the other four
    // 400 ms later, at 600 ms.
    device.config_fault({{"split_at", {3}}, {"split_pause_ms", 400}, {"reply_delay_ms", 200}});
    // Taken before the write, so the time measured includes all of the device's waiting. Only
    // lower bounds are checked, which a slow machine cannot break.
    const auto start = std::chrono::steady_clock::now();
    write_all(port.fd(), read_type);
    EXPECT_EQ(read_bytes(3), hex("CEDE03"));
    const auto first_piece = std::chrono::steady_clock::now();
    EXPECT_EQ(read_bytes(4), hex("0102ECED"));
    const auto second_piece = std::chrono::steady_clock::now();
    EXPECT_GE(first_piece - start, 200ms);
    EXPECT_GE(second_piece - start, 600ms);
}

TEST_F(ConfigDevice, TheFramesOfOneAnswerComeThePauseApartAndAnAnswerOfOneFrameDoesNotWait) {
    // A sensor answer has a frame for each of the two channels, so the second is due at 200 + 400
    // = 600 ms.
    device.config_fault({{"frame_pause_ms", 400}, {"reply_delay_ms", 200}});
    EXPECT_EQ(device.config_state()["faults"]["frame_pause_ms"], 400);
    const auto start = std::chrono::steady_clock::now();
    write_all(port.fd(), read_sensor_data);
    // Eleven bytes are one whole frame: 2 of header, the instruction, 5 of data, the check byte
    // and 2 of trailer.
    EXPECT_EQ(read_bytes(11), hex("CEDE540141BC0000A8ECED")) << "the temperature's frame alone";
    const auto first_frame = std::chrono::steady_clock::now();
    EXPECT_EQ(read_bytes(11), hex("CEDE54014234000023ECED"));
    const auto second_frame = std::chrono::steady_clock::now();
    EXPECT_GE(first_frame - start, 200ms);
    EXPECT_GE(second_frame - start, 600ms);

    // A pause put behind a lone frame would hold the wake's answer back to at least 200 + 400 ms,
    // so staying under 600 rules it out. This is an upper bound and, unlike those above, depends
    // on the machine keeping up.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(answers_to({read_type}), type_sht3x);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 600ms) << "a pause where no frame follows";
}

TEST_F(ConfigDevice, APlannedDelayHoldsBackOnlyItsFrameAndTheAnswersBehindIt) {
    device.config_fault(Json::parse(R"({"frame_plan":[{"carrying":"1C","delay_ms":800}]})"));
    const auto start = std::chrono::steady_clock::now();
    // Written in one go, so that the last read is already waiting while the planned frame is held
    // back and could overtake it if the device let it.
    write_all(port.fd(), join({read_type, set_sf_10, read_type}));
    EXPECT_EQ(read_bytes(type_sht3x.size()), type_sht3x);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms) << "the read before the planned frame came late";
    // The read behind the planned frame has no delay of its own, and still does not overtake it.
    EXPECT_EQ(read_bytes(sf_set.size() + type_sht3x.size()), join({sf_set, type_sht3x}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);

    EXPECT_EQ(device.config_state()["faults"]["frame_plan"], Json::array()) << "the step is used up";
    const auto again = std::chrono::steady_clock::now();
    // The same set comes without the delay now, because its step has left the plan.
    EXPECT_EQ(answers_to({set_sf_10}), sf_set);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 800ms);
}

TEST_F(ConfigDevice, AnAnswerPlannedSoonerWaitsForTheLateAnswerBeforeIt) {
    // Steps without carrying are taken by the frames in order. The empty step leaves the set at
    // the general 400 ms, and the second plans 0 ms for the read. If the read's answer went out on
    // its own time it would come first, and the joined bytes would not match.
    device.config_fault(Json::parse(R"({"reply_delay_ms":400,"frame_plan":[{},{"delay_ms":0}]})"));
    const auto start = std::chrono::steady_clock::now();
    write_all(port.fd(), join({set_sf_10, read_type}));
    EXPECT_EQ(read_bytes(sf_set.size() + type_sht3x.size()), join({sf_set, type_sht3x}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

TEST_F(ConfigDevice, RefusesABadFaultCommandWholeNamingTheBadMember) {
    // A step waiting for 1C is in force, and no frame is written in this test, so nothing can use
    // it up between the comparisons.
    device.config_fault(Json::parse(R"({"frame_plan":[{"carrying":"1C","lose":true}],"reply_delay_ms":5})"));
    EXPECT_EQ(device.config_state()["faults"]["frame_plan"], Json::parse(R"([{"carrying":"1C","lose":true}])"));
    // Several values sit at the edge of a rule: two blanks have the right length but are no hex
    // digits, 1C2 is one digit too long, and 256 is one past a byte. Where a good step comes first
    // the error says frame_plan[1], as positions count from 0.
    check_refused_whole({
        {R"({"frame_plan":{"lose":true}})", "frame_plan must be a list of steps"},
        {R"({"frame_plan":[{"lose":true},3]})", "frame_plan[1] must be an object"},
        {R"({"frame_plan":[{"carrying":"1C2"}]})", "frame_plan[0].carrying must be an instruction (two hex digits)"},
        {R"({"frame_plan":[{"carrying":"  "}]})", "frame_plan[0].carrying must be an instruction (two hex digits)"},
        {R"({"frame_plan":[{"delay_ms":-5}]})", "frame_plan[0].delay_ms must be a number of milliseconds"},
        {R"({"frame_plan":[{"lose":"yes"}]})", "frame_plan[0].lose must be true or false"},
        {R"({"frame_plan":[{"busy_entries":[0,-1]}]})",
         "frame_plan[0].busy_entries must be a list of entry positions (0 for the first)"},
        {R"({"frame_plan":[{"delay":300}]})", "frame_plan[0].delay is no step member: carrying, delay_ms, lose or busy_entries"},
        // Good keys and a clear beside a bad plan change nothing either.
        {R"({"clear":true,"drop_replies":3,"frame_plan":[{},{"busy_entries":"0"}]})",
         "frame_plan[1].busy_entries must be a list of entry positions (0 for the first)"},
        {R"({"replies_one_by_one":1})", "replies_one_by_one must be true or false"},
        {R"({"frame_pause_ms":-150})", "frame_pause_ms must be a positive number"},
        {R"({"scan_start_reply":"late"})", "scan_start_reply must be normal, ends_with_error or not_running"},
        {R"({"scan_start_error":256})", "scan_start_error must be a byte, 0 to 255"},
    });
}

TEST_F(ConfigDevice, LinkTestAnswersBusyThenItsResult) {
    // With the test's duration at 0 ms, the result need not be waited for.
    device.config_timing({{"link_test_ms", 0}});
    // Busy is set for one instruction and one answer, so the same request written a second time
    // gets the result.
    device.config_fault({{"busy", {{"06", 1}}}});
    write_all(port.fd(), hex("CEDE060006ECED"));
    EXPECT_EQ(read_bytes(8), hex("CEDE01061413ECED"));
    write_all(port.fd(), hex("CEDE060006ECED"));
    // RSSI -75 (B5 FF, little-endian), SNR -10, SF 7.
    EXPECT_EQ(read_bytes(11), hex("CEDE0600B5FFF607BDECED"));
    EXPECT_EQ(device.config_state()["link_tests"]["lorawan"], 1) << "the busy answer ran no test";
}

TEST_F(ConfigDevice, LifecycleCountersClearAfterTheReadThatAsksForIt) {
    // The byte after 85 asks for the clear: 01 here, 00 in the second read. The first answer must
    // still hold the old counts, so the device has to read them before it clears.
    const Bytes read_and_clear = hex("CEDE02850186ECED");
    const Bytes first = answers_to({read_and_clear});
    // The 46 bytes are 2 of header, the instruction, 40 of data, the check byte and 2 of trailer.
    // The test stops here on a mismatch because the ranges below would run past a shorter answer.
    ASSERT_EQ(first.size(), 46u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 7), hex("CEDE8500000100")) << "256 transmissions";
    const Bytes second = answers_to({hex("CEDE02850087ECED")});
    ASSERT_EQ(second.size(), 46u);
    // Data starts at offset 3: 36 bytes of counts up to 38, then the number of clears at 39 and
    // 40, high byte first, which goes up with the clear instead of being zeroed. The round
    // brackets make 36 zero bytes; braces would make a list of two.
    EXPECT_EQ(Bytes(second.begin() + 3, second.begin() + 39), Bytes(36, 0));
    EXPECT_EQ(Bytes(second.begin() + 39, second.begin() + 41), hex("0001")) << "one clear";
}

TEST_F(ConfigDevice, FactoryResetRestoresTheProfileAndCountsIt) {
    // SF is moved to 10 first, so that its return to 07 is the reset's doing.
    answers_to({set_sf_10});
    answers_to({hex("CEDE040105ECED")});
    const Json state = device.config_state();
    EXPECT_EQ(state["values"]["1C"], "07");
    // The test resets once and expects 2, so the count does not start from 0 in this profile.
    EXPECT_EQ(state["counters"]["factory_resets"], 2);
}

TEST_F(ConfigDevice, ChannelScanReportsEveryChannelAndSpreadingFactorThenTheRound) {
    device.config_timing({{"scan_report_ms", 10}});
    // Channels 0 to 1, SF 7 to 8: the start is answered with a status report, then each result
    // [1, round, channel, SF, lowest, highest, average] and the round's end.
    write_all(port.fd(), hex("CEDE8501000107088AECED"));
    // The channel is the outer loop and SF the inner one: 0/7, 0/8, 1/7, 1/8. With the status
    // report and the round's end that makes 12 + 4 * 14 + 13 = 81 bytes.
    const Bytes expected = join({
        hex("CEDE8500010007000083ECED"),
        hex("CEDE850100000007A3A9A62FECED"), hex("CEDE850100000008A3A9A620ECED"),
        hex("CEDE850100000107A2A8A52DECED"), hex("CEDE850100000108A2A8A522ECED"),
        hex("CEDE850200000001070889ECED"),
    });
    Bytes got = read_bytes(expected.size());
    // Written after the whole round has been read, so this second command cannot cut the round
    // short.
    write_all(port.fd(), hex("CEDE850287ECED"));
    got.resize(std::min(got.size(), expected.size()));  // the next round may have begun
    EXPECT_EQ(got, expected);
}

TEST_F(ConfigDevice, ChannelScanEndsOnItsOwnWhenToldAndCountsItsStarts) {
    device.config_timing({{"scan_report_ms", 10}});
    write_all(port.fd(), hex("CEDE8501000107088AECED"));
    // Reading the status report first makes sure the scan has begun. Ending a scan when none is
    // running is refused, as the last check shows.
    EXPECT_EQ(read_bytes(12), hex("CEDE8500010007000083ECED"));
    device.config_report({{"kind", "scan_end"}, {"error", 2}});
    // Results sent before the end may come first; the error report [3, 2] ends it.
    const Bytes ended = hex("CEDE85030284ECED");
    // How many results come first depends on timing, so the read goes on until the error report is
    // the tail, instead of counting bytes.
    const Bytes got = read_until(port.fd(), [&](const Bytes& bytes) { return ends_with(bytes, ended); }, generous);
    EXPECT_TRUE(ends_with(got, ended));
    const auto state = device.config_state();
    EXPECT_EQ(state["scanning"], false);
    EXPECT_EQ(state["scan_starts"], 1);
    EXPECT_THROW(device.config_report({{"kind", "scan_end"}}), std::exception);
}

// A fault on the scan start, the bytes due before the closing wake's answer, and whether the state
// dump shows a scan running afterwards.
struct ScanStartCase {
    const char* name;
    Json fault;
    Bytes answer;
    bool scanning;
};

TEST_F(ConfigDevice, AScanStartIsAnsweredInTheFormItWasGiven) {
    const Bytes start = hex("CEDE8501000107088AECED");
    // [0, state, channel, SF, round low, round high]
    const Bytes running = hex("CEDE8500010007000083ECED");
    // The byte after 85 00 is the state, 01 when running and 00 when not. With ends_with_error the
    // scan is first reported as running and then ended, with error 2 unless scan_start_error gives
    // another: 7 makes the check byte 85 ^ 03 ^ 07 = 81.
    const std::vector<ScanStartCase> cases{
        {"normal", {{"scan_start_reply", "normal"}}, running, true},
        {"ends with the usual error", {{"scan_start_reply", "ends_with_error"}}, join({running, hex("CEDE85030284ECED")}), false},
        {"ends with the error given", {{"scan_start_reply", "ends_with_error"}, {"scan_start_error", 7}},
         join({running, hex("CEDE85030781ECED")}), false},
        {"not running", {{"scan_start_reply", "not_running"}}, hex("CEDE8500000007000082ECED"), false},
    };
    for (const auto& [name, fault, answer, scanning] : cases) {
        SCOPED_TRACE(name);
        // The count of starts is expected to be 1 in all four cases, so it must begin anew with
        // the load and not run on from the case before.
        device.config_load("sht3x");
        // No result comes while the start's answer is checked.
        device.config_timing({{"scan_report_ms", 60000}});
        device.config_fault(fault);
        EXPECT_EQ(answers_to({start}), answer);
        const auto state = device.config_state();
        EXPECT_EQ(state["scanning"], scanning);
        // A start counts even when the answer says that no scan is running.
        EXPECT_EQ(state["scan_starts"], 1);
    }
}

TEST_F(ConfigDevice, ShortChannelScanResultsCarryOnlyTheAverage) {
    device.config_timing({{"scan_report_ms", 10}});
    // Only the result frames get shorter. Their averages, A6, A6, A5 and A5, are those of the full
    // results, and the status report and round's end keep their form: 12 + 4 * 12 + 13 = 73 bytes.
    device.config_fault({{"short_scan_results", true}});
    // [1, round, channel, SF, average] for channels 0 to 1 at SF 7 to 8.
    write_all(port.fd(), hex("CEDE8501000107088AECED"));
    const Bytes expected = join({
        hex("CEDE8500010007000083ECED"),
        hex("CEDE850100000007A625ECED"), hex("CEDE850100000008A62AECED"),
        hex("CEDE850100000107A527ECED"), hex("CEDE850100000108A528ECED"),
        hex("CEDE850200000001070889ECED"),
    });
    Bytes got = read_bytes(expected.size());
    write_all(port.fd(), hex("CEDE850287ECED"));
    got.resize(std::min(got.size(), expected.size()));
    EXPECT_EQ(got, expected);
}

TEST_F(ConfigDevice, ScriptLinkTestReportsWhatEachEnabledSlotSentAndGot) {
    device.config_load("dtu");
    device.config_timing({{"script_step_ms", 0}});
    // The data byte 01 asks for the script test; the LoRaWAN link test has 00 there. The reports
    // come to 18 + 19 = 37 bytes, and the byte before the Modbus part is 00 for the request and 01
    // for the answer. The request asks for 2 registers, and the answer holds 00FA and 01F4, 250
    // and 500.
    write_all(port.fd(), hex("CEDE060107ECED"));
    // Slot 1 on RS485: the Modbus request it sent, then the meter's answer.
    EXPECT_EQ(read_bytes(37), join({hex("CEDE0601010000010300000002C40BC9ECED"),
                                    hex("CEDE060101000101030400FA01F4DA73A7ECED")}));
    EXPECT_EQ(answers_to({}), Bytes{}) << "no other slot is switched on";
}

TEST_F(ConfigDevice, OutputControlSwitchesTheOutputAndPushesTheNewStateAsAnEvent) {
    // Channels count from 0 on the line, so 01 is output 2, and 02 is one too many for this
    // profile. A control that is taken brings two frames, the acknowledgement and the packet; a
    // refused one brings the acknowledgement alone, with code 0E.
    device.config_load("rtu_km41");
    // Output 2 on: an event packet with its off-to-on flag.
    EXPECT_EQ(answers_to({hex("CEDEB501010000B5ECED")}),
              join({hex("CEDE01B500B4ECED"), hex("CEDE56121301002EE000138800000000000001010CE4EBECED")}));
    // The compact model has two outputs.
    EXPECT_EQ(answers_to({hex("CEDEB502010000B6ECED")}), hex("CEDE01B50EBAECED"));
    // The second output is on, and the refused control has changed neither.
    EXPECT_EQ(device.config_state()["outputs"], Json::array({0, 1}));
    // The change was reported: the next packet is a heartbeat again.
    device.config_report({{"kind", "rtu_packet"}});
    // The byte after 56 12 13 is 01 for an event and 00 for a heartbeat. Further back the change
    // flag stands before the output's state: 01 01 after switching on, 00 01 here, since the
    // output is still on, and 02 00 after toggling off.
    EXPECT_EQ(read_bytes(25), hex("CEDE56121300002EE000138800000000000000010CE4EBECED"));
    // Toggled off: the on-to-off flag.
    EXPECT_EQ(answers_to({hex("CEDEB501020000B6ECED")}),
              join({hex("CEDE01B500B4ECED"), hex("CEDE56121301002EE000138800000000000002000CE4E9ECED")}));
    // Live values outside what a slot holds are refused.
    EXPECT_THROW(device.config_report({{"kind", "rtu_packet"}, {"inputs", {2}}}), std::runtime_error);
    // This profile has two analog values, so a third has no place.
    EXPECT_THROW(device.config_report({{"kind", "rtu_packet"}, {"analogs", {1, 2, 3}}}), std::runtime_error);
    // The log keeps the refused control with its code, 14 for 0E, and has no entries for the
    // report commands. Action 1 switches on and 2 toggles.
    EXPECT_EQ(device.config_state()["output_controls"],
              Json::parse(R"([{"channel":1,"action":1,"code":0},{"channel":2,"action":1,"code":14},{"channel":1,"action":2,"code":0}])"));
}

// A report command, the profile loaded for it and all the bytes it must bring.
struct ReportCase {
    const char* profile;
    Json report;
    Bytes frames;
};

TEST_F(ConfigDevice, SendsUnsolicitedReportsOnCommand) {
    // What a report does not name keeps its value: the sensor report gives 21.0 alone, and the
    // humidity frame still says 45. Numbers go out high byte first: 20000 ms is 4E20, and the
    // analogs 21000 and 10000 are 5208 and 2710, in place of 2EE0 and 1388 in the plain packet.
    const std::vector<ReportCase> cases{
        {"sht3x", {{"kind", "sensor"}, {"values", {21.0}}},
         join({hex("CEDE540141A80000BCECED"), hex("CEDE54014234000023ECED")})},
        {"sht3x", {{"kind", "tx_notify"}, {"port", 2}, {"length", 11}, {"ack", true}, {"next_heartbeat_ms", 20000}},
         hex("CEDE86020B0100004E20E0ECED")},
        {"door_magnet", {{"kind", "event"}, {"value", 1}}, hex("CEDE56030900015DECED")},
        {"dtu", {{"kind", "heartbeat"}}, hex("CEDE3400003C00190E1000000003000000000CECED")},
        {"rtu_km41", {{"kind", "rtu_packet"}}, hex("CEDE56121300002EE000138800000000000000000CE4EAECED")},
        {"rtu_km41", {{"kind", "rtu_packet"}, {"analogs", {21000, 10000}}, {"inputs", {1}}},
         hex("CEDE5612130000520800271000010000000000000CE4D3ECED")},
    };
    for (const auto& [profile, report, frames] : cases) {
        SCOPED_TRACE(report.dump());
        device.config_load(profile);
        device.config_report(report);
        // The report is read before the wake is written, so the wake's answer cannot come between
        // its frames. Anything sent beyond the expected bytes is joined on behind and makes the
        // comparison fail.
        Bytes got = read_bytes(frames.size());
        const Bytes rest = answers_to({});
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, frames);
    }
}

TEST_F(ConfigDevice, ALoadedProfileAnswersTheProbeInsteadOfTheProbeModule) {
    // The probe module is given type 5 while the fixture has loaded sht3x, type 1. The type in the
    // answer, 03 01, therefore tells which of them replied.
    device.command(Json{{"op", "probe_config"}, {"baud", 9600}, {"device_type", 5}});
    // The line runs at the rate the probe module was given, so a wrong rate cannot be what keeps
    // the module quiet.
    ASSERT_TRUE(set_line_baud(port.fd(), 9600));
    // The search's identity request: DevEui and device type in one batch.
    EXPECT_EQ(answers_to({hex("CEDEFF06021100020300EBECED")}),
              hex("CEDEFF0B1100112233445566770301E7ECED"));
    EXPECT_EQ(device.command(Json{{"op", "probe_state"}})["replies"], 0);
}

TEST(ConfigProfiles, EveryProfileAnswersEveryReadOfItsTypesSequence) {
    DevsimClient device{ZELVOFT_DEVSIM_PATH};
    OpenPort port{device.port()};
    // What decides which reads a profile gets: ports and slots say how many indexes are read, and
    // the flags add groups of instructions.
    struct Shape {
        const char* profile;
        std::uint8_t type;
        int ports, slots;
        bool sensor, rtu, bluetooth;
    };
    const Shape shapes[]{
        {"sht3x", 1, 0, 0, true, false, false},  {"door_magnet", 9, 0, 0, true, false, true},
        {"dtu", 16, 2, 17, false, false, false}, {"dtu_xv8", 23, 1, 9, false, false, false},
        {"rtu_km41", 19, 2, 5, false, true, false}, {"rtu_km44", 22, 2, 5, false, true, false},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.profile);
        EXPECT_EQ(device.config_load(shape.profile)["device_type"], shape.type);
        // Pairs of instruction and index. These are read from all the profiles; the lines below
        // add what depends on the shape.
        std::vector<std::pair<std::uint8_t, std::uint8_t>> reads{
            {0x03, 0}, {0x07, 0}, {0x05, 0}, {0x10, 0}, {0x11, 0}, {0x12, 0}, {0x13, 0}, {0x14, 0}, {0x15, 0},
            {0x16, 0}, {0x17, 0}, {0x18, 0}, {0x19, 0}, {0x1B, 0}, {0x1C, 0}, {0x1D, 0}, {0x1E, 0}, {0x1F, 0},
            {0x21, 0}, {0x75, 0}, {0x76, 0}, {0x77, 0}, {0x78, 0}, {0x79, 0}, {0x80, 0}, {0x81, 0}, {0x82, 0},
            {0x60, 0}, {0x61, 0}, {0x62, 0}, {0x84, 0}, {0x09, 0}};
        // In the table only the DTU and RTU profiles have ports, so the number of ports also tells
        // the families apart.
        const bool dtu_or_rtu = shape.ports > 0;
        if (!dtu_or_rtu) reads.push_back({0x71, 0});
        if (dtu_or_rtu || shape.sensor) reads.insert(reads.end(), {{0x44, 0}, {0x45, 0}});
        for (std::uint8_t port_index = 0; port_index < shape.ports; ++port_index) {
            for (std::uint8_t instr : {0x40, 0x41, 0x42, 0x43}) reads.push_back({instr, port_index});
        }
        for (std::uint8_t slot = 0; slot < shape.slots; ++slot) {
            for (std::uint8_t instr : {0x31, 0x33, 0x32}) reads.push_back({instr, slot});
            // Slot 0 is left out for 0x30, though the other slot instructions read it.
            if (slot > 0) reads.push_back({0x30, slot});
            if (shape.rtu) reads.push_back({0x35, slot});
        }
        if (shape.rtu) {
            const bool compact = shape.type == 19;
            const std::vector<std::uint8_t> outputs = compact ? std::vector<std::uint8_t>{0, 1} : std::vector<std::uint8_t>{0, 1, 2, 3};
            // The compact model's two analogs are read at 0 and 2, not at 0 and 1 like its
            // outputs.
            const std::vector<std::uint8_t> analogs = compact ? std::vector<std::uint8_t>{0, 2} : std::vector<std::uint8_t>{0, 1, 2, 3};
            reads.push_back({0xB0, 0});
            for (const auto output : outputs) {
                reads.push_back({0xB1, output});
                // The rules are numbered through, four to an output: rule 2 of output 1 is read at
                // 1 * 4 + 2 = 6.
                for (std::uint8_t rule = 0; rule < 4; ++rule) reads.push_back({0xB2, static_cast<std::uint8_t>(output * 4 + rule)});
                reads.push_back({0xB4, output});  // the inputs are numbered like the outputs
            }
            for (const auto analog : analogs) reads.push_back({0xB3, analog});
        }
        if (shape.sensor) {
            // The index here is the sensor type and not a channel, as in the read 02 51 01 above,
            // where one read brings the frames of both channels.
            for (std::uint8_t instr : {0x50, 0x51, 0x52, 0x53}) reads.push_back({instr, shape.type});
        }
        // 0x50 is read with index 0 here, besides the read with the sensor type above.
        if (shape.bluetooth) reads.insert(reads.end(), {{0x4A, 0}, {0x50, 0}});
        for (const auto& [instr, index] : reads) {
            SCOPED_TRACE(testing::Message() << "read " << std::hex << int(instr) << "/" << int(index));
            // The check byte covers what lies between the header and itself. For 03/0 it is 02 ^
            // 03 ^ 00 = 01, as in read_type.
            const auto check = static_cast<std::uint8_t>(0x02 ^ instr ^ index);
            write_all(port.fd(), Bytes{0xCE, 0xDE, 0x02, instr, index, check, 0xEC, 0xED});
            // The wake's answer ends the wait even when the read itself brings nothing.
            write_all(port.fd(), wake);
            const Bytes got = read_until(port.fd(), [](const Bytes& bytes) { return ends_with(bytes, woken); }, generous);
            // The wake's answer has 8 bytes, so an unanswered read leaves just those and fails
            // here. The test stops on it, because got[2] would then belong to the wake's answer.
            ASSERT_GT(got.size(), woken.size() + 2);
            // A refusal starts with 01 instead of the instruction, so it fails here although it is
            // an answer.
            EXPECT_EQ(got[2], instr) << "answered with instruction " << int(got[2]);
        }
    }
}

}  // namespace
}  // namespace zelvoft::test
