/*
 * Builds the widgets for one link and moves values between them and LinkFormValues. The type box
 * and the tabs drive each other through their change signals, and the shared flag syncing_
 * silences those handlers while code rather than the operator changes a selection. Both use the
 * order of SHOWN_LINK_TYPES, so one index serves for either. The connection test reads the fields
 * as they stand, runs the injected test function and reports the outcome through the dialog
 * provider.
 */
#include "gui/main_window/link_settings_panel.hpp"

#include "core/links/serial_communicator.hpp"
#include "gui/support/arrow_bounded_spin_box.hpp"
#include "gui/support/dialog_provider.hpp"
#include "utils/logger.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace rts {

namespace {

constexpr ArrowBoundedSpinBox::Range PORT_ARROWS{1, 65535};
// Port 0 asks the system for any free local port; nothing beyond 65535 is a port.
constexpr ArrowBoundedSpinBox::Range PORT_TYPED{0, 65535};
constexpr ArrowBoundedSpinBox::Range OFFSET_ARROWS{0, 1000};
// Unlike the range given for the arrows, which starts at 0, the one for typing admits negative
// offsets.
constexpr ArrowBoundedSpinBox::Range OFFSET_TYPED{-1e6, 1e6};
constexpr int OFFSET_DECIMALS = 2;
constexpr int BAUDRATES[] = {9600, 19200, 38400, 57600, 115200};

logging::Logger& panel_logger() {
    return logging::get_logger("target_simulator.gui.connection_settings");
}

ArrowBoundedSpinBox* port_field(QWidget* parent) {
    return new ArrowBoundedSpinBox(PORT_ARROWS, PORT_TYPED, 1.0, 0, parent);
}

// The label of the first number field that holds no number; none when all do.
std::optional<std::string> field_without_number(
    std::initializer_list<std::pair<const char*, const ArrowBoundedSpinBox*>> fields) {
    // The order of the list decides which field is named: with both the server port and the TFTP
    // port empty, the message speaks of the server port.
    for (const auto& [label, field] : fields) {
        if (!field->hasAcceptableInput())
            return fmt::format("{} '{}' is not a number.", label, field->text().toStdString());
    }
    return std::nullopt;
}

// Restores the cursor however the test ends; a TFTP test waits seconds for its server.
class BusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Copying is
    // deleted because a copy's destructor would restore a second time.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

// An empty test function is replaced by the links' own tests, as calling an empty std::function
// would throw. The defaults are filled in last, because set_values writes to widgets that the tab
// builders create.
LinkSettingsPanel::LinkSettingsPanel(std::shared_ptr<DialogProvider> dialogs, LinkConnectionTest connection_test,
                                     QWidget* parent)
    : QWidget(parent),
      dialogs_(dialogs_or_default(std::move(dialogs))),
      connection_test_(connection_test ? std::move(connection_test) : LinkConnectionTest(test_link_connection)) {
    auto* layout = new QVBoxLayout(this);

    auto* type_row = new QHBoxLayout();
    auto* type_label = new QLabel(QStringLiteral("Type:"), this);
    type_combobox_ = new QComboBox(this);
    for (const char* type : SHOWN_LINK_TYPES) type_combobox_->addItem(QString::fromLatin1(type));
    type_label->setBuddy(type_combobox_);
    type_row->addWidget(type_label);
    type_row->addWidget(type_combobox_);
    type_row->addStretch(1);
    layout->addLayout(type_row);

    tabs_ = new QTabWidget(this);
    // The tabs must be added in the order of SHOWN_LINK_TYPES: link_type_tab returns a position in
    // that array, and _on_tab_chosen uses a tab index directly as a type box index.
    tabs_->addTab(_create_sfp_tab(), QStringLiteral("SFP"));
    tabs_->addTab(_create_tftp_tab(), QStringLiteral("TFTP"));
    tabs_->addTab(_create_serial_tab(), QStringLiteral("Serial"));
    layout->addWidget(tabs_);

    auto* test_row = new QHBoxLayout();
    test_button_ = new QPushButton(QStringLiteral("Test Connection"), this);
    test_row->addStretch(1);
    test_row->addWidget(test_button_);
    layout->addLayout(test_row);

    // With `this` as the context object, Qt drops these connections when the panel is destroyed,
    // so the lambdas do not run on a dead panel.
    QObject::connect(type_combobox_, &QComboBox::currentIndexChanged, this, [this] { _on_type_chosen(); });
    QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { _on_tab_chosen(index); });
    QObject::connect(test_button_, &QPushButton::clicked, this, [this] { _on_test_connection(); });
    set_values(LinkFormValues{});
}

