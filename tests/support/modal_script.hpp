#pragma once

// Drives the modal dialogs that a test's action opens, one inside the other, as an operator would:
// each step waits until the dialog on top satisfies its condition, then acts on it. The script
// polls on a timer, which runs inside the dialogs' own event loops, so the test's action (a click
// that opens a modal dialog) returns once the script has closed what it opened. A step that is not
// ready within the limit fails the script, which then cancels every open dialog so the test ends.
// Widget tests only.

#include "support/wait_until.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rts::testing {

class ModalScript {
public:
    struct Step {
        std::string name;
        // Given the dialog on top (never null).
        std::function<bool(QWidget&)> ready;
        std::function<void(QWidget&)> act;
    };

    explicit ModalScript(std::vector<Step> steps, std::chrono::milliseconds limit = WAIT_LIMIT)
        : steps_(std::move(steps)), limit_(limit) {
        timer_.setInterval(POLL_MS);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    }

    void start() {
        deadline_ = std::chrono::steady_clock::now() + limit_;
        timer_.start();
    }

    bool finished() const { return next_ == steps_.size(); }
    // The step that never became ready; empty when none failed.
    const std::string& failed_step() const { return failed_step_; }

    // Clicks the button once the current event has been handled: a click that opens another modal
    // dialog must not run inside the script's own poll, which could then not poll again.
    static void click_later(QAbstractButton* button) {
        QTimer::singleShot(0, button, [target = QPointer<QAbstractButton>(button)] {
            if (target) target->click();
        });
    }

private:
    static constexpr int POLL_MS = 10;

    void poll() {
        QWidget* top = QApplication::activeModalWidget();
        if (!failed_step_.empty()) {
            cancel(top);
            return;
        }
        if (finished()) {
            timer_.stop();
            return;
        }
        if (std::chrono::steady_clock::now() > deadline_) {
            failed_step_ = steps_[next_].name;
            cancel(top);
            return;
        }
        if (top == nullptr || !steps_[next_].ready(*top)) return;
        Step& step = steps_[next_++];
        step.act(*top);
    }

    // One dialog a poll: closing one ends its event loop, which must unwind before the next.
    void cancel(QWidget* top) {
        if (top == nullptr) {
            timer_.stop();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(top)) {
            dialog->reject();
        } else {
            top->close();
        }
    }

    std::vector<Step> steps_;
    std::chrono::milliseconds limit_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    std::string failed_step_;
    QTimer timer_;
};

}  // namespace rts::testing
