// The Help menu: the help page in Lantern (started when none runs, else handed the page by the
// companion message) and the version box with the update check, driven by AboutDialog1.
// Main thread.
#pragma once

#include <QString>

#include "app/version_box.h"

namespace kestrel {

class TOstraSearcher;

class HelpVersion {
  public:
    explicit HelpVersion(TOstraSearcher& form);

    void Help2Click() { ShowHelpPage(QStringLiteral("Kestrel.htm")); }
    void N1Click();
    void ShowHelpPage(const QString& page);

    // The folder of the help pages: Help beside the program, else the installed pages.
    QString HelpFolder() const;
    // Lantern's executable: in the help folder as the companions expect it, else beside the
    // program (the build folder, an installed copy); empty when there is none.
    QString LanternPath() const;
    TAboutDialog& AboutDialog() { return AboutDialog1; }

  private:
    TOstraSearcher& form_;
    TAboutDialog AboutDialog1;
};

}  // namespace kestrel
