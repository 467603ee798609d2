/*
 * Measures latency by sending SYNC requests with a cookie and matching the replies to them. A
 * request goes out through communicator_ and is noted in tracker_ with its send time; a polling
 * timer takes replies from router_, and a matched one goes to the CSV file, the table, the
 * statistics and the graph. Sending and polling run on one-shot timers that re-arm themselves
 * while periodic_active_ and closed_ allow it. Their callbacks reach the window through a weak
 * pointer to self_, so a late one does nothing once the window is gone. reject does the orderly
 * closing.
 */
#include "gui/diagnostics/sync_tool_window.hpp"

#include "gui/support/dialog_provider.hpp"
#include "utils/app_paths.hpp"
#include "utils/logger.hpp"
#include "utils/monotonic_clock.hpp"

#include <QAbstractItemView>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QList>
#include <QMargins>
#include <QPen>
#include <QPointF>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <random>
#include <utility>

namespace rts {

namespace {

constexpr const char* STATUS_STYLE = "color: blue;";
constexpr const char* CSV_IDLE_STYLE = "color: gray;";
constexpr const char* CSV_SAVING_STYLE = "color: green;";
constexpr const char* NO_VALUE = "-- ms";
// The graph's light grid: a pale grey at 30 % opacity.
const QColor GRID_COLOR(176, 176, 176, 77);
constexpr double LINE_WIDTH_PX = 1.5;
// Room around the data when the axes are fitted to it, as a share of its span.
constexpr double AXIS_MARGIN = 0.05;
// Close spacing inside the frames, so that the graph and eight table rows fit the window.
constexpr int FRAME_SPACING_PX = 4;
constexpr int WINDOW_MARGIN_PX = 6;

// The logger is looked up on the first call, and the same reference is returned afterwards.
logging::Logger& sync_tool_logger() {
    static logging::Logger& instance = logging::get_logger("target_simulator.gui.sync_tool");
    return instance;
}

// The engine sits behind a shared pointer because std::function copies its target. Copies of the
// returned function thus continue one sequence instead of each repeating the same cookies. The
// range is the whole of 32 bits, zero included.
std::function<std::uint32_t()> random_cookies() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_int_distribution<std::uint32_t>(0, 4294967295U)(*engine); };
}

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

QString milliseconds_text(double value_ms) {
    return text_of(fmt::format("{:.2f} ms", value_ms));
}

// The span of `values` with a margin on both sides; a single value gets a span of its own.
std::pair<double, double> fitted_range(double low, double high) {
    // A span of zero would give an axis without length and break the tick calculation. A single
    // value of 100 gets 5 on both sides, 95 to 105; a value of 0 gets the minimum of 0.5, -0.5 to
    // 0.5.
    if (high - low <= 0.0) {
        const double half = std::max(std::abs(low) * AXIS_MARGIN, 0.5);
        return {low - half, high + half};
    }
    // For 10 to 30 the margin is 20 * 0.05 = 1, so the axis runs from 9 to 31.
    const double margin = (high - low) * AXIS_MARGIN;
    return {low - margin, high + margin};
}

// A round step (1, 2 or 5 times a power of ten) that divides `span` into about five parts.
double round_tick_step(double span) {
    // The span must be greater than zero, as the logarithm has no finite value otherwise. A span
    // of 22 gives a rough step of 4.4 and a power of 1; 1 and 2 are too small, so the step is 5.
    const double rough = span / 5.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    // Reached when the rough step exceeds five times the power: a span of 40 gives 8, which rounds
    // up to 10.
    return 10.0 * power;
}