QWidget* LinkSettingsPanel::_create_sfp_tab() {
    auto* tab = new QWidget(this);
    auto* form = new QFormLayout(tab);
    sfp_ip_ = new QLineEdit(tab);
    sfp_port_ = port_field(tab);
    sfp_local_port_ = port_field(tab);
    prediction_offset_ = new ArrowBoundedSpinBox(OFFSET_ARROWS, OFFSET_TYPED, 1.0, OFFSET_DECIMALS, tab);
    use_json_ = new QCheckBox(QStringLiteral("Use JSON Protocol"), tab);
    accept_any_sender_ = new QCheckBox(QStringLiteral("Accept datagrams from any sender"), tab);
    accept_any_sender_->setToolTip(
        QStringLiteral("Off: only datagrams from the server's address are taken. On: any sender's are, for a radar "
                       "that answers from another address."));
    form->addRow(QStringLiteral("Server IP:"), sfp_ip_);
    form->addRow(QStringLiteral("Server Port:"), sfp_port_);
    form->addRow(QStringLiteral("Local Port:"), sfp_local_port_);
    form->addRow(QStringLiteral("Prediction Offset (ms):"), prediction_offset_);
    form->addRow(use_json_);
    form->addRow(accept_any_sender_);
    return tab;
}

QWidget* LinkSettingsPanel::_create_tftp_tab() {
    auto* tab = new QWidget(this);
    auto* form = new QFormLayout(tab);
    tftp_ip_ = new QLineEdit(tab);
    tftp_port_ = port_field(tab);
    form->addRow(QStringLiteral("IP Address:"), tftp_ip_);
    form->addRow(QStringLiteral("Port:"), tftp_port_);
    return tab;
}

QWidget* LinkSettingsPanel::_create_serial_tab() {
    auto* tab = new QWidget(this);
    auto* form = new QFormLayout(tab);
    serial_port_ = new QComboBox(tab);
    serial_port_->setEditable(true);
    // Without this, pressing Enter on typed text would add it to the list of choices.
    serial_port_->setInsertPolicy(QComboBox::NoInsert);
    for (int number = 1; number <= SERIAL_PORT_CHOICES; ++number)
        serial_port_->addItem(QStringLiteral("COM%1").arg(number));
    // The names above are those of the radar's usual console PC; the ports this machine has follow.
    for (const std::string& port : SerialCommunicator::list_available_ports()) {
        const QString name = QString::fromStdString(port);
        // Skips a port already among the fixed names: a machine with COM3 and COM17 gets only
        // COM17 appended.
        if (serial_port_->findText(name) < 0) serial_port_->addItem(name);
    }
    baudrate_ = new QComboBox(tab);
    baudrate_->setEditable(true);
    baudrate_->setInsertPolicy(QComboBox::NoInsert);
    for (const int rate : BAUDRATES) baudrate_->addItem(QString::number(rate));
    form->addRow(QStringLiteral("COM Port:"), serial_port_);
    form->addRow(QStringLiteral("Baud Rate:"), baudrate_);
    return tab;
}

// Fills the fields of all three kinds, not just the chosen one, so that values() later gives back
// the settings of the other kinds as well. A type without a tab leaves the current tab as it is.
void LinkSettingsPanel::set_values(const LinkFormValues& values) {
    _show_type(values.shown_type);
    const int tab = link_type_tab(values.shown_type);
    if (tab >= 0) {
        syncing_ = true;
        tabs_->setCurrentIndex(tab);
        syncing_ = false;
    }
    sfp_ip_->setText(QString::fromStdString(values.sfp_ip));
    sfp_port_->setValue(values.sfp_port);
    sfp_local_port_->setValue(values.sfp_local_port);
    prediction_offset_->setValue(values.prediction_offset_ms);
    use_json_->setChecked(values.use_json_protocol);
    accept_any_sender_->setChecked(values.accept_any_sender);
    tftp_ip_->setText(QString::fromStdString(values.tftp_ip));
    tftp_port_->setValue(values.tftp_port);
    // The box is editable, so a port name that is not among the choices still appears as its text.
    serial_port_->setCurrentText(QString::fromStdString(values.serial_port));
    baudrate_->setCurrentText(QString::fromStdString(values.serial_baudrate));
}

