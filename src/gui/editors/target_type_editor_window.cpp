/*
 * Shows the names of a target type library on the left and the values of the selected one on the
 * right, and writes changes back through TargetTypeManager. Selecting a row sets selected_name_
 * and loads the details; Delete and Save act on selected_name_, not on the text of the name field.
 * New and Delete change the set of names, so they rebuild the list, while Save leaves it alone
 * because a name cannot change here. Questions and messages go through dialogs_, and a refused or
 * cancelled one returns before the library is touched.
 */
#include "gui/editors/target_type_editor_window.hpp"

#include "gui/support/arrow_bounded_spin_box.hpp"
#include "gui/support/dialog_provider.hpp"
#include "utils/logger.hpp"
#include "utils/target_type_manager.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <exception>
#include <utility>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// These limits are for the arrows alone. A typed RCS of 2500 is still accepted, since ANY_TYPED is
// the range for typing.
constexpr ArrowBoundedSpinBox::Range RCS_ARROWS{0.0, 1000.0};
constexpr ArrowBoundedSpinBox::Range AMPLITUDE_ARROWS{0.0, 10000.0};
// The arrows stop at the usual values; an operator may type any other.
constexpr ArrowBoundedSpinBox::Range ANY_TYPED{-1e9, 1e9};
// The list gets one part of the width and the details two.
constexpr int LIST_WEIGHT = 1;
constexpr int DETAILS_WEIGHT = 2;

logging::Logger& editor_logger() {
    return logging::get_logger("target_simulator.gui.target_type_editor");
}

QString quoted(const std::string& name) {
    return QStringLiteral("'%1'").arg(QString::fromStdString(name));
}

}  // namespace

