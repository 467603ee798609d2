/*
 * Drives several chart views as one figure: home and the drag mode go to every view in views_,
 * while saving takes a picture of the whole figure widget. Pan and Zoom are checkable actions
 * whose states together decide the mode, worked out again in _set_mode_from_actions after each
 * toggle.
 */
#include "gui/analysis/chart_navigation_toolbar.hpp"

#include "gui/analysis/navigable_chart_view.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QAction>
#include <QFileDialog>
#include <QPixmap>
#include <QSize>
#include <QSizePolicy>
#include <QStyle>

namespace rts {

// Views and figure are kept as plain pointers, so they must stay alive for as long as the actions
// can be triggered.
ChartNavigationToolbar::ChartNavigationToolbar(std::vector<NavigableChartView*> views, QWidget* figure,
                                               std::shared_ptr<DialogProvider> dialogs, QWidget* parent)
    : QToolBar(parent), views_(std::move(views)), figure_(figure), dialogs_(dialogs_or_default(std::move(dialogs))) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(16, 16));
    setMovable(false);

    home_action_ = addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Home"));
    home_action_->setToolTip(QStringLiteral("Back to the full view"));
    connect(home_action_, &QAction::triggered, this, [this] {
        for (NavigableChartView* view : views_) view->show_full_view();
    });

    pan_action_ = addAction(QStringLiteral("Pan"));
    pan_action_->setCheckable(true);
    pan_action_->setToolTip(QStringLiteral("Drag to move the plot; the wheel zooms"));
    zoom_action_ = addAction(QStringLiteral("Zoom"));
    zoom_action_->setCheckable(true);
    zoom_action_->setToolTip(QStringLiteral("Drag a rectangle to zoom into it; a right click zooms out"));
    connect(pan_action_, &QAction::toggled, this, [this] { _set_mode_from_actions(pan_action_); });
    connect(zoom_action_, &QAction::toggled, this, [this] { _set_mode_from_actions(zoom_action_); });

    save_action_ = addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save"));
    save_action_->setToolTip(QStringLiteral("Save the figure as a PNG image"));
    connect(save_action_, &QAction::triggered, this, [this] { _on_save(); });

    // The expanding spacer pushes whatever add_right_widget appends later to the right edge.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);

    save_path_prompt_ = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save the figure"), QStringLiteral("figure.png"),
                                            QStringLiteral("PNG image (*.png)"));
    };
}

// With Pan on, a click on Zoom leaves both checked for a moment. Unchecking Pan calls this again,
// and that inner call sets ZOOM on the views, so the outer one returns. With both off the mode is
// NONE.
void ChartNavigationToolbar::_set_mode_from_actions(QAction* changed) {
    // Pan and zoom exclude each other; turning the other off re-enters here with nothing to do.
    QAction* other = changed == pan_action_ ? zoom_action_ : pan_action_;
    if (changed->isChecked() && other->isChecked()) {
        other->setChecked(false);
        return;
    }
    NavigableChartView::Mode mode = NavigableChartView::Mode::NONE;
    if (pan_action_->isChecked()) mode = NavigableChartView::Mode::PAN;
    if (zoom_action_->isChecked()) mode = NavigableChartView::Mode::ZOOM;
    for (NavigableChartView* view : views_) view->set_mode(mode);
}

void ChartNavigationToolbar::_on_save() {
    // A cancelled dialog gives an empty path, and nothing is saved.
    const QString path = save_path_prompt_ ? save_path_prompt_() : QString();
    if (!path.isEmpty()) save_png(path);
}

bool ChartNavigationToolbar::save_png(const QString& path) {
    QString target = path;
    // "plot" becomes "plot.png" and "plot.PNG" stays, but "plot.jpg" becomes "plot.jpg.png", as
    // the format is PNG whatever the name.
    if (!target.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) target += QStringLiteral(".png");
    if (figure_->grab().save(target, "PNG")) return true;
    dialogs_->error(this, QString::fromUtf8(SAVE_FAILED_TITLE),
                    QStringLiteral("Could not write the image to %1.").arg(target));
    return false;
}

void ChartNavigationToolbar::add_right_widget(QWidget* widget) {
    addWidget(widget);
}

}  // namespace rts
