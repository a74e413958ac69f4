/*
 * Turns a JSON list of steps into a queue and back, and hands the front step to the request it
 * fits. Reading fills a plan of its own and moves it into the caller's only after the last step
 * parsed, so a failed command leaves the old plan in force. Taking a step removes it in the same
 * call, so one step serves one frame.
 */
#include "config_frame_plan.hpp"

#include <algorithm>

namespace devsim::config {
namespace {

// Returns the first error, or nothing when all members were taken. The name is the path put before
// the message: a bad delay in the second step reads "frame_plan[1].delay_ms must be ...". An empty
// object passes; it uses up the next frame and changes nothing.
std::optional<std::string> read_step(const Json& json, const std::string& name, FrameStep& step) {
    if (!json.is_object()) return name + " must be an object";
    for (const auto& [member, value] : json.items()) {
        const std::string where = name + "." + member;
        if (member == "carrying") {
            const auto instr = value.is_string() ? byte_from_hex(value.get<std::string>()) : std::nullopt;
            if (!instr) return where + " must be an instruction (two hex digits)";
            step.carrying = instr;
        } else if (member == "delay_ms") {
            if (!value.is_number_unsigned() || value > 0xFFFFFFFFULL) return where + " must be a number of milliseconds";
            step.delay_ms = value.get<std::uint32_t>();
        } else if (member == "lose") {
            if (!value.is_boolean()) return where + " must be true or false";
            step.lose = value.get<bool>();
        } else if (member == "busy_entries") {
            // An empty list passes, since all_of holds for no elements, and repeated positions
            // fall together in the set.
            const auto positions_valid = value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& position) {
                return position.is_number_unsigned();
            });
            if (!positions_valid) return where + " must be a list of entry positions (0 for the first)";
            step.busy_entries = value.get<std::set<std::size_t>>();
        } else {
            return where + " is no step member: carrying, delay_ms, lose or busy_entries";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_frame_plan(const Json& steps, FramePlan& into) {
    if (!steps.is_array()) return "frame_plan must be a list of steps";
    FramePlan plan;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        FrameStep step;
        if (auto error = read_step(steps[index], "frame_plan[" + std::to_string(index) + "]", step)) return error;
        plan.push_back(std::move(step));
    }
    into = std::move(plan);
    return std::nullopt;
}

Json frame_plan_json(const FramePlan& plan) {
    Json steps = Json::array();
    for (const auto& step : plan) {
        Json json = Json::object();
        if (step.carrying) json["carrying"] = byte_hex(*step.carrying);
        // A delay of 0 is written out too: being set, it replaces reply_delay_ms, which a missing
        // one does not.
        if (step.delay_ms) json["delay_ms"] = *step.delay_ms;
        if (step.lose) json["lose"] = true;
        if (!step.busy_entries.empty()) json["busy_entries"] = step.busy_entries;
        steps.push_back(std::move(json));
    }
    return steps;
}

std::optional<FrameStep> take_step_for(FramePlan& plan, std::span<const Entry> entries) {
    if (plan.empty()) return std::nullopt;
    const auto carrying = plan.front().carrying;
    if (carrying && !carries(entries, *carrying)) return std::nullopt;
    auto step = std::move(plan.front());
    plan.pop_front();
    return step;
}

}  // namespace devsim::config