// The axis spans [low, high] with ticks on round values, labelled with as many decimals as they need.
void fit_axis(QValueAxis& axis, double low, double high) {
    const double step = round_tick_step(high - low);
    axis.setRange(low, high);
    // Dynamic ticks lie on multiples of the step counted from the anchor 0, not from the lower
    // end. An axis from 9 to 31 with step 5 is therefore marked at 10, 15, 20, 25 and 30.
    axis.setTickType(QValueAxis::TicksDynamic);
    axis.setTickAnchor(0.0);
    axis.setTickInterval(step);
    // A step of 0.05 has a logarithm of about -1.3, floored to -2, so labels get two decimals; a
    // step of 5 gives 0 decimals, and larger steps are held at 0 by the max.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
    // arg replaces the %1 only, which leaves a printf pattern such as "%.2f" for the axis.
    axis.setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

QLabel* bold_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// Members are initialised in the order of their declaration, so options_ has to be declared before
// dialogs_, which reads from it. The event loop is not kept alive by the window; each use locks
// loop_ and copes with a loop that has gone.
SyncToolWindow::SyncToolWindow(QWidget* parent, std::shared_ptr<SyncRequestSender> communicator,
                               std::shared_ptr<SyncResultSource> router, std::shared_ptr<EventLoop> loop,
                               SyncToolOptions options)
    : QDialog(parent),
      communicator_(std::move(communicator)),
      router_(std::move(router)),
      loop_(loop),
      options_(std::move(options)),
      dialogs_(dialogs_or_default(options_.dialogs)),
      self_(std::make_shared<SyncToolWindow*>(this)) {
    // Options left empty get working defaults here, before anything uses them, so that later code
    // can call the clock and the cookie source without a check.
    if (!options_.clock) options_.clock = monotonic_seconds;
    if (!options_.cookie_source) options_.cookie_source = random_cookies();
    if (options_.csv_folder.empty()) options_.csv_folder = application_directory() / "Temp";

    setWindowTitle(QStringLiteral("Latency Sync Tool"));
    // Above the main window, which cannot be used while this is open.
    setWindowModality(Qt::ApplicationModal);
    resize(WIDTH_PX, HEIGHT_PX);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(FRAME_SPACING_PX);
    layout->setContentsMargins(WINDOW_MARGIN_PX, WINDOW_MARGIN_PX, WINDOW_MARGIN_PX, WINDOW_MARGIN_PX);
    layout->addWidget(_create_controls());
    layout->addWidget(_create_statistics());
    // The graph frame alone has a stretch factor, so extra window height goes to it.
    layout->addWidget(_create_graph(), 1);
    layout->addWidget(_create_results_table());

    // These calls write to labels, axes and the series, which exist only after the frames above
    // were created. Polling starts last, when the results have somewhere to go.
    _update_statistics();
    _update_graph();
    _schedule_poll();
}

SyncToolWindow::~SyncToolWindow() {
    // Dropping self_ first makes the weak pointers in pending callbacks expire, so a callback that
    // still fires finds no window to call.
    self_.reset();
    _cancel(periodic_timer_);
    _cancel(poll_timer_);
    // Closed without the close box (the main window went first): the file still gets its rows.
    if (csv_writer_) csv_writer_->stop();
}

QWidget* SyncToolWindow::_create_controls() {
    auto* frame = new QGroupBox(QStringLiteral("Controls"), this);
    auto* rows = new QVBoxLayout(frame);
    rows->setSpacing(FRAME_SPACING_PX);

    auto* single_row = new QHBoxLayout();
    send_button_ = new QPushButton(QStringLiteral("Send Single SYNC"), frame);
    status_label_ = new QLabel(QStringLiteral("Idle"), frame);
    status_label_->setStyleSheet(QString::fromLatin1(STATUS_STYLE));
    single_row->addWidget(send_button_);
    single_row->addWidget(status_label_, 1);
    rows->addLayout(single_row);

    auto* periodic_row = new QHBoxLayout();
    periodic_button_ = new QPushButton(QStringLiteral("Start Periodic"), frame);
    auto* interval_caption = new QLabel(QStringLiteral("Interval (ms):"), frame);
    interval_field_ = new QLineEdit(QString::number(DEFAULT_INTERVAL_MS), frame);
    // Room for about ten digits in the field's own font.
    interval_field_->setMaximumWidth(interval_field_->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 10);
    interval_caption->setBuddy(interval_field_);
    clear_button_ = new QPushButton(QStringLiteral("Clear History"), frame);
    periodic_row->addWidget(periodic_button_);
    periodic_row->addWidget(interval_caption);
    periodic_row->addWidget(interval_field_);
    periodic_row->addWidget(clear_button_);
    periodic_row->addStretch(1);
    rows->addLayout(periodic_row);

    auto* csv_row = new QHBoxLayout();
    csv_checkbox_ = new QCheckBox(QStringLiteral("Save to CSV"), frame);
    csv_status_label_ = new QLabel(QStringLiteral("Not saving"), frame);
    csv_status_label_->setStyleSheet(QString::fromLatin1(CSV_IDLE_STYLE));
    csv_row->addWidget(csv_checkbox_);
    csv_row->addWidget(csv_status_label_, 1);
    rows->addLayout(csv_row);

    QObject::connect(send_button_, &QPushButton::clicked, this, [this] { _send_sync_request(); });
    QObject::connect(periodic_button_, &QPushButton::clicked, this, [this] { _toggle_periodic(); });
    QObject::connect(clear_button_, &QPushButton::clicked, this, [this] { _clear_history(); });
    // toggled also fires when code changes the box, unlike clicked. That is why the places that
    // untick it from code block its signals.
    QObject::connect(csv_checkbox_, &QCheckBox::toggled, this, [this](bool on) { _on_csv_toggled(on); });
    return frame;
}

QWidget* SyncToolWindow::_create_statistics() {
    auto* frame = new QGroupBox(QStringLiteral("Statistics"), this);
    auto* row = new QHBoxLayout(frame);
    // Adds a caption and a bold value label to the row and returns the value label, which
    // _update_statistics later rewrites.
    const auto add = [&](const char* caption, const char* initial) {
        row->addWidget(new QLabel(QString::fromUtf8(caption), frame));
        QLabel* value = bold_label(QString::fromUtf8(initial), frame);
        // Room for the widest figure, so the row does not move as the values change.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("00000.00 ms")));
        row->addWidget(value);
        return value;
    };
    samples_value_ = add("Samples:", "0");
    last_value_ = add("Last:", NO_VALUE);
    min_value_ = add("Min:", NO_VALUE);
    max_value_ = add("Max:", NO_VALUE);
    avg_value_ = add("Avg:", NO_VALUE);
    row->addStretch(1);
    return frame;
}

QWidget* SyncToolWindow::_create_graph() {
    auto* frame = new QGroupBox(QStringLiteral("Latency Graph"), this);
    auto* layout = new QVBoxLayout(frame);

    layout->setContentsMargins(FRAME_SPACING_PX, FRAME_SPACING_PX, FRAME_SPACING_PX, FRAME_SPACING_PX);
    chart_ = new QChart();
    chart_->setMargins(QMargins(FRAME_SPACING_PX, FRAME_SPACING_PX, FRAME_SPACING_PX, FRAME_SPACING_PX));
    chart_->setTitle(QStringLiteral("One-Way Latency Over Time"));
    chart_->legend()->hide();
    series_ = new QLineSeries(chart_);
    series_->setPen(QPen(QColor(Qt::blue), LINE_WIDTH_PX));
    // The series and both axes must belong to the chart before attachAxis can tie them together;
    // an unattached series would not follow the axis ranges set in fit_axis.
    chart_->addSeries(series_);

    x_axis_ = new QValueAxis(chart_);
    x_axis_->setTitleText(QStringLiteral("Time (s)"));
    y_axis_ = new QValueAxis(chart_);
    y_axis_->setTitleText(QStringLiteral("Latency (ms)"));
    for (QValueAxis* axis : {x_axis_, y_axis_}) {
        axis->setGridLineColor(GRID_COLOR);
    }
    chart_->addAxis(x_axis_, Qt::AlignBottom);
    chart_->addAxis(y_axis_, Qt::AlignLeft);
    series_->attachAxis(x_axis_);
    series_->attachAxis(y_axis_);

    // The view takes over ownership of the chart, and with it the series and axes created as its
    // children.
    auto* view = new QChartView(chart_, frame);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setMinimumSize(GRAPH_WIDTH_PX, GRAPH_HEIGHT_PX);
    layout->addWidget(view, 0, Qt::AlignHCenter);
    return frame;
}

QWidget* SyncToolWindow::_create_results_table() {
    auto* frame = new QGroupBox(QStringLiteral("Recent Results"), this);
    auto* layout = new QVBoxLayout(frame);
    results_table_ = new QTreeWidget(frame);
    results_table_->setColumnCount(3);
    results_table_->setHeaderLabels(
        {QStringLiteral("Timestamp"), QStringLiteral("Round Trip (ms)"), QStringLiteral("One-Way Latency (ms)")});
    results_table_->setRootIsDecorated(false);
    results_table_->setUniformRowHeights(true);
    results_table_->setSelectionMode(QAbstractItemView::NoSelection);
    // With the scroll bar shown from the start, the space for the columns does not change when the
    // rows outgrow the table.
    results_table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Otherwise the last column would take up the remaining width and ignore the width set for it
    // below.
    results_table_->header()->setStretchLastSection(false);
    for (int column = 0; column < 3; ++column) results_table_->setColumnWidth(column, TABLE_COLUMN_PX);
    results_table_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    results_table_->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    // The height of a row as the table draws it, measured on a row that is there only for that.
    results_table_->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("00:00:00")}));
    // The sample row must be measured before clear() removes it, as an empty table has no row to
    // give a height.
    const int row_px = results_table_->sizeHintForRow(0);
    results_table_->clear();
    // Header, visible rows and the frame at top and bottom add up to the height: a 24 px header,
    // eight rows of 18 px and a 1 px frame would make 24 + 144 + 2 = 170 px.
    results_table_->setFixedHeight(results_table_->header()->sizeHint().height() + TABLE_VISIBLE_ROWS * row_px +
                                   2 * results_table_->frameWidth());
    layout->addWidget(results_table_);
    return frame;
}

