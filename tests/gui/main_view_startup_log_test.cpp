// What the main window logs while it is being built, before the logging system exists, reaches the
// console and the log view once the entry point has set the system up and attached the view, in
// the order it was logged and ahead of everything later.

#include "gui/main_window/log_view_handler.hpp"
#include "gui/main_window/main_view.hpp"

#include "config.hpp"
#include "core/model/scenario.hpp"
#include "support/qt_app.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/stored_targets.hpp"
#include "support/temp_dir.hpp"
#include "utils/event_loop.hpp"
#include "utils/logger.hpp"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rts {
namespace {

using Json = nlohmann::ordered_json;

// Builds the main window while log records are held back, then sets logging up, attaches the log
// view and compares what both outputs show. The fixture's two JSON files and its throwing link
// factory make the construction log an error and a warning. The console is a memory stream, and
// the view is read back block by block. Records move only when the test advances the manual loop,
// so the lines are collected after enough passes. The constants are fragments to search for, since
// a whole line also carries a level.
constexpr const char* LINK_FAILURE = "Failed to initialize or connect Target communicator.";
constexpr const char* SKIPPED_TARGET = "Skipping invalid target data: ";
constexpr const char* WINDOW_READY = "MainView initialized successfully.";
constexpr const char* SYSTEM_READY = "Logging system initialized (queue-based).";
constexpr const char* VIEW_ADDED = "Log view handler added.";

// Index of the first line holding `text`; -1 when none does.
long first_line_with(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) return static_cast<long>(i);
    }
    return -1;
}

class MainViewStartupLogTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget is made, so it is set up once ahead
    // of the tests.
    static void SetUpTestSuite() { testing::qt_app(); }

    void SetUp() override {
        // The stream allocates and grows the buffer itself. Pointer and size are only current
        // after a flush or a close, and the buffer has to be freed by the caller.
        console_ = open_memstream(&console_buffer_, &console_size_);
        ASSERT_NE(console_, nullptr);
        logging::set_console_stream_for_testing(console_);

        Json broken = testing::stored_straight_flight({.target_id = 5});
        // The record is built with a valid id and then overwritten, so the id is the one thing
        // wrong with it.
        broken["target_id"] = 99;  // outside the id range: left out when the scenario is read
        const Json targets = Json::array({testing::stored_straight_flight({.target_id = 1}), broken});
        std::ofstream(temp / "scenarios.json") << Json{{"Start", {{"name", "Start"}, {"targets", targets}}}}.dump(2);
        std::ofstream(temp / "settings.json")
            << Json{{"general",
                     {{"last_selected_scenario", "Start"},
                      {"connection", {{"target", {{"type", "serial"}, {"serial", {{"port", "/dev/ttyRTS9"}}}}}}}}}}
                   .dump(2);
    }

    void TearDown() override {
        // The window goes first, while logging still runs. The stream is detached from the logger
        // before it is closed, and the buffer is freed last because closing may still update it.
        if (view) view->close();
        view.reset();
        logging::shutdown_logging_system();
        logging::write_held_records_to_console();
        logging::set_console_stream_for_testing(nullptr);
        std::fclose(console_);
        std::free(console_buffer_);
    }

    // The entry point's order: hold, build the window, set the system up, attach the log view.
    void start_as_the_entry_point_does() {
        logging::hold_records_until_setup();
        MainViewOptions options;
        options.settings_directory = temp.path();
        options.dialogs = std::make_shared<testing::ScriptedDialogs>();
        options.resource_poll_s = 0.2;
        // Throwing takes the window through its failure path without needing a device; the
        // exception text is searched for in both outputs at the end.
        options.link_factory = [](const std::string&) -> std::shared_ptr<CommunicatorInterface> {
            throw std::runtime_error("no such serial device");
        };
        view = std::make_unique<MainView>(options);
        logging::setup_basic_logging(loop, LOGGING_CONFIG);
        logging::add_log_view_handler(view->log_text_widget(), LOGGING_CONFIG);
    }

    std::vector<std::string> console_lines() {
        // Without the flush, the buffer pointer and size could lag behind what was written.
        std::fflush(console_);
        std::vector<std::string> lines;
        const std::string text(console_buffer_, console_size_);
        for (std::size_t start = 0; start < text.size();) {
            const auto end = text.find('\n', start);
            // When no newline is left, the count is huge and substr cuts it to the rest, so an
            // unfinished last line is kept. "a\nb" gives a and b, while "a\n" gives a alone.
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    std::vector<std::string> view_lines() const {
        std::vector<std::string> lines;
        for (QTextBlock block = view->log_text_widget()->document()->begin(); block.isValid(); block = block.next()) {
            lines.push_back(block.text().toStdString());
        }
        return lines;
    }

    testing::TempDir temp;
    std::shared_ptr<ManualEventLoop> loop = std::make_shared<ManualEventLoop>();
    std::unique_ptr<MainView> view;

private:
    std::FILE* console_ = nullptr;
    char* console_buffer_ = nullptr;
    std::size_t console_size_ = 0;
};

TEST_F(MainViewStartupLogTest, RecordsOfTheWindowsConstructionReachConsoleAndLogViewInOrder) {
    start_as_the_entry_point_does();
    // Two targets were stored and the one with id 99 was dropped.
    EXPECT_EQ(view->scenario()->size(), 1U);
    EXPECT_EQ(first_line_with(console_lines(), WINDOW_READY), -1) << "only the processing pass writes";

    // Enough passes for everything held; the window logs far less than one queue's worth.
    for (int pass = 0; pass < 40; ++pass) loop->advance(logging::GLOBAL_LOG_QUEUE_POLL_INTERVAL_MS);
    // Lets Qt deliver the events that the passes may have posted before the view is read.
    QCoreApplication::processEvents();

    const std::vector<std::string> console = console_lines();
    const std::vector<std::string> shown = view_lines();
    for (const auto* lines : {&console, &shown}) {
        SCOPED_TRACE(lines == &console ? "console" : "log view");
        const long link_failure = first_line_with(*lines, LINK_FAILURE);
        const long skipped = first_line_with(*lines, SKIPPED_TARGET);
        const long window_ready = first_line_with(*lines, WINDOW_READY);
        const long system_ready = first_line_with(*lines, SYSTEM_READY);
        const long view_added = first_line_with(*lines, VIEW_ADDED);
        // These two must stop the test on failure: the values become indices below, and -1 cast to
        // an unsigned type would read far outside the vector.
        ASSERT_GE(link_failure, 0);
        ASSERT_GE(skipped, 0);
        EXPECT_LT(link_failure, skipped);
        // A missing line has index -1, which is below the index before it, so the chain also
        // proves that the later lines exist.
        EXPECT_LT(skipped, window_ready);
        EXPECT_LT(window_ready, system_ready);
        EXPECT_LT(system_ready, view_added);
        EXPECT_NE((*lines)[static_cast<std::size_t>(link_failure)].find("[ERROR   ]"), std::string::npos);
        EXPECT_NE((*lines)[static_cast<std::size_t>(skipped)].find("[WARNING ]"), std::string::npos);
        EXPECT_NE((*lines)[static_cast<std::size_t>(skipped)].find("\"target_id\":99"), std::string::npos);
        EXPECT_NE(first_line_with(*lines, "no such serial device"), -1);
    }
    // The console and the view got the same lines.
    EXPECT_EQ(console, shown);
}

}  // namespace
}  // namespace rts
