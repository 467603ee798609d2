/*
 * Answers each request with one of Qt's static modal dialogs and turns Qt's two signs of a cancel,
 * a false flag or an empty path, into an empty optional. `dialogs_or_default` lets a caller hold a
 * null provider and still end up with a usable one.
 */
#include "gui/support/dialog_provider.hpp"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <utility>

namespace rts {

std::optional<QString> QtDialogProvider::ask_text(QWidget* parent, const QString& title, const QString& prompt) {
    bool accepted = false;
    QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &accepted);
    // The flag, not the text, tells a cancel: OK on an empty field returns an empty string, which
    // the caller has to handle.
    if (!accepted) return std::nullopt;
    return answer;
}

bool QtDialogProvider::confirm(QWidget* parent, const QString& title, const QString& question) {
    // No is the default button, so Enter declines, and closing the box counts as no as well.
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

void QtDialogProvider::warn(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::warning(parent, title, message);
}

void QtDialogProvider::inform(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::information(parent, title, message);
}

void QtDialogProvider::error(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::critical(parent, title, message);
}

std::optional<QString> QtDialogProvider::choose_file_to_open(QWidget* parent, const QString& title,
                                                            const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::shared_ptr<DialogProvider> dialogs_or_default(std::shared_ptr<DialogProvider> dialogs) {
    if (dialogs) return dialogs;
    return std::make_shared<QtDialogProvider>();
}

}  // namespace rts
