// The menus: the main menu (ファイル, 編集, ツール, ヘルプ, and the notice anchor), the list's
// context menu, and the rules that enable their items as they open. The commands themselves belong
// to the units that carry them out. Main thread.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace kestrel {

class TOstraSearcher;

class MainMenus {
  public:
    explicit MainMenus(TOstraSearcher& form);
    MainMenus(const MainMenus&) = delete;
    MainMenus& operator=(const MainMenus&) = delete;

    // After the list is built: the context menu's shortcuts act on the list.
    void Build();

    void File1Click();
    void Edit2Click();
    void Tool1Click();
    void PopupMenu1Popup();

  private:
    // Whether pasting files applies: a browsed folder shown and files on the clipboard.
    bool PasteApplies() const;
    // Whether 削除 has a place (search hits, the pickup list or a browsed folder) and whether it
    // applies to the rows selected now.
    bool DeleteShown() const;
    bool DeleteApplies() const;
    void BuildMainMenu();
    void WireMainMenu();
    void BuildPopupMenu();
    // A menu item with its objectName, tag and image (-1: none).
    QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, int image,
                      int tag = 0);
    static void MenuSeparator(QMenu* menu, const char* name);

    TOstraSearcher& form_;
};

}  // namespace kestrel
