#include "gui/support/text_cell_delegate.hpp"

#include "support/qt_app.hpp"

#include <QCoreApplication>
#include <QHeaderView>
#include <QImage>
#include <QStringList>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace rts {
namespace {

struct CellLook {
    const char* name;
    std::vector<QStringList> rows;
    // Alignment of every column.
    Qt::Alignment alignment;
    int selected_row;  // -1: none
    bool enabled;
};

void PrintTo(const CellLook& look, std::ostream* os) {
    *os << look.name;
}

// Two tables alike in all but the delegate; each case shows its rows in both and compares the pixels.
class TextCellDelegateLook : public ::testing::TestWithParam<CellLook> {
protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        delegate = new TextCellDelegate(&ours);
        ours.setItemDelegate(delegate);
        for (QTreeWidget* tree : {&styles, &ours}) {
            tree->setColumnCount(3);
            tree->setRootIsDecorated(false);
            tree->setUniformRowHeights(true);
            tree->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("Latitude"), QStringLiteral("Speed (kn)")});
            tree->setColumnWidth(0, 30);
            tree->setColumnWidth(1, 100);
            tree->resize(320, 200);
            tree->show();
        }
        QCoreApplication::processEvents();
    }

    void show(const CellLook& look) {
        for (QTreeWidget* tree : {&styles, &ours}) {
            tree->clear();
            for (const QStringList& texts : look.rows) {
                auto* row = new QTreeWidgetItem(tree, texts);
                for (int column = 0; column < texts.size(); ++column) row->setTextAlignment(column, look.alignment);
            }
            if (look.selected_row >= 0) tree->topLevelItem(look.selected_row)->setSelected(true);
            tree->setEnabled(look.enabled);
        }
        QCoreApplication::processEvents();
    }

    static QImage picture(QTreeWidget& tree) { return tree.viewport()->grab().toImage(); }

    QTreeWidget styles;
    QTreeWidget ours;
    TextCellDelegate* delegate = nullptr;
};

TEST_P(TextCellDelegateLook, PaintsTheCellsAsTheStyleDoes) {
    show(GetParam());
    const QImage expected = picture(styles);
    const QImage painted = picture(ours);
    ASSERT_EQ(painted.size(), expected.size());
    EXPECT_TRUE(painted == expected);
    // The cases are meant to go through the delegate's own painting, not only the style's.
    EXPECT_GT(delegate->layouts_made(), 0);
}

const std::vector<QStringList> POSITIONS = {
    {QStringLiteral("1"), QString::fromUtf8("44.00548\u00b0 N"), QStringLiteral("300.0")},
    {QStringLiteral("2"), QString::fromUtf8("44.00823\u00b0 S"), QStringLiteral("-12.5")},
    {QStringLiteral("32"), QStringLiteral("N/A"), QStringLiteral("+0.0")},
};

INSTANTIATE_TEST_SUITE_P(
    Cells, TextCellDelegateLook,
    ::testing::Values(CellLook{"LeftAligned", POSITIONS, Qt::AlignLeft | Qt::AlignVCenter, -1, true},
                      CellLook{"RightAligned", POSITIONS, Qt::AlignRight | Qt::AlignVCenter, -1, true},
                      CellLook{"Centred", POSITIONS, Qt::AlignHCenter | Qt::AlignVCenter, -1, true},
                      CellLook{"TopAligned", POSITIONS, Qt::AlignLeft | Qt::AlignTop, -1, true},
                      CellLook{"ASelectedRow", POSITIONS, Qt::AlignRight | Qt::AlignVCenter, 1, true},
                      CellLook{"Disabled", POSITIONS, Qt::AlignLeft | Qt::AlignVCenter, -1, false},
                      // Too long for the 30 px id column: the style elides it.
                      CellLook{"TextLongerThanItsCell",
                               {{QStringLiteral("123456789"), QStringLiteral("x"), QStringLiteral("y")}},
                               Qt::AlignHCenter | Qt::AlignVCenter,
                               -1,
                               true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Numbers as the tables show them, with random digits: the glyphs the delegate places without
// shaping must land on the same pixels as the style's, in every alignment.
TEST_F(TextCellDelegateLook, NumbersLookAsTheStyleDrawsThem) {
    std::mt19937 random(20261216U);
    std::uniform_int_distribution<int> digit(0, 9);
    const auto digits = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i) text += QChar(u'0' + digit(random));
        return text;
    };
    const QString degrees = QString::fromUtf8("\u00b0");
    const std::vector<std::function<QString()>> forms = {
        [&] { return digits(2) + "." + digits(5) + degrees + " N"; },
        [&] { return digits(3) + "." + digits(5) + degrees + " W"; },
        [&] { return "-" + digits(4) + "." + digits(1); },
        [&] { return "+" + digits(1) + "." + digits(1); },
        [&] { return digits(3) + "." + digits(2) + degrees; },
        [&] { return digits(1); },
    };
    for (const Qt::Alignment alignment : {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter}) {
        for (int table = 0; table < 12; ++table) {
            CellLook look{"", {}, alignment | Qt::AlignVCenter, -1, true};
            for (int row = 0; row < 6; ++row) {
                look.rows.push_back({forms[(row + table) % forms.size()](), forms[(row + 1) % forms.size()](),
                                     forms[(row + 2 + table) % forms.size()]()});
            }
            show(look);
            ASSERT_TRUE(picture(ours) == picture(styles))
                << "alignment " << alignment << ", first row: " << look.rows[0].join(QStringLiteral(" | ")).toStdString();
        }
    }
}

TEST_F(TextCellDelegateLook, LaysOutATextOnlyWhenItChanges) {
    show(CellLook{"", POSITIONS, Qt::AlignRight | Qt::AlignVCenter, -1, true});
    ours.viewport()->repaint();
    const int first = delegate->layouts_made();
    ASSERT_EQ(first, 9);

    ours.viewport()->repaint();
    EXPECT_EQ(delegate->layouts_made(), first);

    // One cell changes: one new layout, and the cell shows the new text as the style would.
    for (QTreeWidget* tree : {&styles, &ours}) tree->topLevelItem(1)->setText(1, QString::fromUtf8("44.01000\u00b0 S"));
    QCoreApplication::processEvents();
    ours.viewport()->repaint();
    EXPECT_EQ(delegate->layouts_made(), first + 1);
    EXPECT_TRUE(picture(ours) == picture(styles));

    // A wider column gives every text of it more room, and the last column, which takes what is
    // left, less: both are laid out again.
    for (QTreeWidget* tree : {&styles, &ours}) tree->setColumnWidth(1, 120);
    QCoreApplication::processEvents();
    ours.viewport()->repaint();
    EXPECT_EQ(delegate->layouts_made(), first + 1 + 6);
    EXPECT_TRUE(picture(ours) == picture(styles));
}

}  // namespace
}  // namespace rts
