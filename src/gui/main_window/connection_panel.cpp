/*
 * Lays out a one-row group box with the link type, a summary and two buttons, and changes its
 * texts when the caller reports new settings or a new link state. The constructor and later
 * updates share update_summary(), which formats both texts before touching either label. Clicks go
 * through run_handler() to whichever handler is registered at that moment. The connection state is
 * kept nowhere but in the caption of the connect button.
 */
#include "gui/main_window/connection_panel.hpp"

#include "utils/connection_summary.hpp"
#include "utils/logger.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMargins>
#include <QPushButton>

#include <exception>
#include <utility>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// Both labels start with this text and keep it if the first update_summary() call fails.
constexpr const char* NOTHING_TEXT = "-";

// Gaps between the elements, left to right.
constexpr int TYPE_CAPTION_GAP_BEFORE_PX = 6;
constexpr int TYPE_CAPTION_GAP_AFTER_PX = 2;
constexpr int SUMMARY_GAP_BEFORE_PX = 8;
constexpr int SUMMARY_GAP_AFTER_PX = 4;
// Used before each of the two buttons. With the 4 px after the summary, the settings button stands
// at least 4 + 4 = 8 px from it, plus whatever the stretch takes.
constexpr int BUTTON_GAP_BEFORE_PX = 4;
constexpr int CONNECT_GAP_AFTER_PX = 6;

logging::Logger& panel_logger() {
    return logging::get_logger("target_simulator.gui.connection_panel");
}

// Returns a reference into conn_config, or to a static null value when the config is not an object
// or has no target key. The caller must keep conn_config alive while using it.
const Json& target_section(const Json& conn_config) {
    static const Json none;
    if (!conn_config.is_object()) return none;
    const auto found = conn_config.find("target");
    return found != conn_config.end() ? *found : none;
}

// A throwing handler must not unwind through Qt's event loop; it is reported and the panel goes on.
void run_handler(const std::function<void()>& handler, const char* button) {
    // With no handler registered, a click does nothing.
    if (!handler) return;
    // A copy: the handler may register another one while it runs.
    const std::function<void()> call = handler;
    try {
        call();
    } catch (const std::exception& error) {
        panel_logger().error("Error in the {} button handler: {}", button, error.what());
    } catch (...) {
        panel_logger().error("Error in the {} button handler: unknown error", button);
    }
}

}  // namespace

ConnectionPanel::ConnectionPanel(const Json& initial_config, QWidget* parent)
    : QGroupBox(QStringLiteral("Connection"), parent) {
    auto* layout = new QHBoxLayout(this);
    // Zero spacing leaves the explicit addSpacing() calls as the sole source of gaps between the
    // elements.
    layout->setSpacing(0);
    // The gaps below are measured from the frame's inner edges; the style keeps its vertical ones.
    const QMargins style_margins = layout->contentsMargins();
    layout->setContentsMargins(0, style_margins.top(), 0, style_margins.bottom());

    layout->addSpacing(TYPE_CAPTION_GAP_BEFORE_PX);
    layout->addWidget(new QLabel(QStringLiteral("Type:"), this));
    layout->addSpacing(TYPE_CAPTION_GAP_AFTER_PX);

    type_label_ = new QLabel(QString::fromLatin1(NOTHING_TEXT), this);
    // The fixed width keeps the summary from shifting when the type changes. It is measured in
    // digits of the label's font: at 8 px a digit, 10 characters give 80 px.
    type_label_->setFixedWidth(type_label_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * TYPE_TEXT_WIDTH_CHARS);
    layout->addWidget(type_label_);

    summary_label_ = new QLabel(QString::fromLatin1(NOTHING_TEXT), this);
    layout->addSpacing(SUMMARY_GAP_BEFORE_PX);
    layout->addWidget(summary_label_);
    layout->addSpacing(SUMMARY_GAP_AFTER_PX);
    // Takes up the spare width, which keeps the buttons at the right edge.
    layout->addStretch(1);

    conn_settings_button_ = new QPushButton(QStringLiteral("Settings..."), this);
    layout->addSpacing(BUTTON_GAP_BEFORE_PX);
    layout->addWidget(conn_settings_button_);

    connect_button_ = new QPushButton(QStringLiteral("Connect"), this);
    layout->addSpacing(BUTTON_GAP_BEFORE_PX);
    layout->addWidget(connect_button_);
    layout->addSpacing(CONNECT_GAP_AFTER_PX);

    // The lambdas look the handler up at click time, so handlers can be registered or replaced
    // after construction.
    QObject::connect(connect_button_, &QPushButton::clicked, this, [this] { _on_connect_clicked(); });
    QObject::connect(conn_settings_button_, &QPushButton::clicked, this, [this] { _on_settings_clicked(); });

    // Comes last because it writes to both labels, which must exist by then.
    update_summary(initial_config);
}

void ConnectionPanel::set_connect_handler(std::function<void()> handler) {
    connect_handler_ = std::move(handler);
}

void ConnectionPanel::set_open_settings_handler(std::function<void()> handler) {
    open_settings_handler_ = std::move(handler);
}

void ConnectionPanel::update_summary(const Json& conn_config) {
    QString type;
    QString summary;
    // The type is derived from the whole mapping, the summary from its target section alone. If
    // either throws, neither label has been changed yet, so a new type never stands beside an old
    // summary.
    try {
        type = QString::fromStdString(connection_type_text(conn_config));
        summary = QString::fromStdString(_format_summary(target_section(conn_config)));
    } catch (const std::exception&) {
        return;  // the previous texts stay
    }
    type_label_->setText(type);
    summary_label_->setText(summary);
}

void ConnectionPanel::update_toggle_state(bool is_connected) {
    // Changes the caption alone; a click runs the same handler in both states, and that handler
    // has to tell connecting from disconnecting.
    connect_button_->setText(is_connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

std::string ConnectionPanel::_format_summary(const Json& cfg) {
    return format_connection_summary(cfg);
}

QString ConnectionPanel::type_text() const {
    return type_label_->text();
}

QString ConnectionPanel::summary_text() const {
    return summary_label_->text();
}

void ConnectionPanel::_on_connect_clicked() {
    run_handler(connect_handler_, "Connect");
}

void ConnectionPanel::_on_settings_clicked() {
    run_handler(open_settings_handler_, "Settings");
}

}  // namespace rts
