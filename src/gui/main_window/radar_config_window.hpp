#pragma once

// The "Radar Configuration" dialog: the PPI's scan sector half-width and largest range, as whole
// numbers. Run it with exec(); the results are set only when OK found both values usable.

#include <QDialog>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

namespace rts {

class DialogProvider;

class RadarConfigWindow : public QDialog {
public:
    static constexpr int WIDTH_PX = 300;
    static constexpr int HEIGHT_PX = 200;
    static constexpr int MIN_SCAN_LIMIT_DEG = 1;
    static constexpr int MAX_SCAN_LIMIT_DEG = 180;

    RadarConfigWindow(QWidget* parent, int current_scan_limit, int current_max_range,
                      std::shared_ptr<DialogProvider> dialogs);

    // Both set after OK, both empty otherwise.
    const std::optional<int>& scan_limit() const { return scan_limit_; }
    const std::optional<int>& max_range() const { return max_range_; }

    void _on_ok();
    void reject() override;

    QLineEdit* scan_limit_field() const { return scan_limit_field_; }
    QLineEdit* max_range_field() const { return max_range_field_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

private:
    std::shared_ptr<DialogProvider> dialogs_;
    std::optional<int> scan_limit_;
    std::optional<int> max_range_;
    QLineEdit* scan_limit_field_ = nullptr;
    QLineEdit* max_range_field_ = nullptr;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

// What the main window applies after the dialog closed: both results when both are set and at
// least one differs from the current values; none otherwise (the display is left as it is).
struct RadarLimits {
    int scan_limit_deg;
    int max_range_nm;
    bool operator==(const RadarLimits&) const = default;
};
std::optional<RadarLimits> radar_limits_to_apply(RadarLimits current, std::optional<int> scan_limit,
                                                 std::optional<int> max_range);

}  // namespace rts