// All four number fields are checked whatever type is chosen, so an empty TFTP port also holds up
// an SFP link. The baud rate passes through as text and is parsed by whoever uses the values.
// `error` is written only when nothing is returned.
std::optional<LinkFormValues> LinkSettingsPanel::values(std::string& error) const {
    if (const auto missing = field_without_number({{"Server Port:", sfp_port_},
                                                   {"Local Port:", sfp_local_port_},
                                                   {"Prediction Offset (ms):", prediction_offset_},
                                                   {"TFTP Port:", tftp_port_}})) {
        error = *missing;
        return std::nullopt;
    }
    LinkFormValues values;
    values.shown_type = type_combobox_->currentText().toStdString();
    values.sfp_ip = sfp_ip_->text().toStdString();
    values.sfp_port = sfp_port_->whole_value();
    values.sfp_local_port = sfp_local_port_->whole_value();
    values.prediction_offset_ms = prediction_offset_->value();
    values.use_json_protocol = use_json_->isChecked();
    values.accept_any_sender = accept_any_sender_->isChecked();
    values.tftp_ip = tftp_ip_->text().toStdString();
    values.tftp_port = tftp_port_->whole_value();
    values.serial_port = serial_port_->currentText().toStdString();
    values.serial_baudrate = baudrate_->currentText().toStdString();
    return values;
}

void LinkSettingsPanel::_show_type(const std::string& type) {
    // Without the flag, selecting an unknown type would run _on_type_chosen, which would at once
    // replace it with the type of the first tab.
    syncing_ = true;
    const QString text = QString::fromStdString(type);
    int index = type_combobox_->findText(text);
    if (index < 0) {
        type_combobox_->addItem(text);
        index = type_combobox_->count() - 1;
    }
    type_combobox_->setCurrentIndex(index);
    syncing_ = false;
}

// Brings the tab in line with the type the operator picked and then drops the extra choices. With
// an unknown type at index 3, picking TFTP selects tab 1, shows TFTP and removes item 3, leaving
// the three known types.
void LinkSettingsPanel::_on_type_chosen() {
    if (syncing_) return;
    const int tab = link_type_tab(type_combobox_->currentText().toStdString());
    syncing_ = true;
    tabs_->setCurrentIndex(tab < 0 ? 0 : tab);
    syncing_ = false;
    // An unknown type from the settings has no tab: once the operator chooses, the tab's type shows.
    _show_type(SHOWN_LINK_TYPES[static_cast<std::size_t>(tabs_->currentIndex())]);
    // Done after a known type has become current: removing the selected item would make Qt select
    // another one.
    while (type_combobox_->count() > static_cast<int>(SHOWN_LINK_TYPES.size())) {
        type_combobox_->removeItem(type_combobox_->count() - 1);
    }
}

void LinkSettingsPanel::_on_tab_chosen(int index) {
    // QTabWidget reports -1 when it has no current tab.
    if (syncing_ || index < 0) return;
    // Changing the type box runs _on_type_chosen, which finds the tab already selected and clears
    // away an unknown type if one was listed.
    type_combobox_->setCurrentIndex(index);
}

void LinkSettingsPanel::_on_test_connection() {
    std::string error;
    const auto shown = values(error);
    // Taken from the box and not from `shown`, which is empty when a number field could not be
    // read, while the messages below need the type in either case.
    const QString type = type_combobox_->currentText();
    bool succeeded = false;
    try {
        // Thrown inside the try so that an unreadable field is logged and shown the same way as a
        // test that throws.
        if (!shown) throw std::invalid_argument(error);
        // Its scope ends with the try block, so the normal cursor is back before a result or error
        // dialog opens.
        BusyCursor busy;
        succeeded = connection_test_(*shown);
    } catch (const std::exception& failure) {
        panel_logger().error("{} connection test raised: {}", type.toStdString(), failure.what());
        dialogs_->error(this, QStringLiteral("Test Error"),
                        QStringLiteral("An error occurred: %1").arg(QString::fromStdString(failure.what())));
        // An exception has had its own dialog; going on would add a second one saying that the
        // test failed.
        return;
    }
    if (succeeded) {
        dialogs_->inform(this, QStringLiteral("Connection Test"),
                         QStringLiteral("%1 connection test successful!").arg(type));
    } else {
        dialogs_->error(this, QStringLiteral("Connection Test"),
                        QStringLiteral("%1 connection test failed.").arg(type));
    }
}

}  // namespace rts
