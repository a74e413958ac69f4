#pragma once
// The package reader's result as the page receives it. The reader starts the size field's
// offset at the application image's value; the declaration keeps 0 like every other number.
#include "protocol/ota_v1_package/ota_v1_image.hpp"
#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

template <>
struct RecordDeclaration<ota::OtaV1PackageParseResult> {
    using Result = ota::OtaV1PackageParseResult;
    static constexpr std::string_view name = "OtaV1PackageParseResult";
    static constexpr std::tuple fields{field("input_kind", &Result::input_kind),
                                       field("raw_file_size", &Result::raw_file_size),
                                       field("decoded_file_size", &Result::decoded_file_size),
                                       field("max_file_size", &Result::max_file_size),
                                       field("image_size", &Result::image_size),
                                       field("transfer_size", &Result::transfer_size),
                                       field("image_crc", &Result::image_crc),
                                       field("size_field_offset", &Result::size_field_offset),
                                       field("size_field_bytes", &Result::size_field_bytes),
                                       field("valid", &Result::valid),
                                       field("error_message", &Result::error_message),
                                       field("decoded_bytes", &Result::decoded_bytes)};
    static Result defaults() {
        Result result;
        result.size_field_offset = 0;
        return result;
    }
};

}  // namespace zelvoft::declared
