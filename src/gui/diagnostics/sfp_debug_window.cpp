/*
 * Drives the radar link by hand and displays what comes back. Button clicks run through a guarded
 * handler into the actions object, which asks for the current link through current_link() and
 * reports to the Log tab or an error dialog. Incoming data takes the other path: a one-shot timer
 * starts a polling pass, which follows a replaced link, empties the router, hands each payload to
 * its view and sets the next timer. Closing ends both the timer chain and the link callback, and
 * dropping alive_ turns calls still waiting in the loop into no-ops.
 */
#include "gui/diagnostics/sfp_debug_window.hpp"

#include "analysis/simulation_state_hub.hpp"
#include "core/sfp/debug_payload_router.hpp"
#include "core/sfp/hex_dump.hpp"
#include "core/sfp/json_payload_view.hpp"
#include "core/sfp/sfp_header_view.hpp"
#include "gui/diagnostics/fixed_lines_text_view.hpp"
#include "gui/diagnostics/ris_tables_view.hpp"
#include "gui/diagnostics/sfp_history_tab.hpp"
#include "gui/diagnostics/sfp_image_view.hpp"
#include "gui/diagnostics/sfp_target_sender_frame.hpp"
#include "gui/support/dialog_provider.hpp"
#include "gui/support/guarded_pass.hpp"
#include "utils/config_manager.hpp"
#include "utils/logger.hpp"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

constexpr int IP_FIELD_CHARS = 18;
constexpr int PORT_FIELD_CHARS = 8;
constexpr int SCRIPT_FIELD_CHARS = 72;
// One hour, the upper limit that whole_milliseconds() accepts.
constexpr int LONGEST_POLL_INTERVAL_MS = 3600 * 1000;
constexpr const char* WINDOW_TITLE = "SFP Packet Inspector";

// Returns a reference into `object`, or to a shared null value when `object` is no object or lacks
// the key. Lookups can therefore be chained without checks in between, but the outermost value
// must be a named variable that outlives the result.
const Json& member_or_null(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found != object.end() ? *found : none;
}

// A settings value as the field shows it: texts as they are, numbers without a fraction when whole.
QString field_text(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    // The JSON text of an integer is its plain digits, so 60003 shows as "60003".
    if (value.is_number_integer() || value.is_number_unsigned()) return QString::fromStdString(value.dump());
    // The default number format drops an empty fraction: 60003.0 also shows as "60003".
    if (value.is_number_float()) return QString::number(value.get<double>());
    // Booleans, arrays, objects and null end here; fill_connection_fields() catches the exception.
    throw std::invalid_argument("not a text or number: " + value.dump());
}

// The poll interval of the general settings, read as a whole number of milliseconds.
std::optional<int> whole_milliseconds(const Json& value) {
    double number = 0.0;
    if (value.is_number()) {
        // A JSON number may have a fraction, which is cut off below: 250.9 gives 250.
        number = value.get<double>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        number = std::strtod(text.c_str(), &end);
        // A text must be a number to its last character and hold no point: "250" gives 250, while
        // "", "250 ms" and "250.5" are refused.
        if (end == text.c_str() || *end != '\0' || text.find('.') != std::string::npos) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // strtod() also reads "nan" and "inf". NaN has to be refused here, since both comparisons of
    // the range check below would be false for it.
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // Checked after cutting the fraction, so 0.5 becomes 0 and is refused. The limits also keep
    // the conversion to int in range.
    if (whole < 1.0 || whole > LONGEST_POLL_INTERVAL_MS) return std::nullopt;
    return static_cast<int>(whole);
}

// Room for `chars` digits besides the frame and the text margins.
constexpr int FIELD_PADDING_PX = 12;

QLineEdit* make_field(const QString& text, int chars, QWidget* parent) {
    auto* field = new QLineEdit(text, parent);
    // Only the minimum is set, so a layout can still stretch the field.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('0'))) + FIELD_PADDING_PX);
    return field;
}

}  // namespace

