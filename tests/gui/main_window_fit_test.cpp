// The main window at its default and at its minimum size, every tab shown in turn: no label, button,
// check box, selector or table heading is cut, and the targets table shows all its columns.

#include "gui/main_window/main_view.hpp"

#include "gui/main_window/simulation_controls.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/temp_dir.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace rts {
namespace {


std::string name_of(const QWidget* widget, const QString& text) {
    return std::string(widget->metaObject()->className()) + " '" + text.toStdString() + "'";
}

// Asks whether the widget would be visible if the window were, which leaves out pages of tabs that
// are not current. Widgets without any width are left out as well.
bool shown(const QWidget* widget, const QWidget* window) {
    return widget->isVisibleTo(window) && widget->width() > 0;
}

// Asks the style for the edit field's rectangle, because the frame and the arrow take part of the
// combo box's width and the text has only the remainder.
int combo_text_room(const QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
}

// What does not show whole: "ClassName 'text' (width < needed)".
std::vector<std::string> cut_texts(const QWidget* window) {
    std::vector<std::string> cut;
    // Records a text only when it has less room than it needs; an exact fit passes.
    const auto note = [&cut](const QWidget* widget, const QString& text, int width, int needed) {
        if (width < needed) cut.push_back(name_of(widget, text) + " (" + std::to_string(width) + " < " + std::to_string(needed) + ")");
    };
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        // A label that wraps can continue on another line, so its preferred width says nothing
        // about cut text.
        if (!shown(label, window) || label->text().isEmpty() || label->wordWrap()) continue;
        note(label, label->text(), label->width(), label->sizeHint().width());
    }
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!shown(button, window) || button->text().isEmpty()) continue;
        note(button, button->text(), button->width(), button->sizeHint().width());
    }
    for (const QComboBox* combo : window->findChildren<QComboBox*>()) {
        if (!shown(combo, window)) continue;
        // Every entry is measured, not just the current one, since a longer one may be selected
        // later.
        for (int i = 0; i < combo->count(); ++i) {
            note(combo, combo->itemText(i), combo_text_room(combo), combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
        }
    }
    for (const QTreeWidget* tree : window->findChildren<QTreeWidget*>()) {
        if (!shown(tree, window) || tree->header()->isHidden()) continue;
        const QHeaderView* header = tree->header();
        // Room a heading needs besides its text: the header's margin on both sides.
        const int header_margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 0; column < tree->columnCount(); ++column) {
            const QString text = tree->headerItem()->text(column);
            // The margin counts twice: a heading 50 pixels wide with a margin of 4 needs a section
            // of at least 58.
            note(tree, text, header->sectionSize(column), header->fontMetrics().horizontalAdvance(text) + 2 * header_margin);
        }
        // The header's length is the sum of its sections; a narrower viewport would push columns
        // out of sight even when each heading fits its own section.
        note(tree, QStringLiteral("all columns"), tree->viewport()->width(), header->length());
    }
    return cut;
}

// Opens the main window on copies of the demo files, so that whatever the view writes stays out of
// the demo folder.
class MainWindowFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // The demo's scenario has the longest name a newcomer sees first.
        std::filesystem::copy_file(std::filesystem::path(RTS_DEMO_DIR) / "scenarios.json", temp / "scenarios.json");
        std::filesystem::copy_file(std::filesystem::path(RTS_DEMO_DIR) / "settings.json", temp / "settings.json");
        MainViewOptions options;
        options.settings_directory = temp.path();
        options.dialogs = std::make_shared<testing::ScriptedDialogs>();
        options.resource_poll_s = 0.2;
        view = std::make_unique<MainView>(options);
        view->show();
        // Lets the pending show and layout events run, so that later measurements see real sizes.
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        // Destroyed here, before the temporary folder it works in.
        view->close();
        view.reset();
    }

    // Everything cut on any tab, with the window at the given size.
    std::vector<std::string> cut_at(int width, int height) {
        view->resize(width, height);
        // The new size reaches the child widgets only when their layout events are handled.
        QCoreApplication::processEvents();
        std::vector<std::string> cut;
        QTabWidget* tabs = view->findChild<QTabWidget*>();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            // A disabled tab cannot be opened by the operator, so its page is not measured.
            if (!tabs->isTabEnabled(tab)) continue;
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            // The search covers the whole window, so a cut text outside the tabs is reported once
            // for each enabled tab.
            for (std::string& item : cut_texts(view.get())) {
                cut.push_back(tabs->tabText(tab).toStdString() + ": " + item);
            }
        }
        return cut;
    }

    testing::TempDir temp;
    std::unique_ptr<MainView> view;
};

TEST_F(MainWindowFitTest, NothingIsCutAtTheDefaultSize) {
    // Comparing with an empty list, rather than testing for emptiness, makes a failure print each
    // cut text.
    EXPECT_EQ(cut_at(1200, 900), std::vector<std::string>{});
}

// Takes the minimum from the window itself, so a changed minimum is measured at its new value. It
// may be no smaller than 1024 by 768 and no wider than the 1200 of the default size.
TEST_F(MainWindowFitTest, NothingIsCutAtTheSmallestSizeTheWindowAllows) {
    const QSize smallest = view->minimumSize();
    EXPECT_GE(smallest.width(), 1024);
    EXPECT_GE(smallest.height(), 768);
    EXPECT_LE(smallest.width(), 1200) << "the default size must stay usable";
    EXPECT_EQ(cut_at(smallest.width(), smallest.height()), std::vector<std::string>{});
}

}  // namespace
}  // namespace rts
