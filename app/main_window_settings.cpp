// TOstraSearcher: the settings command (the options dialog and what its values change at once)
// and the settings' save at close.

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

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
}

void TOstraSearcher::SaveSettings() {
    // A failed write goes unreported, as it always has; a file that is there but could not be
    // read (too large, no regular file) is the user's, and it stays as it was.
    if (WriteSettings(DataHome, settings) != SettingsSave::KeptUnreadable) return;
    Report(QStringLiteral("設定ファイル「%1」を読み込めなかったため、設定を保存しませんでした。\n"
                          "ファイルはそのまま残してあります。")
               .arg(QDir::cleanPath(QFile::decodeName(SettingsPath(DataHome).c_str()))));
}

}  // namespace kestrel
