#pragma once

// "Verdict": the track metrics of the run analysis window's chosen target and of the whole run,
// and, once the operator chose a criteria file, the pass/fail of each check that concerns the
// target or the run, with the run's overall verdict. The metrics arrive computed (on the window's
// worker thread); this panel only shows them and judges them against the file's limits.

#include "analysis/track_metrics.hpp"
#include "analysis/verdict_criteria.hpp"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace rts {

class DialogProvider;

class VerdictPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* CRITERIA_ERROR_TITLE = "Criteria Error";

    VerdictPanel(RunMetrics metrics, std::shared_ptr<DialogProvider> dialogs, QWidget* parent = nullptr);

    void show_target(std::int64_t target_id);
    // Asks for a criteria file and judges the run by it; a file that cannot be used is reported and
    // the previous criteria stay.
    void _choose_criteria();

    const RunMetrics& metrics() const { return metrics_; }
    // The run judged by the chosen criteria; none before a file was chosen.
    const std::optional<Verdict>& verdict() const { return verdict_; }

    QTreeWidget* metrics_table() const { return metrics_table_; }
    QPushButton* criteria_button() const { return criteria_button_; }
    QLabel* criteria_label() const { return criteria_label_; }
    QTreeWidget* checks_table() const { return checks_table_; }
    QLabel* verdict_label() const { return verdict_label_; }

private:
    void _show_metrics();
    void _show_checks();

    RunMetrics metrics_;
    std::shared_ptr<DialogProvider> dialogs_;
    std::int64_t target_id_ = 0;
    std::optional<Verdict> verdict_;

    QLabel* settings_label_ = nullptr;
    QTreeWidget* metrics_table_ = nullptr;
    QPushButton* criteria_button_ = nullptr;
    QLabel* criteria_label_ = nullptr;
    QTreeWidget* checks_table_ = nullptr;
    QLabel* verdict_label_ = nullptr;
};

}  // namespace rts
