/*
 * Builds the whole strip in the constructor: four helpers each make one group box, create its
 * controls, store them in the strip's public members and set their first state, and the
 * constructor lines the boxes up from left to right. Nothing is connected here, so these first
 * states reach no listener; whoever wires the controls must read them or start from matching
 * values. All widgets have the strip or one of its boxes as parent, so Qt deletes them with the
 * strip and the pointers hold as long as it lives.
 */
#include "gui/ppi/ppi_control_strip.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QVBoxLayout>

namespace rts {

namespace {

constexpr int RANGE_COMBO_CHARACTERS = 5;
constexpr int SWATCH_WIDTH_PX = 16;
constexpr int SWATCH_HEIGHT_PX = 12;

// The colour is put into a style sheet as it stands, so it must be a form that Qt style sheets
// accept, such as a colour name.
QFrame* colour_swatch(const QString& colour, QWidget* parent) {
    auto* swatch = new QFrame(parent);
    swatch->setFixedSize(SWATCH_WIDTH_PX, SWATCH_HEIGHT_PX);
    swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;").arg(colour));
    return swatch;
}

// The strip stands above the plot in the left pane, which gets what the targets table leaves of a
// 1200 px window: small margins keep every label whole.
template <typename Layout>
Layout* tight(Layout* layout) {
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(3);
    // The concrete layout type is handed back, so a caller can go straight on to grid calls that
    // take a row and a column.
    return layout;
}

QGroupBox* radar_group(PpiControlStrip& strip) {
    auto* group = new QGroupBox(QStringLiteral("Radar"), &strip);
    auto* layout = tight(new QGridLayout(group));
    // The range's label stands above its selector: side by side they would widen the strip beyond
    // the left pane.
    layout->addWidget(new QLabel(QStringLiteral("Range (NM):"), group), 0, 0);
    // Left empty here, because the entries depend on the largest range; PPIDisplay fills it and
    // refills it when the radar is reconfigured.
    strip.range_combo = new QComboBox(group);
    strip.range_combo->setEditable(false);
    strip.range_combo->setMinimumContentsLength(RANGE_COMBO_CHARACTERS);
    // With this policy the width follows the minimum of five characters and not the longest entry,
    // so refilling the ranges does not change the width of the strip.
    strip.range_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layout->addWidget(strip.range_combo, 1, 0);
    strip.animate_antenna = new QCheckBox(QStringLiteral("Animate Antenna"), group);
    strip.animate_antenna->setChecked(true);
    layout->addWidget(strip.animate_antenna, 2, 0);
    return group;
}

QGroupBox* display_mode_group(PpiControlStrip& strip) {
    auto* group = new QGroupBox(QStringLiteral("Display Mode"), &strip);
    auto* layout = tight(new QVBoxLayout(group));
    strip.north_up = new QRadioButton(QStringLiteral("North-Up"), group);
    strip.heading_up = new QRadioButton(QStringLiteral("Heading-Up"), group);
    strip.north_up->setChecked(true);
    // The group makes the two buttons exclusive and gives the display one signal to listen to for
    // both.
    strip.display_mode = new QButtonGroup(group);
    strip.display_mode->addButton(strip.north_up);
    strip.display_mode->addButton(strip.heading_up);
    layout->addWidget(strip.north_up);
    layout->addWidget(strip.heading_up);
    return group;
}

QGroupBox* display_options_group(PpiControlStrip& strip) {
    auto* group = new QGroupBox(QStringLiteral("Display Options"), &strip);
    auto* layout = tight(new QGridLayout(group));
    strip.sim_points = new QCheckBox(QStringLiteral("Sim Points"), group);
    strip.real_points = new QCheckBox(QStringLiteral("Real Points"), group);
    strip.sim_trail = new QCheckBox(QStringLiteral("Sim Trail"), group);
    strip.real_trail = new QCheckBox(QStringLiteral("Real Trail"), group);
    // Points start shown, while the trail boxes keep Qt's unticked default. PPIDisplay forwards
    // only later toggles to the scene, so the scene's own starting options have to agree with
    // these.
    strip.sim_points->setChecked(true);
    strip.real_points->setChecked(true);
    layout->addWidget(strip.sim_points, 0, 0);
    layout->addWidget(strip.real_points, 0, 1);
    layout->addWidget(strip.sim_trail, 1, 0);
    layout->addWidget(strip.real_trail, 1, 1);
    // At the ranges a radar is watched at, a few seconds of trail hide under the target's symbol.
    layout->addWidget(new QLabel(QStringLiteral("Trail:"), group), 2, 0);
    strip.trail_history = new QComboBox(group);
    const struct {
        int seconds;
        const char* label;
    } histories[] = {{10, "10 s"}, {60, "1 min"}, {300, "5 min"}};
    // The seconds travel as item data, which is what the display reads and searches; the label is
    // only for the eye. The first item added to an empty combobox becomes the current one, so
    // trails start at 10 s.
    for (const auto& history : histories) strip.trail_history->addItem(QString::fromLatin1(history.label), history.seconds);
    layout->addWidget(strip.trail_history, 2, 1);
    return group;
}

QGroupBox* legend_group(PpiControlStrip& strip) {
    auto* group = new QGroupBox(QStringLiteral("Legend"), &strip);
    // One entry a row: the strip must fit above the plot in the narrow left pane of a 1200 px window.
    auto* layout = tight(new QGridLayout(group));
    // Overrides the spacing of 3 that tight() has set, between rows only; the columns keep it.
    layout->setVerticalSpacing(1);
    int row = 0;
    // The colours are written out here and not taken from the painter, so a colour changed in the
    // plot must be changed here as well.
    const struct {
        const char* colour;
        const char* label;
    } entries[] = {{"cyan", "Ownship"}, {"green", "Simulated"}, {"red", "Real"}};
    for (const auto& entry : entries) {
        layout->addWidget(colour_swatch(QString::fromLatin1(entry.colour), group), row, 0);
        layout->addWidget(new QLabel(QString::fromLatin1(entry.label), group), row, 1);
        ++row;
    }
    return group;
}

}  // namespace

PpiControlStrip::PpiControlStrip(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(radar_group(*this));
    layout->addWidget(display_mode_group(*this));
    layout->addWidget(display_options_group(*this));
    // The stretch takes up all spare width, which keeps the controls at the left and pushes the
    // legend to the right edge.
    layout->addStretch(1);
    layout->addWidget(legend_group(*this));
}

}  // namespace rts