// Send times and the start of a CSV recording are both taken from this clock, so the reception
// times of samples have to be on the same time base.
double SyncToolWindow::_now_s() const {
    return options_.clock();
}

void SyncToolWindow::_set_status(const QString& text) {
    status_label_->setText(text);
}

// Forgets the timer even when the loop is already gone, so a second call for the same timer does
// nothing.
void SyncToolWindow::_cancel(std::optional<EventLoop::TimerId>& timer) {
    if (!timer) return;
    if (const auto loop = loop_.lock()) loop->cancel(*timer);
    timer.reset();
}

// --- Sending ---

void SyncToolWindow::_send_sync_request() {
    // In periodic mode this runs on a tick, so a lost connection brings up the message from there;
    // _periodic_tick checks its state again afterwards.
    if (!communicator_ || !communicator_->is_open()) {
        dialogs_->error(this, QStringLiteral("Error"), QStringLiteral("SFP Communicator is not connected."));
        return;
    }
    const std::uint32_t cookie = options_.cookie_source();
    // The time is taken before sending, so the duration of the send call counts towards the round
    // trip.
    const double sent_s = _now_s();
    if (communicator_->send_sync_request(cookie)) {
        // A request is noted only after it was sent; a failed one leaves no cookie waiting for a
        // reply.
        tracker_.note_request(cookie, sent_s);
        // In periodic mode the line with the interval stays visible instead of changing with each
        // request. A failed send is shown in both modes.
        if (!periodic_active_)
            _set_status(text_of(fmt::format("Sent request with cookie {}. Waiting for reply...", cookie)));
    } else {
        _set_status(QStringLiteral("Failed to send SYNC request."));
    }
}

