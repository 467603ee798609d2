#pragma once

// The navigation toolbar over a figure of one or more plots: "Home" back to the full view of every
// plot, "Pan" and "Zoom" (one at a time, or neither), "Save" of the whole figure as a PNG image.
// Wheel zoom works in every mode. Widgets added with add_right_widget() sit at the right end.

#include <QString>
#include <QToolBar>

#include <functional>
#include <memory>
#include <vector>

class QAction;

namespace rts {

class DialogProvider;
class NavigableChartView;

class ChartNavigationToolbar : public QToolBar {
public:
    static constexpr const char* SAVE_FAILED_TITLE = "Save Failed";

    // `figure` is what "Save" writes: the widget holding the plots.
    ChartNavigationToolbar(std::vector<NavigableChartView*> views, QWidget* figure,
                           std::shared_ptr<DialogProvider> dialogs, QWidget* parent);

    // Where "Save" asks to write; by default a file dialog. An empty answer saves nothing.
    void set_save_path_prompt(std::function<QString()> prompt) { save_path_prompt_ = std::move(prompt); }
    // Writes the figure as PNG (".png" is added to a path without it); false, after an error
    // dialog, when it cannot be written.
    bool save_png(const QString& path);

    void add_right_widget(QWidget* widget);

    QAction* home_action() const { return home_action_; }
    QAction* pan_action() const { return pan_action_; }
    QAction* zoom_action() const { return zoom_action_; }
    QAction* save_action() const { return save_action_; }

private:
    void _set_mode_from_actions(QAction* changed);
    void _on_save();

    std::vector<NavigableChartView*> views_;
    QWidget* figure_;
    std::shared_ptr<DialogProvider> dialogs_;
    std::function<QString()> save_path_prompt_;
    QAction* home_action_ = nullptr;
    QAction* pan_action_ = nullptr;
    QAction* zoom_action_ = nullptr;
    QAction* save_action_ = nullptr;
};

}  // namespace rts
