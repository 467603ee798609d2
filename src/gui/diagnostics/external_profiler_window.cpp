/*
 * Hooks a packet forwarder into a payload router from a modal dialog. Starting checks the two
 * typed ports, opens the profiler's sockets and then registers two router callbacks: received
 * datagrams go out through port A, processed ones through port B. Stopping runs the other way
 * round, callbacks first and sockets last. The two listener ids and the profiler's active flag
 * carry the state between the calls, and the button text, the status line and the input fields are
 * switched along with them. Closing the dialog and destroying it both go through the same stop
 * routine.
 */
#include "gui/diagnostics/external_profiler_window.hpp"

#include "core/sfp/debug_payload_router.hpp"
#include "gui/support/dialog_provider.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace rts {

namespace {

// The bullets are not ASCII, so the label has to decode this text as UTF-8.
constexpr const char* INFORMATION_TEXT =
    "This tool broadcasts RIS packets to specified UDP ports for network latency analysis.\n"
    "\n"
    "• Port A: Packets sent when received from server (start of processing)\n"
    "• Port B: Packets sent after processing (end of processing)\n"
    "\n"
    "To capture packets, use Wireshark with filter:\n"
    "  udp.port == <PortA> || udp.port == <PortB>\n"
    "\n"
    "Enable Broadcast when the server is on a different machine.";

// A port the operator typed: a whole number from 1 to 65535.
std::uint16_t port_from(const QLineEdit& field, const char* name) {
    // The error message quotes the trimmed text, so an empty or blank field is reported as '' and
    // not as a row of spaces.
    const QString text = field.text().trimmed();
    bool whole = false;
    // toInt clears the flag for empty text, for "12.5" and for numbers too large for an int. So
    // "99999999999" gets the first message, while "70000" parses and gets the range message.
    const int number = text.toInt(&whole);
    if (!whole) throw std::invalid_argument(fmt::format("{} '{}' is not a whole number.", name, text.toStdString()));
    if (number < 1 || number > 65535) throw std::invalid_argument(fmt::format("{} must be 1-65535.", name));
    // The range check above makes this narrowing lossless.
    return static_cast<std::uint16_t>(number);
}

}  // namespace