void SyncToolWindow::_toggle_periodic() {
    if (periodic_active_) {
        _stop_periodic();
    } else {
        _start_periodic();
    }
}

void SyncToolWindow::_start_periodic() {
    if (periodic_active_) return;
    bool whole = false;
    // Surrounding blanks are allowed, so " 500 " gives 500. An empty text, "12.5" or a number too
    // large for an int leaves the flag false.
    const int interval = interval_field_->text().trimmed().toInt(&whole);
    if (!whole) {
        dialogs_->error(this, QStringLiteral("Error"), QStringLiteral("Invalid interval value."));
        return;
    }
    // The limit in the message is written out as text, so a change of MIN_INTERVAL_MS needs a
    // change there too.
    if (interval < MIN_INTERVAL_MS) {
        dialogs_->warn(this, QStringLiteral("Warning"), QStringLiteral("Interval too short. Minimum is 50ms."));
        return;
    }
    // The interval is taken over once at the start; editing the field while sending is active
    // takes effect at the next start.
    interval_ms_ = interval;
    // Must be set before the first tick, which returns at once when the flag is false. That tick
    // sends the first request without waiting for an interval.
    periodic_active_ = true;
    periodic_button_->setText(QStringLiteral("Stop Periodic"));
    _set_status(text_of(fmt::format("Periodic sending active (every {} ms)", interval_ms_)));
    sync_tool_logger().info("Periodic SYNC requests every {} ms.", interval_ms_);
    _periodic_tick();
}

void SyncToolWindow::_periodic_tick() {
    // The timer that led here has fired, so its id is dropped; otherwise _stop_periodic would try
    // to cancel a finished timer.
    periodic_timer_.reset();
    if (!periodic_active_ || closed_) return;
    _send_sync_request();
    // The operator may have stopped it while an error was shown.
    if (!periodic_active_ || closed_) return;
    const auto loop = loop_.lock();
    if (!loop) return;
    // The callback keeps a weak pointer, not this, so it neither prolongs the window's state nor
    // calls into a destroyed window.
    std::weak_ptr<SyncToolWindow*> self = self_;
    // The next tick is booked after the send has returned. Ticks therefore cannot pile up behind
    // an open error message, and the real period is the interval plus the time the send took.
    periodic_timer_ = loop->call_later(interval_ms_, [self] {
        if (const auto window = self.lock()) (*window)->_periodic_tick();
    });
}