// The members are initialised in the order of their declaration, so dialogs_ can already read the
// moved-in context_. The callbacks given to actions_ use widgets that do not exist yet; they must
// not be called before the body has built them.
SfpDebugWindow::SfpDebugWindow(SfpDebugWindowContext context, QWidget* parent)
    : QWidget(parent, Qt::Window),
      context_(std::move(context)),
      dialogs_(dialogs_or_default(context_.dialogs)),
      logger_(logging::get_logger(SFP_DEBUG_WINDOW_LOGGER)),
      actions_([this] { return current_link(); },
               [this](std::string_view level, const std::string& message) { _log_to_widget(level, message); },
               [this](const std::string& title, const std::string& text) {
                   dialogs_->error(this, QString::fromStdString(title), QString::fromStdString(text));
               }) {
    setWindowTitle(QString::fromLatin1(WINDOW_TITLE));
    resize(WIDTH_PX, HEIGHT_PX);

    auto* column = new QVBoxLayout(this);
    column->addWidget(create_connection_bar());
    target_sender_ = new SfpTargetSenderFrame(this);
    column->addWidget(target_sender_);
    column->addWidget(create_script_frame());
    column->addWidget(create_tabs(), 1);
    // Needs the widgets of all the bars and frames above, since it connects their buttons.
    connect_buttons();

    // Comes after the widgets are built, because a state report changes the text of the connect
    // button.
    follow_current_link();
    fill_connection_fields();
    const auto link = current_link();
    // The starting label is read from the link itself; without a link the result is false and the
    // button says "Connect".
    update_toggle_state(link && link->is_open());
    // Has to come before schedule_poll(), which uses the interval for the first pass.
    read_poll_interval();
    schedule_poll();
}

// Covers a window destroyed without a close event; after a close event the call does nothing.
SfpDebugWindow::~SfpDebugWindow() {
    _on_closing();
}

QWidget* SfpDebugWindow::create_connection_bar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("IP:"), bar));
    ip_field_ = make_field(QString::fromLatin1(DEFAULT_IP), IP_FIELD_CHARS, bar);
    row->addWidget(ip_field_);
    row->addWidget(new QLabel(QStringLiteral("Local Port:"), bar));
    local_port_field_ = make_field(QString::fromLatin1(DEFAULT_LOCAL_PORT), PORT_FIELD_CHARS, bar);
    row->addWidget(local_port_field_);
    row->addWidget(new QLabel(QStringLiteral("Server Port:"), bar));
    server_port_field_ = make_field(QString::fromLatin1(DEFAULT_SERVER_PORT), PORT_FIELD_CHARS, bar);
    row->addWidget(server_port_field_);
    // As wide as its longer label, so that the bar does not move when the label changes.
    connect_button_ = new QPushButton(QStringLiteral("Disconnect"), bar);
    connect_button_->setMinimumWidth(connect_button_->sizeHint().width());
    connect_button_->setText(QStringLiteral("Connect"));
    row->addWidget(connect_button_);
    probe_button_ = new QPushButton(QStringLiteral("Send Probe"), bar);
    row->addWidget(probe_button_);
    row->addStretch(1);
    return bar;
}

QWidget* SfpDebugWindow::create_script_frame() {
    auto* frame = new QGroupBox(QStringLiteral("Script to send"), this);
    auto* row = new QHBoxLayout(frame);
    row->addWidget(new QLabel(QStringLiteral("Script:"), frame));
    script_field_ = make_field(QString::fromLatin1(DEFAULT_SCRIPT), SCRIPT_FIELD_CHARS, frame);
    row->addWidget(script_field_, 1);
    script_send_button_ = new QPushButton(QStringLiteral("Send"), frame);
    row->addWidget(script_send_button_);
    return frame;
}

