// Feeds arbitrary bytes to every view the packet inspector makes of what the radar sends: the raw
// datagram with its header, the hex dump, the JSON payload view, the image decoding with its fit
// and resampling, and the RIS tables in each mode. Nothing may crash, and what comes out must keep
// its shape: a hex line per 16 bytes, an image of the size it claims, 32-slot tables at most as
// long as the document.
//
// Input: one mode byte (the RIS decimals and the area side for the image fit), then the payload.

#include "core/sfp/hex_dump.hpp"
#include "core/sfp/image_payload_decoder.hpp"
#include "core/sfp/json_payload_view.hpp"
#include "core/sfp/ris_table_rows.hpp"
#include "core/sfp/sfp_header_view.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

namespace {

using Span = std::span<const std::uint8_t>;

void require(bool condition) {
    if (!condition) std::abort();
}

void check_hex_dump(Span bytes) {
    const std::string dump = rts::format_hex_dump(bytes);
    const auto lines = static_cast<std::size_t>(std::count(dump.begin(), dump.end(), '\n')) + (dump.empty() ? 0 : 1);
    require(lines == (bytes.size() + 15) / 16);
}

void check_image(Span payload, int area_side) {
    const auto decoded = rts::decode_image_payload(payload);
    if (!decoded.image) {
        require(!decoded.error.empty());
        return;
    }
    const rts::GreyImage& image = *decoded.image;
    require(image.width > 0 && image.height > 0);
    require(image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    const rts::PixelSize shown = rts::fitted_image_size({image.width, image.height}, {area_side, area_side});
    require(shown.width >= 1 && shown.height >= 1);
    require(shown.width <= image.width && shown.height <= image.height);
    if (shown.width == image.width && shown.height == image.height) return;
    require(shown.width <= area_side && shown.height <= area_side);
    const rts::GreyImage scaled = rts::resample_lanczos(image, shown);
    require(scaled.width == shown.width && scaled.height == shown.height);
    require(scaled.pixels.size() == static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height));
}

void check_ris_tables(Span payload, int decimals) {
    nlohmann::ordered_json document;
    std::string error;
    if (!rts::decode_ris_status(payload, document, error)) {
        require(!error.empty());
        return;
    }
    for (const auto mode : {rts::RisViewMode::SIMPLIFIED, rts::RisViewMode::RAW, rts::RisViewMode::POLAR}) {
        const rts::RisTables tables = rts::build_ris_tables(document, mode, decimals, {12.5, -3.0});
        if (document.is_object() && document.contains("targets") && document["targets"].is_array()) {
            require(tables.targets.size() <= document["targets"].size());
        }
        for (std::size_t i = 0; i < tables.targets.size(); ++i) require(tables.targets[i].index == std::to_string(i));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int decimals = data[0] % 8;  // 7 is beyond the choice and must be clamped
    const int area_side = 1 + data[0] % 200;
    const Span payload(data + 1, size - 1);

    const std::string raw = rts::format_raw_packet(payload, rts::UdpEndpoint{"127.0.0.1", 60003});
    require(raw.starts_with("From ") || raw.starts_with("Failed to format raw packet: "));
    check_hex_dump(payload);
    const std::string json = rts::format_json_payload(payload);
    require(!json.empty());
    check_image(payload, area_side);
    check_ris_tables(payload, decimals);
    return 0;
}