// The configuration group is built before the button is connected, because starting reads the port
// fields and the checkbox made there. All widgets get this window as an ancestor, so Qt deletes
// them with it.
ExternalProfilerWindow::ExternalProfilerWindow(QWidget* parent, std::shared_ptr<DebugPayloadRouter> router,
                                               std::shared_ptr<DialogProvider> dialogs)
    : QDialog(parent), router_(std::move(router)), dialogs_(dialogs_or_default(std::move(dialogs))) {
    setWindowTitle(QStringLiteral("External Profiling Tool"));
    // Above the main window, which cannot be used while this is open.
    setWindowModality(Qt::ApplicationModal);
    resize(WIDTH_PX, HEIGHT_PX);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_create_information());
    layout->addWidget(_create_configuration());

    toggle_button_ = new QPushButton(QStringLiteral("Start Profiling"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a port field would
    // then press this one.
    toggle_button_->setAutoDefault(false);
    status_label_ = new QLabel(QStringLiteral("Status: Inactive"), this);
    QFont bold = status_label_->font();
    bold.setBold(true);
    status_label_->setFont(bold);
    // Across the whole width, so a longer status never has to wait for the layout to grow it.
    status_label_->setAlignment(Qt::AlignCenter);
    layout->addWidget(toggle_button_, 0, Qt::AlignHCenter);
    layout->addWidget(status_label_);
    layout->addStretch(1);

    QObject::connect(toggle_button_, &QPushButton::clicked, this, [this] { _toggle_profiling(); });
}

// The ids are tested besides the active flag, so listeners still registered are removed even when
// the profiler is no longer active. Stopping also writes to the label, the button and the fields;
// they still exist here, since QWidget deletes its children only after this body has run.
ExternalProfilerWindow::~ExternalProfilerWindow() {
    if (profiler_->is_active() || raw_listener_ || post_listener_) _stop_profiling();
}

QWidget* ExternalProfilerWindow::_create_information() {
    auto* frame = new QGroupBox(QString::fromUtf8("ℹ️ Information"), this);
    auto* layout = new QVBoxLayout(frame);
    auto* text = new QLabel(QString::fromUtf8(INFORMATION_TEXT), frame);
    text->setWordWrap(true);
    // WRAP_PX is 460 in a window 500 wide, which leaves 40 pixels for the margins of the group box
    // and the window.
    text->setMaximumWidth(WRAP_PX);
    layout->addWidget(text);
    return frame;
}

QWidget* ExternalProfilerWindow::_create_configuration() {
    auto* frame = new QGroupBox(QStringLiteral("Configuration"), this);
    auto* layout = new QVBoxLayout(frame);
    auto* caption_a = new QLabel(QStringLiteral("Port A (Start of Processing):"), frame);
    port_a_field_ = new QLineEdit(QString::number(ExternalProfiler::DEFAULT_PORT_A), frame);
    caption_a->setBuddy(port_a_field_);
    auto* caption_b = new QLabel(QStringLiteral("Port B (End of Processing):"), frame);
    port_b_field_ = new QLineEdit(QString::number(ExternalProfiler::DEFAULT_PORT_B), frame);
    caption_b->setBuddy(port_b_field_);
    broadcast_checkbox_ = new QCheckBox(QStringLiteral("Enable Broadcast (for remote servers)"), frame);
    auto* note = new QLabel(
        QString::fromUtf8("⚠ Localhost (127.0.0.1) if disabled, Broadcast (255.255.255.255) if enabled"), frame);
    QFont small = note->font();
    // Scaled from the label's own font, so the note follows the desktop's text size: 10 points
    // become 8.5.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    note->setFont(small);
    note->setStyleSheet(QStringLiteral("color: gray;"));
    note->setWordWrap(true);

    layout->addWidget(caption_a);
    layout->addWidget(port_a_field_);
    layout->addWidget(caption_b);
    layout->addWidget(port_b_field_);
    layout->addWidget(broadcast_checkbox_);
    layout->addWidget(note);
    return frame;
}

// The inputs are read only when profiling starts, so they are locked while it runs; an edit made
// then would not reach the open sockets.
void ExternalProfilerWindow::_set_editable(bool editable) {
    port_a_field_->setEnabled(editable);
    port_b_field_->setEnabled(editable);
    broadcast_checkbox_->setEnabled(editable);
}

// The profiler's own flag decides, not the button text, so the button cannot get out of step with
// the real state.
void ExternalProfilerWindow::_toggle_profiling() {
    if (profiler_->is_active()) {
        _stop_profiling();
    } else {
        _start_profiling();
    }
}

// Every early return leaves before a listener is registered or a widget changed, so after a failed
// start the operator can correct the input and press the button again.
void ExternalProfilerWindow::_start_profiling() {
    if (!router_) {
        dialogs_->error(this, QStringLiteral("Error"), QStringLiteral("SFP communicator's router not found."));
        return;
    }
    std::uint16_t port_a = 0;
    std::uint16_t port_b = 0;
    // The first problem ends the checks, so one dialog shows one reason. With 5005 in both fields
    // each port passes alone and the comparison then throws.
    try {
        port_a = port_from(*port_a_field_, "Port A");
        port_b = port_from(*port_b_field_, "Port B");
        if (port_a == port_b) throw std::invalid_argument("Ports must be different.");
    } catch (const std::invalid_argument& error) {
        dialogs_->error(
            this, QStringLiteral("Invalid Input"),
            QStringLiteral("Please enter valid and different port numbers.\n%1").arg(QString::fromUtf8(error.what())));
        return;
    }
    const bool broadcast = broadcast_checkbox_->isChecked();
    // The sockets come before the listeners, because a datagram may arrive as soon as a listener
    // is registered.
    if (!profiler_->start(port_a, port_b, broadcast)) {
        dialogs_->error(this, QStringLiteral("Error"), QStringLiteral("Failed to create sockets for profiling."));
        return;
    }
    // The callbacks capture this pointer and not the window, so they never touch a widget or
    // depend on the window's lifetime.
    const std::shared_ptr<ExternalProfiler> profiler = profiler_;
    raw_listener_ =
        router_->add_raw_packet_listener([profiler](std::span<const std::uint8_t> datagram, const UdpEndpoint& sender) {
            profiler->forward_to_port_a(datagram, sender);
        });
    // The returned id is the only handle for removing the listener again, so it has to be kept
    // until the stop.
    post_listener_ = router_->add_post_processing_listener(
        [profiler](std::span<const std::uint8_t> datagram) { profiler->forward_to_port_b(datagram); });

    status_label_->setText(QString::fromStdString(fmt::format("Status: Active - Sending to {} ports {}/{}",
                                                              broadcast ? "broadcast" : "localhost", port_a, port_b)));
    toggle_button_->setText(QStringLiteral("Stop Profiling"));
    _set_editable(false);
}

void ExternalProfilerWindow::_stop_profiling() {
    // The listeners go first, so no new forward starts on sockets about to close.
    if (router_) {
        if (raw_listener_) router_->remove_raw_packet_listener(*raw_listener_);
        if (post_listener_) router_->remove_post_processing_listener(*post_listener_);
    }
    // Clearing the ids makes a second stop harmless: the destructor may follow a close, and the
    // same id must not be removed twice.
    raw_listener_.reset();
    post_listener_.reset();
    profiler_->stop();
    status_label_->setText(QStringLiteral("Status: Inactive"));
    toggle_button_->setText(QStringLiteral("Start Profiling"));
    _set_editable(true);
}

// Profiling ends before the base class hides the dialog, so no forwarding goes on behind a closed
// window.
void ExternalProfilerWindow::reject() {
    if (profiler_->is_active()) _stop_profiling();
    QDialog::reject();
}

}  // namespace rts
