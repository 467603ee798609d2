/*
 * Builds, reads and writes the command text payload, keeping the size in the script tag and the
 * text's real length in step in both directions.
 */
#include "core/sfp/sfp_command_script.hpp"

#include <fmt/format.h>

namespace rts {

std::optional<SfpCommandScriptPayload> SfpCommandScriptPayload::for_script(std::string_view text) {
    // The limit counts bytes, not characters.
    if (text.size() > MAX_SCRIPT_SIZE) return std::nullopt;
    SfpCommandScriptPayload payload;
    payload.script.assign(text.begin(), text.end());
    payload.script_tag = DataTag::make(TAG_ID_COMMAND_SCRIPT, static_cast<std::uint32_t>(text.size()));
    return payload;
}

ReadResult<SfpCommandScriptPayload> SfpCommandScriptPayload::from_bytes(std::span<const std::uint8_t> bytes) {
    using Result = ReadResult<SfpCommandScriptPayload>;
    // Covers the control area and both tags, so the reads up to the script cannot run out of
    // bytes.
    if (bytes.size() < SCRIPT_OFFSET)
        return Result::failure(short_buffer_error(type_name, SCRIPT_OFFSET, bytes.size()));

    ByteReader reader(bytes);
    SfpCommandScriptPayload payload;
    payload.ctrl_tag = DataTag::read(reader);
    reader.read_u32s(payload.ctrl);
    payload.script_tag = DataTag::read(reader);

    const std::uint32_t script_size = payload.script_tag.SIZE;
    // Checked before the resize, so an announced size cannot make the buffer grow beyond the
    // maximum.
    if (script_size > MAX_SCRIPT_SIZE) {
        return Result::failure(
            fmt::format("{} script size {} exceeds the maximum of {}", type_name, script_size, MAX_SCRIPT_SIZE));
    }
    // A size of 10 in a 150-byte buffer fails, as 6 bytes remain after offset 144. Bytes beyond
    // the announced script are ignored.
    if (reader.remaining() < script_size) {
        return Result::failure(short_buffer_error(type_name, SCRIPT_OFFSET + script_size, bytes.size()));
    }
    payload.script.resize(script_size);
    reader.read_bytes(payload.script);
    if (!reader.ok()) return Result::failure(short_buffer_error(type_name, SCRIPT_OFFSET + script_size, bytes.size()));
    return payload;
}

std::vector<std::uint8_t> SfpCommandScriptPayload::to_bytes() const {
    ByteWriter writer(size());
    ctrl_tag.write(writer);
    writer.write_u32s(ctrl);
    // A copy is changed, so writing leaves the payload's own tag as it was.
    DataTag tag = script_tag;
    tag.SIZE = static_cast<std::uint32_t>(script.size());
    tag.write(writer);
    writer.write_bytes(script);
    return writer.take();
}

}  // namespace rts