void SyncToolWindow::_stop_periodic() {
    // Closing calls this in any case; the early return then keeps the status text when nothing was
    // running.
    if (!periodic_active_) return;
    periodic_active_ = false;
    _cancel(periodic_timer_);
    periodic_button_->setText(QStringLiteral("Start Periodic"));
    _set_status(QStringLiteral("Periodic sending stopped."));
}

// --- Replies ---

void SyncToolWindow::_schedule_poll() {
    if (closed_) return;
    const auto loop = loop_.lock();
    if (!loop) return;
    std::weak_ptr<SyncToolWindow*> self = self_;
    // A single-shot timer: _poll_sync_results books the next one at its end, so a slow poll delays
    // the following one and does not overlap it.
    poll_timer_ = loop->call_later(POLL_INTERVAL_MS, [self] {
        if (const auto window = self.lock()) (*window)->_poll_sync_results();
    });
}

void SyncToolWindow::_poll_sync_results() {
    poll_timer_.reset();
    try {
        // One reply a poll: the latency monitor reads the same queue and must get its turn.
        const auto result = router_ ? router_->get_sync_result() : std::nullopt;
        // A reply that the tracker cannot match to a request gives no sample, and the display and
        // the file stay untouched.
        const auto sample = result ? tracker_.match(*result) : std::nullopt;
        if (sample) {
            // The row is handed to the file before the display is updated. Its first column is the
            // time since recording began: a reply received at 105.5 s with a start at 100 s is
            // written as 5.5.
            if (csv_writer_) {
                csv_writer_->add_row(SyncCsvRow{sample->reception_s - csv_start_s_, std::chrono::system_clock::now(),
                                                sample->cookie, sample->round_trip_ms, sample->latency_ms,
                                                sample->server_timetag});
            }
            _add_result_row(*sample);
            // As with sending, single-request messages do not replace the periodic status line.
            if (!periodic_active_) {
                _set_status(text_of(fmt::format("Received reply for cookie {}. Latency: {:.2f} ms", sample->cookie,
                                                sample->latency_ms)));
            }
            _update_statistics();
            _update_graph();
        }
    } catch (const std::exception& error) {
        // A periodic job catches its own failures and always schedules its next run.
        sync_tool_logger().log_exception(logging::Level::ERROR, error, "Polling SYNC replies failed");
    }
    // Stands outside the try block so that an exception above does not end the polling. Once
    // closed_ is set the call books nothing.
    _schedule_poll();
}

