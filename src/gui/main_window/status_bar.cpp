/*
 * Lays out two painted lamps, a stretching message label and three right-aligned read-outs in one
 * row, and runs the message's time-out. The setters write straight into the child widgets and the
 * getters read back from them, so there is no second copy of the shown state to keep in step. Two
 * updates arrive later through callbacks: the timed return to the ready text and the resource
 * monitor's texts. Both callbacks hold guarded pointers, and the destructor cancels the one and
 * stops the other.
 */
#include "gui/main_window/status_bar.hpp"

#include "utils/resource_monitor.hpp"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QSizePolicy>
#include <QWidget>

#include <string>
#include <utility>

namespace rts {

namespace {

constexpr int LAMP_CANVAS_PX = 16;
constexpr const char* LAMP_CONNECTED_COLOR = "#2ecc40";
constexpr const char* LAMP_DISCONNECTED_COLOR = "#e74c3c";
constexpr const char* LAMP_OUTLINE_COLOR = "black";

// Gaps between the elements, left to right.
constexpr int LABEL_GAP_BEFORE_PX = 6;
constexpr int LABEL_GAP_AFTER_PX = 2;
constexpr int LAMP_GAP_AFTER_PX = 8;
constexpr int STATUS_GAP_PX = 6;
constexpr int READOUT_GAP_AFTER_PX = 6;
constexpr int SEPARATOR_SIDE_GAP_PX = 5;
constexpr int SEPARATOR_END_GAP_PX = 4;
constexpr int RESOURCE_GAP_BEFORE_PX = 6;
constexpr int RESOURCE_GAP_AFTER_PX = 8;

QLabel* readout_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A vertical line with its gaps, held in a box of its own so the line stops short of the bar's
// top and bottom.
QWidget* separator(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(SEPARATOR_SIDE_GAP_PX, SEPARATOR_END_GAP_PX, SEPARATOR_SIDE_GAP_PX,
                               SEPARATOR_END_GAP_PX);
    auto* line = new QFrame(box);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    return box;
}

}  // namespace

// A 16 x 16 canvas holding one filled circle, inscribed in the square from (2, 2) to (14, 14).
class StatusLamp : public QWidget {
public:
    explicit StatusLamp(QWidget* parent) : QWidget(parent) { setFixedSize(LAMP_CANVAS_PX, LAMP_CANVAS_PX); }

    void set_on(bool on) {
        // Only a real change asks for a repaint, so the same link state may be reported repeatedly
        // at no painting cost.
        if (on == on_) return;
        on_ = on;
        update();
    }
    bool on() const { return on_; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(LAMP_OUTLINE_COLOR), 1.0));
        painter.setBrush(QColor(on_ ? LAMP_CONNECTED_COLOR : LAMP_DISCONNECTED_COLOR));
        // The 1 px outline is centred on the path: half a pixel in keeps it inside 2..14.
        painter.drawEllipse(QRectF(2.5, 2.5, 11.0, 11.0));
    }

private:
    // A lamp shows the disconnected colour until the first report of a live link.
    bool on_ = false;
};

