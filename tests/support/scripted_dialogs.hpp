#pragma once

// Answers a window's dialogs from a script and remembers what was shown, so that decisions behind
// a prompt or a message box can be tested without a modal loop. Widget tests only.

#include "gui/support/dialog_provider.hpp"

#include <QString>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace rts::testing {

class ScriptedDialogs : public DialogProvider {
public:
    struct Shown {
        std::string kind;
        std::string title;
        std::string text;
    };

    std::optional<QString> ask_text(QWidget*, const QString& title, const QString& prompt) override {
        record("ask", title, prompt);
        if (text_answers.empty()) return std::nullopt;
        std::optional<QString> answer = text_answers.front();
        text_answers.pop_front();
        return answer;
    }
    bool confirm(QWidget*, const QString& title, const QString& question) override {
        record("confirm", title, question);
        return confirm_answer;
    }
    void warn(QWidget*, const QString& title, const QString& message) override { record("warn", title, message); }
    void inform(QWidget*, const QString& title, const QString& message) override { record("info", title, message); }
    void error(QWidget*, const QString& title, const QString& message) override { record("error", title, message); }
    std::optional<QString> choose_file_to_open(QWidget*, const QString& title, const QString& filter) override {
        record("open", title, filter);
        if (file_answers.empty()) return std::nullopt;
        std::optional<QString> answer = file_answers.front();
        file_answers.pop_front();
        return answer;
    }

    // Titles of everything shown, oldest first.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const Shown& item : shown) out.push_back(item.title);
        return out;
    }

    std::deque<std::optional<QString>> text_answers;
    // The files chosen, oldest first; none left cancels the choice.
    std::deque<std::optional<QString>> file_answers;
    bool confirm_answer = false;
    std::vector<Shown> shown;

private:
    void record(const char* kind, const QString& title, const QString& text) {
        shown.push_back({kind, title.toStdString(), text.toStdString()});
    }
};

}  // namespace rts::testing
