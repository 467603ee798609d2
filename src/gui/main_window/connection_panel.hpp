#pragma once

// The strip above the PPI display: which kind of target link is configured, a one-line summary of
// its settings, and the "Settings..." and "Connect"/"Disconnect" buttons. The panel decides
// nothing; the main window registers what the buttons do and tells it the link's state.

#include <nlohmann/json.hpp>

#include <QGroupBox>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace rts {

class ConnectionPanel : public QGroupBox {
public:
    static constexpr int TYPE_TEXT_WIDTH_CHARS = 10;

    // `initial_config` is the whole connection settings mapping (`target` and `lru` sections);
    // only the target section is shown. Null shows "-" for both texts.
    explicit ConnectionPanel(const nlohmann::ordered_json& initial_config = nullptr, QWidget* parent = nullptr);

    void set_connect_handler(std::function<void()> handler);
    void set_open_settings_handler(std::function<void()> handler);

    // Shows the target section of the whole connection settings; on failure the texts stay.
    void update_summary(const nlohmann::ordered_json& conn_config);
    void update_toggle_state(bool is_connected);

    // Summary text of one link section; "-" when it cannot be formatted.
    static std::string _format_summary(const nlohmann::ordered_json& cfg);

    QString type_text() const;
    QString summary_text() const;
    QPushButton* connect_button() const { return connect_button_; }
    QPushButton* conn_settings_button() const { return conn_settings_button_; }

private:
    void _on_connect_clicked();
    void _on_settings_clicked();

    QLabel* type_label_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QPushButton* connect_button_ = nullptr;
    QPushButton* conn_settings_button_ = nullptr;
    std::function<void()> connect_handler_;
    std::function<void()> open_settings_handler_;
};

}  // namespace rts
