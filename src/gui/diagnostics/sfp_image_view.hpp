#pragma once

// The "MFD" and "SAR" tabs of the packet inspector: the last image of the flow, grey and scaled
// down to a fixed square (never up), with the hex dump of its whole payload below.

#include "core/sfp/image_payload_decoder.hpp"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class QLabel;

namespace rts {

class FixedLinesTextView;

class SfpImageView : public QWidget {
public:
    static constexpr int IMAGE_AREA_PX = 150;
    static constexpr int HEX_LINES = 8;

    // `title` names the flow in the waiting text ("MFD", "SAR").
    SfpImageView(const QString& title, QWidget* parent = nullptr);

    // Shows the payload's picture, or why there is none, and its hex dump.
    void show_payload(std::span<const std::uint8_t> payload);

    QLabel* image_area() const { return image_area_; }
    FixedLinesTextView* hex_view() const { return hex_view_; }
    // The picture shown now, as shown (after scaling); none while waiting or after a failure.
    const std::optional<GreyImage>& shown_image() const { return shown_image_; }

private:
    QLabel* image_area_ = nullptr;
    FixedLinesTextView* hex_view_ = nullptr;
    std::optional<GreyImage> shown_image_;
};

}  // namespace rts
