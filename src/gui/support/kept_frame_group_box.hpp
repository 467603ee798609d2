#pragma once

// A titled frame that keeps a picture of itself. The style draws a group box's frame from an image
// it looks up (a file check included) and stretches on every paint, and a frame is painted again
// under every child that is: a read-out label or a slider that changes on every refresh of a live
// run repaints the frames around it each time. This one draws the frame once per size, title and
// look, and copies the part a paint needs from that picture.

#include <QGroupBox>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace rts {

class KeptFrameGroupBox : public QGroupBox {
public:
    explicit KeptFrameGroupBox(const QString& title, QWidget* parent = nullptr);

    // How often the frame was drawn by the style, to tell a copied paint from a drawn one.
    int frames_drawn() const { return frames_drawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the picture shows depends on.
    struct Look {
        QSize size;
        qreal device_pixel_ratio = 0.0;
        QString title;
        bool enabled = false;
        bool active_window = false;
        bool flat = false;
        int alignment = 0;
        qint64 palette_key = 0;
        QString font_key;
        QString style_name;
        bool operator==(const Look&) const = default;
    };
    Look current_look() const;

    QPixmap picture_;
    Look picture_look_;
    int frames_drawn_ = 0;
};

}  // namespace rts
