// TOstraSearcher: the settings command (the options dialog and what its values change at once)
// and the settings' save: soon after a change (a session that ends without the close keeps
// them) and at close. Main thread.

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "app/main_window.h"
#include "app/option_dialog.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"

namespace kestrel {

void TOstraSearcher::OptionMenuClick() {
    bool doubleBuffered = ListView1->DoubleBuffered();
    const std::string executable =
        QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    const std::string title = FromQString(QCoreApplication::applicationName());
    auto exec = [](QDialog& dialog) { return GetDialogs().ExecDialog(dialog); };
    if (!RunOptionDialog(this, settings, doubleBuffered, executable, title, ShellLink1, exec))
        return;
    // The new values act from the next paint, search and icon fetch on.
    ListView1->SetDoubleBuffered(doubleBuffered);
    list_->Model()->SetDisplaySettings({settings.SizesInKB, settings.CheckExistence});
    ListView1->CurrentView()->viewport()->update();
    SettingsChanged();
}

void TOstraSearcher::SettingsChanged() {
    if (!settingsTimer_) {
        // Typing a maximum changes it at every pause: one write for a burst of changes.
        settingsTimer_ = new QTimer(this);
        settingsTimer_->setObjectName("SettingsTimer");
        settingsTimer_->setSingleShot(true);
        settingsTimer_->setInterval(300);
        connect(settingsTimer_, &QTimer::timeout, this, [this] {
            if (!(settings == writtenSettings_)) SaveSettings();
        });
    }
    settingsTimer_->start();
}

void TOstraSearcher::SaveSettings() {
    if (settingsTimer_) settingsTimer_->stop();
    // A failed write goes unreported, as it always has; a file that is there but could not be
    // read (too large, no regular file) is the user's, and it stays as it was.
    const SettingsSave saved = WriteSettings(DataHome, settings);
    if (saved == SettingsSave::Written) writtenSettings_ = settings;
    if (saved != SettingsSave::KeptUnreadable || settingsKeptTold_) return;
    settingsKeptTold_ = true;
    Report(QStringLiteral("設定ファイル「%1」を読み込めなかったため、設定を保存しませんでした。\n"
                          "ファイルはそのまま残してあります。")
               .arg(QDir::cleanPath(QFile::decodeName(SettingsPath(DataHome).c_str()))));
}

}  // namespace kestrel
