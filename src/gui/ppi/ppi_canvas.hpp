#pragma once

// The drawing surface of the PPI. The frame (background, rings, grid, labels, title) is rendered
// once into a pixmap and reused until the range, the orientation or the size changes; the background
// (the frame with the scan sector and the previews over it) is a second pixmap, rendered again only
// when the frame, the ownship heading, the scan limit or a preview changes. Each paint then only
// draws the moving items over the background. Repaints are requested with update(), so several
// updates within one refresh cost one paint.

#include "gui/ppi/ppi_geometry.hpp"
#include "gui/ppi/ppi_painter.hpp"

#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace rts {

class PpiScene;

class PpiCanvas : public QWidget {
public:
    // The scene must outlive the canvas.
    explicit PpiCanvas(const PpiScene& scene, QWidget* parent = nullptr);

    // Selected range and the plot angle drawn at the top; a change asks for a repaint.
    void set_view(double range_nm, double rotation_deg);
    double range_nm() const { return range_nm_; }
    double rotation_deg() const { return rotation_deg_; }

    // The layout of the plot at the canvas's current size.
    PpiGeometry plot_geometry() const;

    // How often the frame and the background have been rendered, to tell a cached paint from a full one.
    int static_layer_renders() const { return static_layer_renders_; }
    int background_layer_renders() const { return background_layer_renders_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct FrameKey {
        QSize size;
        double device_pixel_ratio = 1.0;
        double range_nm = 0.0;
        double rotation_deg = 0.0;

        bool operator==(const FrameKey&) const = default;
    };

    struct BackgroundKey {
        FrameKey frame;
        double ownship_heading_deg = 0.0;
        double scan_limit_deg = 0.0;
        std::uint64_t preview_revision = 0;

        bool operator==(const BackgroundKey&) const = default;
    };

    void paint_plot();
    const QPixmap& static_layer(const PpiGeometry& geometry, const FrameKey& key);
    const QPixmap& background_layer(const PpiGeometry& geometry, const FrameKey& frame_key);

    const PpiScene& scene_;
    double range_nm_ = 0.0;
    double rotation_deg_ = 0.0;
    QPixmap static_layer_;
    std::optional<FrameKey> static_layer_key_;
    int static_layer_renders_ = 0;
    QPixmap background_layer_;
    std::optional<BackgroundKey> background_layer_key_;
    int background_layer_renders_ = 0;
    PpiPaintCache paint_cache_;
};

}  // namespace rts