// The two sides are built first because they create the buttons and the list that the connections
// below use. The list is filled after the connections, so a later selection already reaches its
// handler.
TargetTypeEditorWindow::TargetTypeEditorWindow(QWidget* parent, const std::filesystem::path& library_directory,
                                               std::shared_ptr<DialogProvider> dialogs)
    : QDialog(parent),
      dialogs_(dialogs_or_default(std::move(dialogs))),
      library_(std::make_unique<TargetTypeManager>(library_directory)) {
    setWindowTitle(QStringLiteral("Target Type Editor"));
    // Above the main window, which cannot be used while this is open.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(WIDTH_PX, HEIGHT_PX);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(MARGIN_PX, MARGIN_PX, MARGIN_PX, MARGIN_PX);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->addWidget(_create_list_side());
    split->addWidget(_create_details_side());
    split->setStretchFactor(0, LIST_WEIGHT);
    split->setStretchFactor(1, DETAILS_WEIGHT);
    // QSplitter treats sizes that do not fit as proportions, so 1000 and 2000 share the real width
    // about one third to two thirds. The factor of 1000 keeps both well above the minimum widths
    // of the sides.
    split->setSizes({LIST_WEIGHT * 1000, DETAILS_WEIGHT * 1000});
    layout->addWidget(split, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    close_button_ = new QPushButton(QStringLiteral("Close"), this);
    // Enter is "Save Changes"; Close is a plain button, as Escape is.
    close_button_->setAutoDefault(false);
    bottom->addWidget(close_button_);
    layout->addLayout(bottom);

    QObject::connect(new_button_, &QPushButton::clicked, this, [this] { _on_new(); });
    QObject::connect(delete_button_, &QPushButton::clicked, this, [this] { _on_delete(); });
    QObject::connect(save_button_, &QPushButton::clicked, this, [this] { _on_save_changes(); });
    // Close takes the same path as Escape, and neither looks at the detail fields.
    QObject::connect(close_button_, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(type_list_, &QTreeWidget::itemSelectionChanged, this, [this] { _on_selection_changed(); });

    _populate_list();
    type_list_->setFocus();
}

// Defined here, where TargetTypeManager is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TargetTypeEditorWindow::~TargetTypeEditorWindow() = default;

QWidget* TargetTypeEditorWindow::_create_list_side() {
    auto* side = new QWidget(this);
    auto* layout = new QVBoxLayout(side);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(QStringLiteral("Defined Target Types:"), side);
    type_list_ = new QTreeWidget(side);
    type_list_->setColumnCount(1);
    type_list_->setHeaderLabels({QStringLiteral("Name")});
    type_list_->setRootIsDecorated(false);
    type_list_->setItemsExpandable(false);
    type_list_->setUniformRowHeights(true);
    type_list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A row is estimated as the font height plus 4 pixels of padding. With a 16-pixel font that is
    // 20 pixels, so the ten rows ask for 200 pixels below the header.
    const int row_px = type_list_->fontMetrics().height() + 4;
    type_list_->setMinimumHeight(type_list_->header()->sizeHint().height() + LIST_ROWS * row_px);
    caption->setBuddy(type_list_);

    auto* buttons = new QHBoxLayout();
    new_button_ = new QPushButton(QStringLiteral("New..."), side);
    delete_button_ = new QPushButton(QStringLiteral("Delete"), side);
    buttons->addWidget(new_button_);
    buttons->addWidget(delete_button_);
    buttons->addStretch(1);

    layout->addWidget(caption);
    layout->addWidget(type_list_, 1);
    layout->addLayout(buttons);
    return side;
}

QWidget* TargetTypeEditorWindow::_create_details_side() {
    auto* details = new QGroupBox(QStringLiteral("Details"), this);
    auto* layout = new QVBoxLayout(details);
    auto* form = new QFormLayout();
    name_field_ = new QLineEdit(details);
    name_field_->setReadOnly(true);
    // The name is chosen with "New..." and cannot change here: not a stop for the Tab key.
    name_field_->setFocusPolicy(Qt::NoFocus);
    rcs_field_ = new ArrowBoundedSpinBox(RCS_ARROWS, ANY_TYPED, 0.1, 2, details);
    amplitude_field_ = new ArrowBoundedSpinBox(AMPLITUDE_ARROWS, ANY_TYPED, 1.0, 1, details);
    notes_field_ = new QLineEdit(details);
    form->addRow(QStringLiteral("Name:"), name_field_);
    form->addRow(QStringLiteral("RCS (m²):"), rcs_field_);
    form->addRow(QStringLiteral("Amplitude:"), amplitude_field_);
    form->addRow(QStringLiteral("Notes:"), notes_field_);
    layout->addLayout(form);

    save_button_ = new QPushButton(QStringLiteral("Save Changes"), details);
    // Makes Enter in a detail field press this button.
    save_button_->setDefault(true);
    auto* save_row = new QHBoxLayout();
    save_row->addWidget(save_button_);
    save_row->addStretch(1);
    layout->addLayout(save_row);
    layout->addStretch(1);
    return details;
}

// Rebuilds the rows from the library and blanks the details. It does not select a row; a caller
// that wants one selected does so afterwards, as _on_new does.
void TargetTypeEditorWindow::_populate_list() {
    type_list_->clear();
    for (const std::string& name : library_->get_target_type_names()) {
        auto* row = new QTreeWidgetItem(type_list_);
        row->setText(0, QString::fromStdString(name));
    }
    _clear_details();
}

void TargetTypeEditorWindow::_on_selection_changed() {
    // Single selection mode means there is at most one row here, so the front one is the
    // selection.
    const QList<QTreeWidgetItem*> rows = type_list_->selectedItems();
    if (rows.isEmpty()) {
        selected_name_.reset();
        _clear_details();
        return;
    }
    // The row text is the library key, so it must stay exactly the name, without decoration.
    selected_name_ = rows.front()->text(0).toStdString();
    _show_details(*selected_name_);
}

void TargetTypeEditorWindow::_show_details(const std::string& name) {
    const auto record = library_->get_target_type(name);
    // A name without a record is shown from an empty object, which leaves the values to the
    // target_type_ functions instead of failing.
    const Json fields = record ? *record : Json::object();
    name_field_->setText(QString::fromStdString(name));
    rcs_field_->setValue(target_type_rcs(fields));
    amplitude_field_->setValue(target_type_amplitude(fields));
    notes_field_->setText(QString::fromStdString(target_type_notes(fields)));
}

// Zeros stand for "nothing selected" here; they are not saved, because Save refuses to run without
// a selected name.
void TargetTypeEditorWindow::_clear_details() {
    name_field_->clear();
    rcs_field_->setValue(0.0);
    amplitude_field_->setValue(0.0);
    notes_field_->clear();
}

void TargetTypeEditorWindow::_on_new() {
    const auto answer = dialogs_->ask_text(this, QStringLiteral("New Target Type"),
                                           QStringLiteral("Enter a name for the new target type:"));
    if (!answer) return;
    // Blanks around a name are a slip of the keyboard, not part of the name.
    const std::string name = answer->trimmed().toStdString();
    if (name.empty()) return;
    // Saving works by name, so without this test New could replace the values of an existing type
    // with the starting ones.
    if (library_->get_target_type(name)) {
        dialogs_->error(this, QStringLiteral("Error"),
                        QStringLiteral("A target type named %1 already exists.").arg(quoted(name)));
        return;
    }
    library_->save_target_type(name, Json{{"rcs", NEW_TYPE_RCS}, {"amplitude", NEW_TYPE_AMPLITUDE}, {"notes", ""}});
    editor_logger().info("Target type '{}' created.", name);
    _populate_list();
    // The rebuilt list holds new row objects, so the new type is looked up by its text. Making it
    // current selects it, which runs _on_selection_changed and fills the details ready for
    // editing.
    const QList<QTreeWidgetItem*> rows = type_list_->findItems(QString::fromStdString(name), Qt::MatchExactly);
    if (!rows.isEmpty()) {
        type_list_->setCurrentItem(rows.front());
        type_list_->scrollToItem(rows.front());
        type_list_->setFocus();
    }
}

void TargetTypeEditorWindow::_on_delete() {
    if (!selected_name_) {
        dialogs_->warn(this, QStringLiteral("No Selection"), QStringLiteral("Please select a target type to delete."));
        return;
    }
    // A copy of its own, so the name asked about is the name deleted and logged, whatever happens
    // to selected_name_ in between.
    const std::string name = *selected_name_;
    if (!dialogs_->confirm(this, QStringLiteral("Confirm Delete"),
                           QStringLiteral("Are you sure you want to delete %1?").arg(quoted(name)))) {
        return;
    }
    library_->delete_target_type(name);
    editor_logger().info("Target type '{}' deleted.", name);
    _populate_list();
    // The type is gone, so another click on Delete or Save must warn until a new row is selected.
    selected_name_.reset();
}

void TargetTypeEditorWindow::_on_save_changes() {
    if (!selected_name_) {
        dialogs_->warn(this, QStringLiteral("No Selection"), QStringLiteral("Please select a target type to save."));
        return;
    }
    // Stops at the first field whose text is not acceptable, so nothing is written when either
    // number is bad.
    for (const auto& [label, field] : {std::pair{"RCS (m²)", rcs_field_}, std::pair{"Amplitude", amplitude_field_}}) {
        if (!field->hasAcceptableInput()) {
            // Both texts go into one arg() call, which fills the two places in a single pass; a
            // "%2" typed by the operator is then shown as it is, not filled in.
            dialogs_->error(this, QStringLiteral("Invalid Data"),
                            QStringLiteral("Please check your input values.\n%1: '%2' is not a number.")
                                .arg(QString::fromUtf8(label), field->text()));
            return;
        }
    }
    const std::string name = *selected_name_;
    // A failure while the record is built or saved ends in a message, with the fields left as
    // typed for another try. The log line and the success message below are reached only when the
    // save returned.
    try {
        library_->save_target_type(name, Json{{"rcs", rcs_field_->value()},
                                              {"amplitude", amplitude_field_->value()},
                                              {"notes", notes_field_->text().toStdString()}});
    } catch (const std::exception& failure) {
        dialogs_->error(this, QStringLiteral("Invalid Data"),
                        QStringLiteral("Please check your input values.\n%1").arg(QString::fromUtf8(failure.what())));
        return;
    }
    editor_logger().info("Target type '{}' saved.", name);
    dialogs_->inform(this, QStringLiteral("Success"), QStringLiteral("%1 has been saved.").arg(quoted(name)));
}

}  // namespace rts
