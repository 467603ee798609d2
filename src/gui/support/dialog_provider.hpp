#pragma once

// The prompts, questions and warnings a panel shows the operator, behind an interface so that a
// panel's decisions can be exercised without a modal loop. Every call blocks until answered.

#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace rts {

class DialogProvider {
public:
    virtual ~DialogProvider() = default;

    // A one-line text prompt; nothing when the operator cancels.
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& prompt) = 0;
    // A yes/no question; true for yes.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& question) = 0;
    virtual void warn(QWidget* parent, const QString& title, const QString& message) = 0;
    virtual void inform(QWidget* parent, const QString& title, const QString& message) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& message) = 0;
    // A file to open, among those `filter` shows ("Criteria files (*.json);;All files (*)");
    // nothing when the operator cancels.
    virtual std::optional<QString> choose_file_to_open(QWidget* parent, const QString& title,
                                                       const QString& filter) = 0;
};

// Modal Qt dialogs over the given parent.
class QtDialogProvider : public DialogProvider {
public:
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& prompt) override;
    bool confirm(QWidget* parent, const QString& title, const QString& question) override;
    void warn(QWidget* parent, const QString& title, const QString& message) override;
    void inform(QWidget* parent, const QString& title, const QString& message) override;
    void error(QWidget* parent, const QString& title, const QString& message) override;
    std::optional<QString> choose_file_to_open(QWidget* parent, const QString& title, const QString& filter) override;
};

// The given provider, or the Qt dialogs when none is given.
std::shared_ptr<DialogProvider> dialogs_or_default(std::shared_ptr<DialogProvider> dialogs);

}  // namespace rts
