/*
 * Builds the declaration texts of the two transport events, taking each value from its header
 * constant so that the two cannot differ.
 */
#include "protocol/types/transport_records.hpp"

namespace zelvoft::declared {

std::string listen_transport_status_declaration() {
    return constant_text("LISTEN_TRANSPORT_STATUS", string_type_text(), quoted_text(LISTEN_TRANSPORT_STATUS));
}

std::string listen_transport_name_declaration() {
    return constant_text("LISTEN_TRANSPORT_NAME", string_type_text(), quoted_text(LISTEN_TRANSPORT_NAME));
}

}  // namespace zelvoft::declared
