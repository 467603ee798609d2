#pragma once

// What the tests of the run analysis window share: a window opened on an archive and let load, the
// operator's dialogs scripted, and the window gone before the next test.

#include "gui/analysis/analysis_window.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/table_rows.hpp"
#include "support/temp_dir.hpp"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace rts::testing {

class AnalysisWindowFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qt_app(); }

    void TearDown() override {
        if (window) window->close();
        wait_gone();
    }

    // Opens the window and lets it load; the window may close itself on failure.
    void open(const std::filesystem::path& archive) {
        window = new AnalysisWindow(nullptr, archive, dialogs);
        window->show();
        ASSERT_TRUE(wait_until_processing_events([this] { return !window || window->loaded(); }));
        settle();
    }

    void settle() {
        ASSERT_TRUE(wait_until_processing_events([this] { return !window || !window->analysis_pending(); }));
    }

    void choose_target(int index) {
        window->target_combo()->setCurrentIndex(index);
        settle();
    }

    void wait_gone() {
        ASSERT_TRUE(wait_until_processing_events([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.isNull();
        }));
    }

    TempDir folder;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QPointer<AnalysisWindow> window;
};

}  // namespace rts::testing
