#pragma once

// One pass of work that must not end what runs it (a periodic job, a shut-down step): a failure
// is logged as "<failure>: <reason>" (or "<failure>." for what is not a std::exception) and the
// caller goes on.

#include "utils/logger.hpp"

#include <exception>
#include <string_view>

namespace rts {

template <typename Pass>
void run_guarded(logging::Logger& logger, logging::Level level, std::string_view failure, Pass&& pass) {
    try {
        pass();
    } catch (const std::exception& error) {
        logger.log(level, "{}: {}", failure, error.what());
    } catch (...) {
        logger.log(level, "{}.", failure);
    }
}

}  // namespace rts
