#pragma once

// The window geometry text kept in the settings: width "x" height, optionally followed by the
// position as "+x+y" (either sign), e.g. "1200x900" or "1280x960+40+-8".

#include <optional>
#include <string>

namespace rts {

struct WindowGeometry {
    int width = 0;
    int height = 0;
    std::optional<int> x;
    std::optional<int> y;
};

// Nothing for a text that is not a geometry, or whose size is not positive.
std::optional<WindowGeometry> parse_window_geometry(const std::string& text);
// Always with the position: "1200x900+10+20".
std::string format_window_geometry(const WindowGeometry& geometry);

}  // namespace rts
