#pragma once

// "External Profiling Tool": starts and stops the external profiler on the payload router of the
// SFP link. While it runs, the profiler hears every received datagram (raw-packet listener) and
// every processed one (post-processing listener) and sends copies of the radar's status datagrams
// to the two chosen UDP ports, for an outside capture to time the processing.

#include "core/sfp/external_profiler.hpp"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rts {

class DebugPayloadRouter;
class DialogProvider;

class ExternalProfilerWindow : public QDialog {
public:
    static constexpr int WIDTH_PX = 500;
    static constexpr int HEIGHT_PX = 450;
    static constexpr int WRAP_PX = 460;

    // `router` is the SFP link's payload router; null when the target link is no SFP link (then
    // "Start Profiling" only says so). Show the window with show(): it keeps the input while open.
    ExternalProfilerWindow(QWidget* parent, std::shared_ptr<DebugPayloadRouter> router,
                           std::shared_ptr<DialogProvider> dialogs);
    // Stops profiling first when it runs.
    ~ExternalProfilerWindow() override;
    ExternalProfilerWindow(const ExternalProfilerWindow&) = delete;
    ExternalProfilerWindow& operator=(const ExternalProfilerWindow&) = delete;

    // "Start Profiling" / "Stop Profiling".
    void _toggle_profiling();
    void _start_profiling();
    void _stop_profiling();

    const ExternalProfiler& profiler() const { return *profiler_; }
    QLineEdit* port_a_field() const { return port_a_field_; }
    QLineEdit* port_b_field() const { return port_b_field_; }
    QCheckBox* broadcast_checkbox() const { return broadcast_checkbox_; }
    QPushButton* toggle_button() const { return toggle_button_; }
    QLabel* status_label() const { return status_label_; }

protected:
    // The close box and Escape end here.
    void reject() override;

private:
    QWidget* _create_information();
    QWidget* _create_configuration();
    void _set_editable(bool editable);

    std::shared_ptr<DebugPayloadRouter> router_;
    std::shared_ptr<DialogProvider> dialogs_;
    // Shared with the router's listeners: a forward already on its way when the listeners are
    // removed still finds the profiler.
    std::shared_ptr<ExternalProfiler> profiler_ = std::make_shared<ExternalProfiler>();
    std::optional<std::uint64_t> raw_listener_;
    std::optional<std::uint64_t> post_listener_;

    QLineEdit* port_a_field_ = nullptr;
    QLineEdit* port_b_field_ = nullptr;
    QCheckBox* broadcast_checkbox_ = nullptr;
    QPushButton* toggle_button_ = nullptr;
    QLabel* status_label_ = nullptr;
};

}  // namespace rts