QTabWidget* SfpDebugWindow::create_tabs() {
    tabs_ = new QTabWidget(this);
    raw_view_ = new FixedLinesTextView(RAW_LINES, false, tabs_);
    log_view_ = new FixedLinesTextView(LOG_LINES, true, tabs_);
    ris_view_ = new RisTablesView(tabs_);
    // Gets dialogs_ rather than context_.dialogs, which may be null. The tab reads the same router
    // that the polling pass empties.
    history_tab_ = new SfpHistoryTab(context_.router, context_.settings, dialogs_, tabs_);
    mfd_view_ = new SfpImageView(QStringLiteral("MFD"), tabs_);
    sar_view_ = new SfpImageView(QStringLiteral("SAR"), tabs_);
    bin_view_ = new FixedLinesTextView(RAW_LINES, false, tabs_);
    json_view_ = new FixedLinesTextView(RAW_LINES, false, tabs_);
    tabs_->addTab(raw_view_, QStringLiteral("Raw"));
    tabs_->addTab(log_view_, QStringLiteral("Log"));
    tabs_->addTab(ris_view_, QStringLiteral("RIS"));
    tabs_->addTab(history_tab_, QStringLiteral("History"));
    tabs_->addTab(mfd_view_, QStringLiteral("MFD"));
    tabs_->addTab(sar_view_, QStringLiteral("SAR"));
    tabs_->addTab(bin_view_, QStringLiteral("BIN"));
    tabs_->addTab(json_view_, QStringLiteral("JSON"));
    return tabs_;
}

void SfpDebugWindow::connect_buttons() {
    // A handler that throws must not unwind through Qt's event loop.
    const auto on_click = [this](QPushButton* button, std::function<void()> handler) {
        // With the window as context object, Qt drops the connection when the window is destroyed.
        // The closure owns its handler, as the local function object is gone once this method
        // returns.
        connect(button, &QPushButton::clicked, this, [this, handler = std::move(handler)] {
            run_guarded(logger_, logging::Level::ERROR, "Inspector action failed", handler);
        });
    };
    SfpTargetSenderFrame& sender = *target_sender_;
    on_click(connect_button_, [this] { _toggle_connection(); });
    on_click(probe_button_, [this] { _send_probe(); });
    on_click(sender.tgtreset_button(), [this] { actions_.send_tgtreset(); });
    on_click(sender.pause_button(), [this] { actions_.send_pause(); });
    on_click(sender.continue_button(), [this] { actions_.send_continue(); });
    // Both target buttons share one action and differ in the flag: false here, true for the JSON
    // button. The fields are passed as a function, so they are read when the action asks for them.
    on_click(sender.send_target_button(),
             [this] { actions_.send_target([this] { return target_sender_->read_fields(); }, false); });
    on_click(sender.legacy_reset_button(), [this] { actions_.send_legacy_reset(); });
    on_click(sender.send_target_json_button(),
             [this] { actions_.send_target([this] { return target_sender_->read_fields(); }, true); });
    on_click(sender.json_reset_button(), [this] { actions_.send_json_reset(); });
    on_click(sender.reset_ids_button(), [this] { actions_.send_reset_ids(); });
    on_click(script_send_button_, [this] { actions_.send_script(script_field_->text().toStdString()); });
}

// The main window's settings come first. The store is asked when they are missing, empty or not an
// object; with neither source the result is a null value, which member_or_null() accepts.
Json SfpDebugWindow::connection_settings() const {
    Json config = context_.connection_config ? context_.connection_config() : Json();
    if ((!config.is_object() || config.empty()) && context_.settings)
        config = context_.settings->get_connection_settings();
    return config;
}

Json SfpDebugWindow::saved_sfp_block() const {
    // Held in a variable because `block` refers into it; the return value is a copy.
    const Json settings = connection_settings();
    const Json& block = member_or_null(member_or_null(settings, "target"), "sfp");
    return block.is_object() ? block : Json::object();
}

void SfpDebugWindow::fill_connection_fields() {
    try {
        // The fields are filled one after another. A missing key leaves the default text, and a
        // value that field_text() refuses ends the filling, so later fields keep their defaults
        // while earlier ones keep what they got.
        const Json sfp = saved_sfp_block();
        // "host" is used only when "ip" is missing or null.
        const Json& ip = member_or_null(sfp, "ip").is_null() ? member_or_null(sfp, "host") : member_or_null(sfp, "ip");
        if (!ip.is_null()) ip_field_->setText(field_text(ip));
        if (const Json& port = member_or_null(sfp, "port"); !port.is_null())
            server_port_field_->setText(field_text(port));
        if (const Json& local = member_or_null(sfp, "local_port"); !local.is_null()) {
            local_port_field_->setText(field_text(local));
        }
    } catch (const std::exception&) {
        logger_.debug("Could not initialise SFP debug connection fields from central config");
    }
}

