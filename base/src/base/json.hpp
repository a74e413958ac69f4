#pragma once
// One JSON type for the whole back end: ordered, so records and event payloads keep their key order.
#include <nlohmann/json.hpp>

namespace zelvoft {
using Json = nlohmann::ordered_json;
}
