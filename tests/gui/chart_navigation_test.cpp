// Moving about the analysis plots: wheel zoom around the pointer, a drag in pan mode, a rectangle in
// zoom mode, "Home" back to the full view, two plots sharing their time axis, and "Save" of the
// figure as a PNG image.

#include "gui/analysis/chart_navigation_toolbar.hpp"

#include "analysis/run_analysis_drawing.hpp"
#include "gui/analysis/navigable_chart_view.hpp"
#include "gui/analysis/plot_chart.hpp"
#include "gui/analysis/run_analysis_plots.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

#include <QAction>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QValueAxis>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace rts {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedDialogs;

// Holds an axis's limits as plain numbers, so a range taken before a zoom or pan stays as it was
// while the axis itself moves on.
struct AxisRange {
    double min;
    double max;
};

AxisRange range_of(const QValueAxis* axis) {
    return {axis->min(), axis->max()};
}

class ChartNavigationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // The plots report through the same scripted dialogs the fixture holds, so a message they
        // raise ends up in dialogs->shown, where a test can count and read it.
        plots = std::make_unique<RunAnalysisPlots>(true, dialogs, nullptr);
        plots->resize(900, 600);
        ErrorCurves errors;
        LatencyCurve latency;
        // Both plots get the same 101 times, 0 to 10 s in steps of 0.1, which gives them a common
        // time axis to share. The remainders keep the curves bounded but not flat: x runs over
        // 0..6, y over -4..0 and the latency over 30..32 ms.
        for (int i = 0; i <= 100; ++i) {
            errors.elapsed_s.push_back(i * 0.1);
            errors.x_ft.push_back(i % 7);
            errors.y_ft.push_back(-(i % 5));
            errors.z_ft.push_back(1.0);
            latency.elapsed_s.push_back(i * 0.1);
            latency.latency_ms.push_back(30.0 + i % 3);
        }
        plots->show_errors(errors, {});
        plots->show_latency(latency);
        plots->show();
        // in_plot() needs the plot area's final geometry, which is settled only once the window is
        // on the screen and laid out. If the wait fails, the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(plots.get()));
        QCoreApplication::processEvents();
        // The full view is recorded before a test moves anything; later checks measure zooms,
        // shifts and the return to "Home" against it.
        full_x = range_of(error_chart().x_axis());
        full_y = range_of(error_chart().y_axis());
    }

    PlotChart& error_chart() const { return *plots->error_chart(); }
    NavigableChartView& error_view() const { return *plots->error_view(); }
    ChartNavigationToolbar& toolbar() const { return *plots->toolbar(); }

    // The widget position of a point of the error plot's area, given as fractions from its left
    // and top.
    QPoint in_plot(double fx, double fy) const {
        // Goes from chart to scene to viewport coordinates. The result is rounded to whole pixels,
        // which is why the tests compare ranges with a tolerance. fy counts downwards, against the
        // direction of the values on the y axis.
        const QRectF area = error_chart().plotArea();
        const QPointF scene =
            error_chart().mapToScene(QPointF(area.left() + area.width() * fx, area.top() + area.height() * fy));
        return error_view().mapFromScene(scene);
    }

    // The event goes to the viewport, the widget that receives a graphics view's mouse input.
    // sendEvent() delivers it before returning, so its effect can be checked at once. "button" is
    // the one that caused the event, "held" those down after it, hence none on a release.
    void send_mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), error_view().viewport()->mapToGlobal(QPointF(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(error_view().viewport(), &event);
    }

    // Moves in two steps, by way of the midpoint, so a pan has to add up partial moves correctly.
    // The moves name no causing button but keep the left one held, as real drags do.
    void drag(QPoint from, QPoint to) {
        send_mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send_mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send_mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send_mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::unique_ptr<RunAnalysisPlots> plots;
    AxisRange full_x{};
    AxisRange full_y{};
};

TEST_F(ChartNavigationTest, TheWheelZoomsAroundThePointerAndHomeGoesBackToTheFullView) {
    const QPoint at = in_plot(0.25, 0.5);
    // A quarter of the way along the axis, as the pointer is a quarter of the way across the plot:
    // on an axis from 0 to 10 this is 2.5.
    const double x_under_pointer = full_x.min + (full_x.max - full_x.min) * 0.25;
    // An angle of 120 is one notch of an ordinary wheel, and its positive sign means turned away
    // from the user, which here zooms in.
    QWheelEvent wheel(QPointF(at), error_view().viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(error_view().viewport(), &wheel);

    const AxisRange zoomed = range_of(error_chart().x_axis());
    const double span = full_x.max - full_x.min;
    EXPECT_NEAR(zoomed.max - zoomed.min, span / NavigableChartView::WHEEL_ZOOM_FACTOR, span * 1e-3);
    // The value under the pointer stays under it.
    EXPECT_NEAR(zoomed.min + (zoomed.max - zoomed.min) * 0.25, x_under_pointer, span * 1e-2);
    // The same notch narrows the y axis as well; only the direction of the change is checked here.
    EXPECT_LT(error_chart().y_axis()->max() - error_chart().y_axis()->min(), full_y.max - full_y.min);
    // The latency plot shares the time axis.
    EXPECT_DOUBLE_EQ(plots->latency_chart()->x_axis()->min(), zoomed.min);
    EXPECT_DOUBLE_EQ(plots->latency_chart()->x_axis()->max(), zoomed.max);

    // One "Home" must bring back both plots. These comparisons allow only rounding in the last
    // digits, not the pixel tolerance used after the wheel.
    toolbar().home_action()->trigger();
    EXPECT_DOUBLE_EQ(error_chart().x_axis()->min(), full_x.min);
    EXPECT_DOUBLE_EQ(error_chart().x_axis()->max(), full_x.max);
    EXPECT_DOUBLE_EQ(error_chart().y_axis()->min(), full_y.min);
    EXPECT_DOUBLE_EQ(plots->latency_chart()->x_axis()->max(), full_x.max);
}

TEST_F(ChartNavigationTest, InPanModeADragMovesTheDataWithThePointer) {
    // Without a mode a drag changes nothing.
    drag(in_plot(0.5, 0.5), in_plot(0.3, 0.5));
    EXPECT_DOUBLE_EQ(error_chart().x_axis()->min(), full_x.min);

    // One trigger on the toolbar has to reach both views, not only the one the test drags in.
    toolbar().pan_action()->trigger();
    EXPECT_EQ(error_view().mode(), NavigableChartView::Mode::PAN);
    EXPECT_EQ(plots->latency_view()->mode(), NavigableChartView::Mode::PAN);
    // Dragging left by a fifth of the plot shows what lay a fifth further right.
    drag(in_plot(0.5, 0.5), in_plot(0.3, 0.5));
    const double span = full_x.max - full_x.min;
    // From 0.5 to 0.3 is 0.2 of the width to the left, so both limits grow by 0.2 of the span:
    // 0..10 would become 2..12. The span itself stays the same.
    EXPECT_NEAR(error_chart().x_axis()->min(), full_x.min + 0.2 * span, span * 0.02);
    EXPECT_NEAR(error_chart().x_axis()->max(), full_x.max + 0.2 * span, span * 0.02);
    // The drag is level, so the y axis has to stay where it was.
    EXPECT_NEAR(error_chart().y_axis()->min(), full_y.min, (full_y.max - full_y.min) * 0.02);
}

TEST_F(ChartNavigationTest, InZoomModeADraggedRectangleBecomesTheView) {
    toolbar().zoom_action()->trigger();
    EXPECT_EQ(error_view().mode(), NavigableChartView::Mode::ZOOM);
    drag(in_plot(0.2, 0.1), in_plot(0.6, 0.9));
    const double span = full_x.max - full_x.min;
    // Both limits are measured from the old minimum, since the rectangle's edges lie at 0.2 and
    // 0.6 of the old range: 0..10 would become 2..6.
    EXPECT_NEAR(error_chart().x_axis()->min(), full_x.min + 0.2 * span, span * 0.02);
    EXPECT_NEAR(error_chart().x_axis()->max(), full_x.min + 0.6 * span, span * 0.02);

    // Pan and zoom exclude each other; unchecking the one on leaves neither.
    toolbar().pan_action()->trigger();
    EXPECT_FALSE(toolbar().zoom_action()->isChecked());
    EXPECT_EQ(error_view().mode(), NavigableChartView::Mode::PAN);
    // A second trigger must switch the checked action off. A QActionGroup with its default
    // exclusive policy would not let that happen.
    toolbar().pan_action()->trigger();
    EXPECT_EQ(error_view().mode(), NavigableChartView::Mode::NONE);
}

TEST_F(ChartNavigationTest, SaveWritesTheWholeFigureAsAPngImage) {
    testing::TempDir folder;
    // The name is given without an extension; saving is expected to add ".png", which the image is
    // then read back under.
    const fs::path asked = folder / "errors";
    // Stands in for the file dialog, which would otherwise wait for an operator.
    toolbar().set_save_path_prompt([&] { return QString::fromStdString(asked.string()); });
    toolbar().save_action()->trigger();
    const QImage image(QString::fromStdString(asked.string() + ".png"));
    ASSERT_FALSE(image.isNull());
    // The image is measured in device pixels: a figure of 800 by 500 on a screen with ratio 2
    // gives 1600 by 1000.
    EXPECT_EQ(image.size(), plots->figure()->size() * plots->figure()->devicePixelRatio());
    EXPECT_TRUE(dialogs->shown.empty());

    // An answer of nothing (the dialog cancelled) writes nothing.
    toolbar().set_save_path_prompt([] { return QString(); });
    toolbar().save_action()->trigger();
    // The one entry is the image of the first save, so the cancelled one added no file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // The folder "missing" does not exist, so the file cannot be created. The single message
    // counted below also shows that the cancelled save before it raised none.
    EXPECT_FALSE(toolbar().save_png(QString::fromStdString((folder / "missing" / "x.png").string())));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, "error");
    EXPECT_EQ(dialogs->shown[0].title, "Save Failed");
}

}  // namespace
}  // namespace rts
