#pragma once

// The row of controls above the PPI plot: range, antenna animation, display mode, which points and
// trails to show and how long, and the legend. It only lays the controls out; the display wires them.

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

namespace rts {

class PpiControlStrip : public QWidget {
public:
    explicit PpiControlStrip(QWidget* parent = nullptr);

    QComboBox* range_combo = nullptr;
    QCheckBox* animate_antenna = nullptr;
    QRadioButton* north_up = nullptr;
    QRadioButton* heading_up = nullptr;
    QButtonGroup* display_mode = nullptr;
    QCheckBox* sim_points = nullptr;
    QCheckBox* real_points = nullptr;
    QCheckBox* sim_trail = nullptr;
    QCheckBox* real_trail = nullptr;
    // How long a trail reaches back; each entry's data is its length in seconds.
    QComboBox* trail_history = nullptr;
};

}  // namespace rts
