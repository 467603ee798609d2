/*
 * Turns a payload into a grey picture that fits a fixed label and puts the hex dump of the same
 * bytes below it. Each call of show_payload replaces what the previous one showed, and
 * shown_image_ follows the label: it holds the scaled picture, or nothing after a failed decode.
 */
#include "gui/diagnostics/sfp_image_view.hpp"

#include "core/sfp/hex_dump.hpp"
#include "gui/diagnostics/fixed_lines_text_view.hpp"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace rts {

namespace {

// The row length in bytes is passed as the width because the rows are packed. Without it QImage
// expects rows padded to four bytes, 152 instead of 150 for a 150 pixel wide image, and the
// picture would be skewed.
QPixmap pixmap_of(const GreyImage& image) {
    // The image is copied into the pixmap, so the view needs no buffer of its own.
    const QImage view(image.pixels.data(), image.width, image.height, image.width, QImage::Format_Grayscale8);
    return QPixmap::fromImage(view);
}

}  // namespace

SfpImageView::SfpImageView(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    image_area_ = new QLabel(QStringLiteral("Waiting for %1...").arg(title), this);
    image_area_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    image_area_->setAlignment(Qt::AlignCenter);
    image_area_->setWordWrap(true);
    image_area_->setFixedSize(IMAGE_AREA_PX, IMAGE_AREA_PX);
    column->addWidget(image_area_, 0, Qt::AlignLeft);
    hex_view_ = new FixedLinesTextView(HEX_LINES, false, this);
    column->addWidget(hex_view_, 1);
}

void SfpImageView::show_payload(std::span<const std::uint8_t> payload) {
    ImageDecodeResult decoded = decode_image_payload(payload);
    if (decoded.image) {
        const PixelSize own{decoded.image->width, decoded.image->height};
        const PixelSize shown = fitted_image_size(own, {image_area_->width(), image_area_->height()});
        // A picture that already fits is moved as it is; resampling runs when the fitted size
        // differs.
        shown_image_ = shown == own ? std::move(*decoded.image) : resample_lanczos(*decoded.image, shown);
        image_area_->setText(QString());
        image_area_->setPixmap(pixmap_of(*shown_image_));
    } else {
        shown_image_.reset();
        // Setting a pixmap clears the label's earlier content, so the error text has to come after
        // it.
        image_area_->setPixmap(QPixmap());
        image_area_->setText(QStringLiteral("Error parsing image:\n") + QString::fromStdString(decoded.error));
    }
    hex_view_->setPlainText(QString::fromStdString(format_hex_dump(payload)));
}

}  // namespace rts
