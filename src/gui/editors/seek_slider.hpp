#pragma once

// A horizontal slider over a fraction (0..1) that reports where the operator lets go of it. A click
// takes the handle to the point clicked. While the operator holds it, the program does not move it:
// the operator's choice wins until the release.

#include <QSlider>

namespace rts {

class SeekSlider : public QSlider {
    Q_OBJECT

public:
    SeekSlider(int steps, QWidget* parent = nullptr);

    double fraction() const;
    // Ignored while held; limited to 0..1, and a value that is not a number is ignored.
    void set_fraction(double fraction);
    bool is_held() const { return held_; }

signals:
    void released_at(double fraction);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The wheel would move the slider without a release, hence without a seek.
    void wheelEvent(QWheelEvent* event) override;

private:
    int steps_;
    bool held_ = false;
};

}  // namespace rts