void SyncToolWindow::_add_result_row(const SyncReplySample& sample) {
    auto* row = new QTreeWidgetItem();
    // This is the local time at which the row is added, not the reception time carried by the
    // sample.
    row->setText(0, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    row->setText(1, text_of(fmt::format("{:.3f}", sample.round_trip_ms)));
    row->setText(2, text_of(fmt::format("{:.3f}", sample.latency_ms)));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    results_table_->insertTopLevelItem(0, row);
    // New rows enter at the top, so the oldest are removed from the bottom. takeTopLevelItem hands
    // the item to the caller, hence the delete.
    while (results_table_->topLevelItemCount() > MAX_TABLE_ROWS) {
        delete results_table_->takeTopLevelItem(results_table_->topLevelItemCount() - 1);
    }
}

void SyncToolWindow::_update_statistics() {
    const auto stats = tracker_.stats();
    // Without samples there are no figures to format, so the labels return to the placeholders
    // they started with.
    if (!stats) {
        samples_value_->setText(QStringLiteral("0"));
        for (QLabel* label : {last_value_, min_value_, max_value_, avg_value_}) {
            label->setText(QString::fromLatin1(NO_VALUE));
        }
        return;
    }
    samples_value_->setText(QString::number(stats->count));
    last_value_->setText(milliseconds_text(stats->last_ms));
    min_value_->setText(milliseconds_text(stats->min_ms));
    max_value_->setText(milliseconds_text(stats->max_ms));
    avg_value_->setText(milliseconds_text(stats->avg_ms));
}

void SyncToolWindow::_update_graph() {
    const auto points = tracker_.graph_points();
    QList<QPointF> line;
    line.reserve(static_cast<qsizetype>(points.size()));
    for (const auto& [time_s, latency_ms] : points) line.append(QPointF(time_s, latency_ms));
    // Replacing all points in one call updates the chart once instead of after each point.
    series_->replace(line);
    // The return is needed because front(), back() and the iterators below must not be used on an
    // empty list. The empty graph shows 0 to 1 on both axes, with ticks every 0.2.
    if (points.empty()) {
        fit_axis(*x_axis_, 0.0, 1.0);
        fit_axis(*y_axis_, 0.0, 1.0);
        return;
    }
    // Both results are iterators to the points with the smallest and largest latency, compared by
    // the second member of the pair.
    const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // Taking the first and last point as the time limits relies on the tracker returning its
    // points in order of time. A lone point at 12 s gives an axis from 11.4 to 12.6.
    const auto [x_low, x_high] = fitted_range(points.front().first, points.back().first);
    const auto [y_low, y_high] = fitted_range(low->second, high->second);
    fit_axis(*x_axis_, x_low, x_high);
    fit_axis(*y_axis_, y_low, y_high);
}

void SyncToolWindow::_clear_history() {
    // The tracker is cleared before the two updates, which read from it. A CSV recording in
    // progress is not affected and goes on.
    tracker_.clear_history();
    results_table_->clear();
    _update_statistics();
    _update_graph();
}

// --- CSV ---

void SyncToolWindow::_on_csv_toggled(bool enabled) {
    if (enabled) {
        _start_csv();
    } else {
        _stop_csv(true);
    }
}

void SyncToolWindow::_start_csv() {
    if (csv_writer_) return;
    // Kept in a local until the file exists, so a failed attempt leaves csv_start_s_ and csv_path_
    // unchanged.
    const double start_s = _now_s();
    std::string error;
    auto writer = SyncLatencyCsvWriter::create(options_.csv_folder, std::chrono::system_clock::now(), error,
                                               options_.csv_write_period);
    // Creation reports failure through an empty result and fills the error text, which goes both
    // to the log and to the operator.
    if (!writer) {
        sync_tool_logger().error("Failed to create CSV file: {}", error);
        dialogs_->error(this, QStringLiteral("CSV Error"), text_of("Failed to create CSV file: " + error));
        // Unticking would emit toggled and lead into _stop_csv; with the signals blocked only the
        // look of the box changes.
        const QSignalBlocker quiet(csv_checkbox_);
        csv_checkbox_->setChecked(false);
        return;
    }
    csv_start_s_ = start_s;
    csv_path_ = writer->path();
    // From here on the poll finds a writer and adds a row for each matched reply, so the start
    // time has to be set before.
    csv_writer_ = std::move(writer);
    csv_status_label_->setText(text_of("Saving to " + csv_path_->filename().string()));
    csv_status_label_->setStyleSheet(QString::fromLatin1(CSV_SAVING_STYLE));
    sync_tool_logger().info("Saving SYNC latencies to {}", csv_path_->string());
}

void SyncToolWindow::_stop_csv(bool tell_operator) {
    if (!csv_writer_) return;
    // The member is empty from this point, so a poll that runs while the closing message is open
    // adds no rows, and a repeated call returns at the top. The local keeps the writer alive for
    // its path in the message.
    const auto writer = std::move(csv_writer_);
    // Recording ends before the operator is told where the data is.
    writer->stop();
    csv_status_label_->setText(QStringLiteral("Not saving"));
    csv_status_label_->setStyleSheet(QString::fromLatin1(CSV_IDLE_STYLE));
    if (tell_operator) {
        dialogs_->inform(this, QStringLiteral("CSV Saved"),
                         text_of("Latency data saved to:\n" + writer->path().string()));
    }
}

// --- Closing ---

void SyncToolWindow::_on_closing() {
    // Makes a second closing harmless: without it the timers and the CSV message would be handled
    // again.
    if (closed_) return;
    // Sending ends first, so no further requests go out while the CSV message waits for an answer.
    _stop_periodic();
    if (csv_writer_) {
        // The box is unticked silently because the recording is stopped by the direct call below,
        // not through the toggled signal.
        const QSignalBlocker quiet(csv_checkbox_);
        csv_checkbox_->setChecked(false);
        _stop_csv(true);
    }
    // Set before the poll timer is cancelled; _schedule_poll and _periodic_tick check it and book
    // no new timers.
    closed_ = true;
    _cancel(poll_timer_);
}

// QDialog routes both the Escape key and the close box through reject, so the clean-up covers
// either way. It runs before the base call hides the window, which lets the CSV message appear
// over a visible parent.
void SyncToolWindow::reject() {
    _on_closing();
    QDialog::reject();
}

}  // namespace rts
