/*
 * Turns one styled text run into a JSON object, replacing whatever the target held and writing
 * colours as SGR numbers.
 */
#include "ansi/text_segment.hpp"

namespace brevanta::ansi {

void to_json(zelvoft::Json& json, const TextSegment& segment) {
    json = zelvoft::Json::object();
    json["text"] = segment.text;
    json["hex"] = segment.hex;
    json["fg"] = segment.fg;
    json["bg"] = segment.bg;
    json["bold"] = segment.bold;
    json["dim"] = segment.dim;
    json["underline"] = segment.underline;
}

}  // namespace brevanta::ansi