StatusBar::StatusBar(std::shared_ptr<EventLoop> loop, QWidget* parent, double resource_poll_s, int height)
    : QFrame(parent), loop_(std::move(loop)) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // The bar keeps its height whatever its texts; a long message is cut off, it never widens the
    // window.
    setFixedHeight(height);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Adds a caption and its lamp with their gaps, in call order from left to right. The bar is
    // the parent of both widgets and deletes them; the returned pointer is only for later access.
    auto add_lamp = [&](const char* caption) {
        layout->addSpacing(LABEL_GAP_BEFORE_PX);
        layout->addWidget(new QLabel(QString::fromLatin1(caption), this));
        layout->addSpacing(LABEL_GAP_AFTER_PX);
        auto* lamp = new StatusLamp(this);
        layout->addWidget(lamp);
        layout->addSpacing(LAMP_GAP_AFTER_PX);
        return lamp;
    };
    target_lamp_ = add_lamp("Target:");
    lru_lamp_ = add_lamp("LRU:");

    status_label_ = new QLabel(QString::fromLatin1(READY_TEXT), this);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored takes the text's width out of the layout's size calculation. Together with the
    // stretch of 1 below, the label gets whatever width the lamps and read-outs leave.
    status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addSpacing(STATUS_GAP_PX);
    layout->addWidget(status_label_, 1);
    layout->addSpacing(STATUS_GAP_PX);

    rate_label_ = readout_label(this);
    layout->addWidget(rate_label_);
    layout->addSpacing(READOUT_GAP_AFTER_PX);
    layout->addWidget(separator(this));

    latency_label_ = readout_label(this);
    layout->addWidget(latency_label_);
    layout->addSpacing(READOUT_GAP_AFTER_PX);
    layout->addWidget(separator(this));

    resource_label_ = readout_label(this);
    layout->addSpacing(RESOURCE_GAP_BEFORE_PX);
    layout->addWidget(resource_label_);
    layout->addSpacing(RESOURCE_GAP_AFTER_PX);

    // The callback captures the label through a QPointer, which turns null when the label is
    // deleted, so a text delivered late is dropped.
    resource_monitor_ =
        std::make_unique<ResourceMonitor>(loop_, [label = QPointer<QLabel>(resource_label_)](const std::string& text) {
            if (label) label->setText(QString::fromStdString(text));
        });
    // Comes last because starting uses the monitor created just above, whose callback in turn
    // needs the resource label.
    start_resource_monitor(resource_poll_s);
}

StatusBar::~StatusBar() {
    // Members are still alive while this body runs, so the loop and the monitor can be used here.
    // The child labels go later still, in the QWidget base destructor.
    _cancel_pending_clear();
    stop_resource_monitor();
}

void StatusBar::set_target_connected(bool is_connected) {
    target_lamp_->set_on(is_connected);
}

void StatusBar::set_lru_connected(bool is_connected) {
    lru_lamp_->set_on(is_connected);
}

void StatusBar::show_status_message(const QString& text, std::optional<int> timeout_ms) {
    _cancel_pending_clear();
    // The callback below keeps this number. If message 1 has a time-out and message 2 arrives
    // before it runs, the counter stands at 2, the late callback compares 2 with its own 1 and
    // leaves message 2 on show.
    const std::uint64_t serial = ++message_serial_;
    status_label_->setText(text);
    // A long message is cut by the read-outs beside it; the whole of it shows on hovering.
    status_label_->setToolTip(text);
    // A negative time-out counts as none, and without a loop the message also stays, since nothing
    // could clear it.
    if (!timeout_ms || *timeout_ms <= 0 || !loop_) return;
    pending_clear_ = loop_->call_later(*timeout_ms, [bar = QPointer<StatusBar>(this), serial] {
        if (!bar || bar->message_serial_ != serial) return;
        // The timer has fired, so its id is forgotten; otherwise the next message would try to
        // cancel a timer that is already spent.
        bar->pending_clear_.reset();
        bar->status_label_->setText(QString::fromLatin1(READY_TEXT));
        bar->status_label_->setToolTip(QString());
    });
}

void StatusBar::_cancel_pending_clear() {
    if (pending_clear_ && loop_) loop_->cancel(*pending_clear_);
    // Forgetting the id makes a second call harmless: the destructor and every new message call
    // this whether or not a clear is pending.
    pending_clear_.reset();
}

void StatusBar::set_rate_text(const QString& text) {
    rate_label_->setText(text);
}

void StatusBar::set_latency_text(const QString& text) {
    latency_label_->setText(text);
}

void StatusBar::start_resource_monitor(double poll_s) {
    resource_monitor_->start(poll_s);
}

void StatusBar::stop_resource_monitor() {
    resource_monitor_->stop();
}

bool StatusBar::resource_monitor_running() const {
    return resource_monitor_->is_running();
}

QString StatusBar::status_text() const {
    return status_label_->text();
}

QString StatusBar::rate_text() const {
    return rate_label_->text();
}

QString StatusBar::latency_text() const {
    return latency_label_->text();
}

QString StatusBar::resource_text() const {
    return resource_label_->text();
}

bool StatusBar::target_connected() const {
    return target_lamp_->on();
}

bool StatusBar::lru_connected() const {
    return lru_lamp_->on();
}

QWidget* StatusBar::target_status_canvas() const {
    return target_lamp_;
}

QWidget* StatusBar::lru_status_canvas() const {
    return lru_lamp_;
}

}  // namespace rts
