// A titled frame that copies itself from a kept picture must look as the style's own group box does,
// and draw its frame again only when something it shows has changed.

#include "gui/support/kept_frame_group_box.hpp"

#include "support/qt_app.hpp"

#include <QCoreApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace rts {
namespace {

// Two boxes alike in all but the class, each with a label inside, side by side on one window.
class KeptFrameGroupBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        styles = new QGroupBox(QStringLiteral("Ownship State"), &window);
        kept = new KeptFrameGroupBox(QStringLiteral("Ownship State"), &window);
        for (QGroupBox* box : {styles, static_cast<QGroupBox*>(kept)}) {
            auto* inner = new QVBoxLayout(box);
            inner->addWidget(new QLabel(QStringLiteral("44.00000\u00b0 N"), box));
            box->setFixedSize(260, 90);
            layout->addWidget(box);
        }
        window.show();
        QCoreApplication::processEvents();
    }

    static QImage picture(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // The largest difference of a colour channel between the two boxes: compositing the kept
    // picture may round a translucent pixel differently by one step.
    int largest_difference() {
        const QImage expected = picture(*styles);
        const QImage painted = picture(*kept);
        EXPECT_EQ(painted.size(), expected.size());
        int largest = 0;
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = expected.pixel(x, y);
                const QRgb b = painted.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            }
        }
        return largest;
    }

    QWidget window;
    QGroupBox* styles = nullptr;
    KeptFrameGroupBox* kept = nullptr;
};

TEST_F(KeptFrameGroupBoxTest, LooksAsTheStylesGroupBox) {
    EXPECT_LE(largest_difference(), 1);
    EXPECT_GT(kept->frames_drawn(), 0);
}

TEST_F(KeptFrameGroupBoxTest, DrawsTheFrameAgainOnlyWhenWhatItShowsChanged) {
    kept->repaint();
    const int drawn = kept->frames_drawn();
    kept->repaint();
    for (QGroupBox* box : {styles, static_cast<QGroupBox*>(kept)}) {
        box->findChild<QLabel*>()->setText(QStringLiteral("44.00001\u00b0 N"));
    }
    QCoreApplication::processEvents();
    kept->repaint();
    EXPECT_EQ(kept->frames_drawn(), drawn);

    struct Change {
        const char* what;
        std::function<void(QGroupBox&)> apply;
    };
    const Change changes[] = {
        {"title", [](QGroupBox& box) { box.setTitle(QStringLiteral("Active Targets")); }},
        {"size", [](QGroupBox& box) { box.setFixedSize(300, 120); }},
        {"enabled", [](QGroupBox& box) { box.setEnabled(false); }},
        {"flat", [](QGroupBox& box) { box.setFlat(true); }},
        {"title alignment", [](QGroupBox& box) { box.setAlignment(Qt::AlignHCenter); }},
    };
    for (const Change& change : changes) {
        const int before = kept->frames_drawn();
        for (QGroupBox* box : {styles, static_cast<QGroupBox*>(kept)}) change.apply(*box);
        QCoreApplication::processEvents();
        kept->repaint();
        EXPECT_EQ(kept->frames_drawn(), before + 1) << change.what;
        EXPECT_LE(largest_difference(), 1) << change.what;
    }
}

}  // namespace
}  // namespace rts
