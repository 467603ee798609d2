#pragma once

// The "Analysis" tab of the main window: the archived runs, newest first, with their date and
// time, scenario and duration; "Refresh List", "Open Archive Folder" (in the desktop's file
// manager) and "Analyze Selected" (or a double click) to open the run analysis of a run. The
// archives are read on a worker thread (an hour's archive is a gigabyte), each only once while it
// stays unchanged.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

class QPushButton;
class QTreeWidget;

namespace rts {

class ArchivedRunCatalog;
class BackgroundRead;
class DialogProvider;
struct ArchivedRunListing;

class AnalysisTabPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int FIRST_REFRESH_DELAY_MS = 100;
    static constexpr int MARGIN_PX = 5;
    static constexpr int BUTTON_GAP_PX = 6;

    // Shows a folder in the desktop's file manager; false when that failed.
    using FolderOpener = std::function<bool(const std::filesystem::path& folder)>;

    // Lists "archive_simulations" of the working folder, the first time 100 ms from now. Without an
    // opener the folder opens through Qt's desktop services.
    explicit AnalysisTabPanel(QWidget* parent, std::shared_ptr<DialogProvider> dialogs = nullptr,
                              FolderOpener folder_opener = nullptr);
    ~AnalysisTabPanel() override;

    // Reads the folder again and then shows its runs; a refresh under way starts over.
    void _refresh_analysis_list();
    void _open_archive_folder();
    // Opens the run analysis of the focused row over this panel's window.
    void _on_analyze_run();

    // From a refresh's start until its rows are shown.
    bool refresh_in_progress() const;
    static std::filesystem::path archive_folder();

    QTreeWidget* analysis_tree() const { return analysis_tree_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* open_folder_button() const { return open_folder_button_; }
    QPushButton* analyze_button() const { return analyze_button_; }

private:
    void _show_runs(const ArchivedRunListing& listing);

    std::shared_ptr<DialogProvider> dialogs_;
    FolderOpener folder_opener_;
    // Used by one refresh at a time, on the refresh's thread.
    std::shared_ptr<ArchivedRunCatalog> catalog_;
    std::unique_ptr<BackgroundRead> refresh_;
    QTreeWidget* analysis_tree_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* open_folder_button_ = nullptr;
    QPushButton* analyze_button_ = nullptr;
};

}  // namespace rts
