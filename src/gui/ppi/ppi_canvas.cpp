/*
 * Draws the plot as a stack: a frame pixmap, a background pixmap built on a copy of it, and the
 * moving items painted straight onto the widget. Control runs from paintEvent to paint_plot, then
 * to background_layer, which asks static_layer for the frame only when its own key no longer
 * matches. Each pixmap is stored with a key of the values it was drawn from, so a new value that
 * affects a layer has to join that layer's key, or the old picture stays. Only set_view asks for a
 * repaint here; after a change to the scene, its owner must call update().
 */
#include "gui/ppi/ppi_canvas.hpp"

#include "gui/ppi/ppi_painter.hpp"
#include "gui/ppi/ppi_scene.hpp"
#include "utils/logger.hpp"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <exception>

namespace rts {

namespace {

logging::Logger& logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.ppi_display");
    return instance;
}

// The plot's nominal size: 5 x 5 in at 100 dots per inch.
constexpr int NOMINAL_SIZE_PX = 500;
constexpr int MINIMUM_SIZE_PX = 200;

}  // namespace

PpiCanvas::PpiCanvas(const PpiScene& scene, QWidget* parent) : QWidget(parent), scene_(scene) {
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PpiCanvas::set_view(double range_nm, double rotation_deg) {
    // Exact comparison is enough: the stored values are plain copies of the last arguments, and an
    // equal view would give the same picture.
    if (range_nm == range_nm_ && rotation_deg == rotation_deg_) return;
    range_nm_ = range_nm;
    rotation_deg_ = rotation_deg;
    update();
}

PpiGeometry PpiCanvas::plot_geometry() const {
    return PpiGeometry(width(), height(), range_nm_, rotation_deg_);
}

QSize PpiCanvas::sizeHint() const {
    return {NOMINAL_SIZE_PX, NOMINAL_SIZE_PX};
}

QSize PpiCanvas::minimumSizeHint() const {
    return {MINIMUM_SIZE_PX, MINIMUM_SIZE_PX};
}

void PpiCanvas::paintEvent(QPaintEvent* /*event*/) {
    // Qt does not support exceptions that leave an event handler, so a failed paint is logged and
    // ends here.
    try {
        paint_plot();
    } catch (const std::exception& error) {
        logger().log_exception(logging::Level::ERROR, error, "Failed to redraw PPI canvas");
    }
}

void PpiCanvas::paint_plot() {
    QPainter painter(this);
    const PpiGeometry geometry = plot_geometry();
    const double device_pixel_ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    const FrameKey frame_key{size(), device_pixel_ratio, range_nm_, rotation_deg_};
    painter.drawPixmap(0, 0, background_layer(geometry, frame_key));
    paint_ppi_moving_items(painter, geometry, scene_, paint_cache_);
}

const QPixmap& PpiCanvas::static_layer(const PpiGeometry& geometry, const FrameKey& key) {
    if (static_layer_key_ == key) return static_layer_;

    // The pixmap is sized in device pixels and rounded up so that no edge is left uncovered: 501
    // px at a ratio of 1.25 is 626.25, hence 627.
    static_layer_ = QPixmap(QSize(static_cast<int>(std::ceil(key.size.width() * key.device_pixel_ratio)),
                                  static_cast<int>(std::ceil(key.size.height() * key.device_pixel_ratio))));
    // Set before painting, so that the painter works in the same logical coordinates as the
    // geometry.
    static_layer_.setDevicePixelRatio(key.device_pixel_ratio);
    {
        // The inner scope ends the painter before the pixmap is handed out and copied.
        QPainter painter(&static_layer_);
        paint_ppi_frame(painter, geometry);
    }
    static_layer_key_ = key;
    ++static_layer_renders_;
    return static_layer_;
}

const QPixmap& PpiCanvas::background_layer(const PpiGeometry& geometry, const FrameKey& frame_key) {
    // The frame's key is part of this one, so whatever makes the frame stale also makes the
    // background stale.
    const BackgroundKey key{frame_key, scene_.ownship_heading_deg(), scene_.scan_limit_deg(),
                            scene_.preview_revision()};
    if (background_layer_key_ == key) return background_layer_;

    // A copy of the frame (painting on it detaches it from the frame's pixels), the items over it.
    background_layer_ = static_layer(geometry, frame_key);
    {
        QPainter painter(&background_layer_);
        paint_ppi_background_items(painter, geometry, scene_);
    }
    background_layer_key_ = key;
    ++background_layer_renders_;
    return background_layer_;
}

}  // namespace rts
