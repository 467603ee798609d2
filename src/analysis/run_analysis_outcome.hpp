#pragma once

// What the analysis computations hand back: a value, or the failure's text exactly as the analysis
// windows show it, for a caller that prints it or puts it in a dialog.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace rts {

template <typename T>
class AnalysisOutcome {
public:
    static AnalysisOutcome success(T value) {
        AnalysisOutcome outcome;
        outcome._value = std::move(value);
        return outcome;
    }
    static AnalysisOutcome failure(std::string error) {
        AnalysisOutcome outcome;
        outcome._error = std::move(error);
        return outcome;
    }

    bool ok() const { return _value.has_value(); }
    const std::string& error() const { return _error; }
    const T& value() const& {
        if (!_value) throw std::logic_error("analysis failed: " + _error);
        return *_value;
    }
    T&& value() && {
        if (!_value) throw std::logic_error("analysis failed: " + _error);
        return std::move(*_value);
    }

private:
    AnalysisOutcome() = default;
    std::optional<T> _value;
    std::string _error;
};

}  // namespace rts