void SfpDebugWindow::read_poll_interval() {
    // Set first, so each early exit or failure below leaves the default of 100 ms.
    poll_interval_ms_ = GUI_POLL_INTERVAL_MS;
    if (!context_.settings) return;
    try {
        const Json general = context_.settings->get_general_settings();
        const Json& upper = member_or_null(general, "GUI_POLL_INTERVAL_MS");
        // The upper-case key wins whenever it is present and not null, even if its value is
        // unusable: with "fast" there and 250 under the lower-case key, the interval stays at 100.
        const Json& value = upper.is_null() ? member_or_null(general, "gui_poll_interval_ms") : upper;
        if (const auto interval = whole_milliseconds(value)) poll_interval_ms_ = *interval;
    } catch (const std::exception&) {
        // The default stays.
    }
}

std::shared_ptr<CommunicatorInterface> SfpDebugWindow::current_link() const {
    // Asked anew on each call instead of being stored, since the main window may replace the link
    // at any time.
    return context_.target_link ? context_.target_link() : nullptr;
}

void SfpDebugWindow::follow_current_link() {
    const auto link = current_link();
    if (link == watched_link_) return;
    // An id of 0 stands for no registered callback.
    if (watched_link_ && watch_id_ != 0) {
        try {
            watched_link_->remove_connection_state_callback(watch_id_);
        } catch (const std::exception&) {
            // The old link is going away anyway.
        }
    }
    // Holding the link keeps it alive until its callback has been removed.
    watched_link_ = link;
    // Cleared before registering, so that an exception there leaves no id of the old link behind.
    watch_id_ = 0;
    if (!link) return;
    // The link may report from the thread that opened or closed it; the label changes on this one.
    watch_id_ = link->add_connection_state_callback(
        [this, alive = std::weak_ptr<bool>(alive_), loop = context_.loop, gui = gui_thread_](bool open) {
            // Compares with the captured copy of the thread id, so that a call from another thread
            // does not touch the window, which might be gone.
            if (std::this_thread::get_id() == gui) {
                if (alive.lock()) update_toggle_state(open);
                return;
            }
            // Reports from other threads go through the loop and check alive_ again when they run,
            // because the window may close in between. Without a loop such a report is dropped.
            if (loop) {
                loop->post([this, alive, open] {
                    if (alive.lock()) update_toggle_state(open);
                });
            }
        });
}

void SfpDebugWindow::update_toggle_state(bool connected) {
    connect_button_->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
}

void SfpDebugWindow::_log_to_widget(std::string_view level, const std::string& message) {
    log_view_->appendPlainText(QString::fromStdString(fmt::format("[{}] {}", level, message)));
    // Jumps to the newest line on each message, even when the operator has scrolled up.
    log_view_->verticalScrollBar()->setValue(log_view_->verticalScrollBar()->maximum());
    logger_.info("{}", message);
}

void SfpDebugWindow::_toggle_connection() {
    // The field texts go on as typed, together with the saved block.
    actions_.toggle_connection(ip_field_->text().toStdString(), local_port_field_->text().toStdString(),
                               server_port_field_->text().toStdString(), saved_sfp_block());
    // The link's callback normally says so first; a link without callbacks is read here.
    const auto link = current_link();
    update_toggle_state(link && link->is_open());
}

void SfpDebugWindow::_send_probe() {
    actions_.send_probe(ip_field_->text().toStdString(), server_port_field_->text().toStdString());
}

// Each timer serves one pass, and the pass sets the next one at its end. Passes therefore do not
// pile up, and the pause between them is the full interval however long a pass took. Once closed_
// is set, the chain ends here.
void SfpDebugWindow::schedule_poll() {
    if (closed_ || !context_.loop) return;
    poll_timer_ = context_.loop->call_later(poll_interval_ms_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        // This timer has fired, so its id is forgotten before the pass, which would otherwise try
        // to cancel it.
        poll_timer_.reset();
        _process_latest_payloads();
    });
}

