#pragma once

// A CSV row held as the values it is made of, for queues that real-time threads fill: queuing one
// formats nothing and, for up to MAX_FIELDS numbers and literal texts, allocates nothing. The
// writer that takes it off the queue turns it into text by the rules of csv_format.hpp.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rts {

class CsvRecord {
public:
    static constexpr std::size_t MAX_FIELDS = 6;

    // Fields in the order they are added. Adding more than MAX_FIELDS throws std::length_error: a
    // row of fixed layout that does not fit is a mistake in the caller, not a run-time condition.
    CsvRecord& real(double value);
    CsvRecord& integer(std::int64_t value);
    // A text that lives as long as the program, such as "simulated"; only its address is kept.
    template <std::size_t N>
    CsvRecord& literal(const char (&text)[N]) {
        return _add_literal(text);
    }
    // Any other text, copied into the record.
    CsvRecord& text(std::string_view value);

    // A row already turned into text (CR LF included), for rows of any length and kind.
    static CsvRecord formatted_row(std::string row_text);

    std::size_t size() const { return _size; }
    // The row's text, CR LF included, appended to `out`.
    void append_to(std::string& out) const;
    std::string to_text() const;

private:
    enum class Kind : std::uint8_t { Real, Integer, Literal, Text };
    struct TextSpan {
        std::uint32_t offset;
        std::uint32_t length;
    };
    union Value {
        double real;
        std::int64_t integer;
        const char* literal;
        TextSpan text;
    };

    CsvRecord& _add_literal(const char* text);
    Value& _next(Kind kind);

    std::array<Value, MAX_FIELDS> _values{};
    std::array<Kind, MAX_FIELDS> _kinds{};
    std::uint8_t _size = 0;
    bool _formatted = false;
    // The copied texts one after the other (or the whole formatted row).
    std::string _texts;
};

}  // namespace rts
