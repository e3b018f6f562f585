// TOstraSearcher: the settings command (the options dialog and what its values change at once).

#include <QAbstractItemView>
#include <QCoreApplication>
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

}  // namespace kestrel