OwnshipPositionFt SfpDebugWindow::ownship_position() const {
    if (!context_.hub) return {};
    const Json ownship = context_.hub->get_ownship_state();
    const Json& position = member_or_null(ownship, "position_xy_ft");
    // Anything but an array starting with two numbers gives the default position, the same as
    // having no hub.
    if (!position.is_array() || position.size() < 2 || !position[0].is_number() || !position[1].is_number()) return {};
    return {position[0].get<double>(), position[1].get<double>()};
}

// The names are the keys under which the router hands out its payloads. One that matches no branch
// is ignored.
void SfpDebugWindow::show_payload(const std::string& view, const std::vector<std::uint8_t>& payload) {
    if (view == "MFD") {
        mfd_view_->show_payload(payload);
    } else if (view == "SAR") {
        sar_view_->show_payload(payload);
    } else if (view == "BIN") {
        bin_view_->setPlainText(QString::fromStdString(format_hex_dump(payload)));
    } else if (view == "JSON") {
        json_view_->setPlainText(QString::fromStdString(format_json_payload(payload)));
    } else if (view == "RIS_STATUS_JSON") {
        // A failure is only logged, without a dialog, as it could come back with each polling
        // pass.
        if (const auto failure = ris_view_->show_payload(payload, ownship_position())) {
            logger_.error("Failed to update RIS tables from JSON payload.\n{}", *failure);
        }
    }
}

void SfpDebugWindow::_process_latest_payloads() {
    // Set only when the pass was called directly instead of by the timer. Without cancelling, the
    // waiting timer would start a second chain of passes beside this one. A set timer also implies
    // that there is a loop.
    if (poll_timer_) {
        context_.loop->cancel(*poll_timer_);
        poll_timer_.reset();
    }
    // Guarded on its own, so that trouble with the link does not keep received data from being
    // shown.
    run_guarded(logger_, logging::Level::ERROR, "Error while following the target link",
                [this] { follow_current_link(); });
    if (context_.router) {
        std::map<std::string, std::vector<std::uint8_t>> latest;
        try {
            // Fetching also clears, so a payload reaches its view once, and a view without new
            // data keeps its content.
            latest = context_.router->get_and_clear_latest_payloads();
        } catch (const std::exception& e) {
            logger_.log_exception(logging::Level::ERROR, e, "Error while fetching latest payloads from router");
        }
        for (const auto& [view, payload] : latest) {
            // One guard for each payload: a view that fails does not stop the ones after it.
            run_guarded(logger_, logging::Level::ERROR, fmt::format("Error while showing the {} payload", view),
                        [&] { show_payload(view, payload); });
        }
        try {
            // Empty when no datagram has come since the last pass; "Raw" and the history are then
            // left alone.
            if (const auto raw = context_.router->get_and_clear_raw_packet()) {
                raw_view_->setPlainText(QString::fromStdString(format_raw_packet(raw->first, raw->second)));
                history_tab_->refresh();
            }
        } catch (const std::exception& e) {
            logger_.log_exception(logging::Level::ERROR, e, "Error while fetching raw packet from router");
        }
    }
    // Comes last and outside the guards, so that a failed step does not end the polling.
    schedule_poll();
}

void SfpDebugWindow::_on_closing() {
    // Closing and then destroying the window both lead here; the second call must not release
    // things again.
    if (closed_) return;
    // Set before the rest, so that schedule_poll() starts no new timer from here on. Nothing sets
    // it back: a closed window does not resume polling.
    closed_ = true;
    logger_.info("SFP Debug Window closing.");
    if (watched_link_ && watch_id_ != 0) {
        try {
            watched_link_->remove_connection_state_callback(watch_id_);
        } catch (const std::exception&) {
            // Closing goes on.
        }
    }
    watched_link_.reset();
    watch_id_ = 0;
    if (poll_timer_ && context_.loop) context_.loop->cancel(*poll_timer_);
    poll_timer_.reset();
    // Expires the weak pointers held by the timer, the link callback and posted calls, so
    // whichever still runs leaves the window alone.
    alive_.reset();
}

void SfpDebugWindow::closeEvent(QCloseEvent* event) {
    // Qt only hides a closed window unless told to delete it, so polling and the callback are
    // stopped here rather than left to the destructor.
    _on_closing();
    event->accept();
}

}  // namespace rts
