// Parses arbitrary bytes as every SFP wire structure, both from the start of the input and from the
// payload behind a 32-byte header (as a datagram would carry it). Whatever parses must write back to
// exactly the bytes it was read from; whatever fails must have been too short (or, for a command
// script, announced a text it does not carry).

#include "core/sfp/sfp_structures.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

using Span = std::span<const std::uint8_t>;

void require(bool condition) {
    if (!condition) std::abort();
}

template <typename T>
void check_fixed_size(Span bytes) {
    const auto value = T::from_bytes(bytes);
    if (!value) {
        require(bytes.size() < T::size());
        require(!value.error().empty());
        return;
    }
    require(bytes.size() >= T::size());
    const auto written = value->to_bytes();
    require(written.size() == T::size());
    require(std::equal(written.begin(), written.end(), bytes.begin()));
}

void check_command_script(Span bytes) {
    const auto payload = rts::SfpCommandScriptPayload::from_bytes(bytes);
    if (!payload) return;
    const auto written = payload->to_bytes();
    require(written.size() == payload->size());
    require(written.size() <= bytes.size() && written.size() <= rts::SfpCommandScriptPayload::max_size());
    require(std::equal(written.begin(), written.end(), bytes.begin()));
}

void check_sync_reply(Span payload) {
    const auto reply = rts::read_sync_reply(payload);
    if (!reply) return;
    require(rts::is_sync_reply(payload));
    const auto written = reply->to_bytes();
    require(std::equal(written.begin(), written.end(), payload.begin() + rts::DataTag::size()));
}

void check_all(Span bytes) {
    check_fixed_size<rts::SFPHeader>(bytes);
    check_fixed_size<rts::DataTag>(bytes);
    check_fixed_size<rts::HeaderData>(bytes);
    check_fixed_size<rts::GeoData>(bytes);
    check_fixed_size<rts::ImageLeaderData>(bytes);
    check_fixed_size<rts::RisScenario>(bytes);
    check_fixed_size<rts::RisTarget>(bytes);
    check_fixed_size<rts::SfpRisStatusPayload>(bytes);
    check_fixed_size<rts::SfpRisSyncPayload>(bytes);
    check_command_script(bytes);
    check_sync_reply(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Span bytes(data, size);
    check_all(bytes);
    if (bytes.size() >= rts::SFPHeader::size()) check_all(bytes.subspan(rts::SFPHeader::size()));

    // Names a peer or a user could type: any text must give -1 or an offset inside the header.
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    const int offset = rts::SFPHeader::get_field_offset(name);
    require(offset >= -1 && offset < static_cast<int>(rts::SFPHeader::size()));
    return 0;
}
