#pragma once

// Little-endian byte readers and writers for wire formats. Structures are read and written field by
// field, so their layout never depends on the compiler's packing or on the host's byte order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace rts {

// Reads from a borrowed byte view. A read past the end yields zero and marks the reader failed for
// good, so a run of reads needs only one check at its end and never touches memory outside the view.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t read_u8();
    std::uint16_t read_u16();
    std::uint32_t read_u32();
    std::int32_t read_i32();
    float read_f32();
    // Fills `out` from the next out.size() bytes; on a short view `out` is zeroed.
    void read_bytes(std::span<std::uint8_t> out);
    void read_u16s(std::span<std::uint16_t> out);
    void read_u32s(std::span<std::uint32_t> out);
    void skip(std::size_t count);

    bool ok() const { return ok_; }
    std::size_t position() const { return position_; }
    std::size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }

private:
    // The next `count` bytes, or an empty view (and the reader failed) when fewer remain.
    std::span<const std::uint8_t> take(std::size_t count);

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool ok_ = true;
};

// Appends to a byte vector that it owns; `take` hands the bytes over.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(std::size_t capacity) { bytes_.reserve(capacity); }

    void write_u8(std::uint8_t value);
    void write_u16(std::uint16_t value);
    void write_u32(std::uint32_t value);
    void write_i32(std::int32_t value);
    void write_f32(float value);
    void write_bytes(std::span<const std::uint8_t> bytes);
    void write_u16s(std::span<const std::uint16_t> values);
    void write_u32s(std::span<const std::uint32_t> values);
    void write_zeros(std::size_t count);

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A value read from bytes, or the reason it could not be read.
template <typename T>
class ReadResult {
public:
    ReadResult(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    static ReadResult failure(std::string error) { return ReadResult(std::nullopt, std::move(error)); }

    bool has_value() const { return value_.has_value(); }
    explicit operator bool() const { return has_value(); }
    const T& value() const& { return value_.value(); }
    T& value() & { return value_.value(); }
    T&& value() && { return std::move(value_).value(); }
    const T& operator*() const& { return *value_; }
    const T* operator->() const { return &*value_; }
    // Empty when a value is present.
    const std::string& error() const { return error_; }
    std::optional<T> to_optional() && { return std::move(value_); }

private:
    ReadResult(std::nullopt_t, std::string error) : error_(std::move(error)) {}

    std::optional<T> value_;
    std::string error_;
};

// The text of a failed read of `size_needed` bytes for the structure named `type_name`.
std::string short_buffer_error(std::string_view type_name, std::size_t size_needed, std::size_t size_given);

// Reads a fixed-size structure from the first T::size() bytes of `bytes`; later bytes are ignored.
// T provides `size()`, `type_name` and `read(ByteReader&)`.
template <typename T>
ReadResult<T> read_fixed_size(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < T::size())
        return ReadResult<T>::failure(short_buffer_error(T::type_name, T::size(), bytes.size()));
    ByteReader reader(bytes.first(T::size()));
    T value = T::read(reader);
    if (!reader.ok()) return ReadResult<T>::failure(short_buffer_error(T::type_name, T::size(), bytes.size()));
    return value;
}

// Writes a fixed-size structure to exactly T::size() bytes.
template <typename T>
std::vector<std::uint8_t> write_fixed_size(const T& value) {
    ByteWriter writer(T::size());
    value.write(writer);
    return writer.take();
}

}  // namespace rts
