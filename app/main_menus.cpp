/*
 * Creates the actions of the menu bar and of the list's context menu, stores them in the window's
 * fields and connects them to the window's handlers. MenuItem is the common path for the items,
 * while the wiring decides whether a handler also receives the action that was triggered. The
 * methods named after a menu set its items from the state of that moment: the search and builder
 * flags, the list owner, the view shown and the selection. The items with keys can be triggered
 * without the menu being open, so their connections test the selection or the paste and delete
 * rules again before calling a command.
 */
#include "app/main_menus.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QToolButton>

#include "app/main_window.h"
#include "app/query_panel.h"
#include "app/result_model.h"
#include "app/update_control.h"
#include "app/widget_kit.h"
#include "controls/my_list_view.h"

namespace kestrel {

// Stores the reference and nothing more: the window makes this object before its image list and
// widgets exist, so the actions have to wait for Build.
MainMenus::MainMenus(TOstraSearcher& form) : form_(form) {}

// Needs the window's image list filled, because MenuItem takes icons from it by index. Meant for
// one call: a second would append the menus and items again and connect a new set of actions.
void MainMenus::Build() {
    BuildMainMenu();
    BuildPopupMenu();
}

QAction* MainMenus::MenuItem(QMenu* menu, const char* name, const QString& caption, int image,
                             int tag) {
    // The menu becomes the action's parent and deletes it, so the pointers kept in the window are
    // not owners.
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    // Items that share a handler carry a tag constant of their own, as the three selection items
    // do; an item that passes none gets 0.
    action->setProperty("tag", tag);
    // A negative image means no icon, as Exit1 asks for with -1. There is no upper check: any
    // other value must be a valid index into ImageList1.
    if (image >= 0) action->setIcon(form_.ImageList1[static_cast<size_t>(image)]);
    return action;
}

void MainMenus::MenuSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(name);
}

void MainMenus::BuildMainMenu() {
    // QMainWindow creates its menu bar on the first call and owns it.
    form_.MainMenu1 = form_.menuBar();
    form_.MainMenu1->setObjectName("MainMenu1");
    form_.File1 = form_.MainMenu1->addMenu(QStringLiteral("ファイル(&F)"));
    form_.File1->setObjectName("File1");
    form_.SearchNewMenu =
        MenuItem(form_.File1, "SearchNewMenu", QStringLiteral("検索リストの更新"), kImageUpdate);
    MenuSeparator(form_.File1, "N6");
    form_.Exit1 = MenuItem(form_.File1, "Exit1", QStringLiteral("終了(&X)"), -1);

    form_.Edit2 = form_.MainMenu1->addMenu(QStringLiteral("編集(&E)"));
    form_.Edit2->setObjectName("Edit2");
    form_.AllSelMenu = MenuItem(form_.Edit2, "AllSelMenu", QStringLiteral("全て選択(&A)"),
                                kImageSelectAll, kSelectAll);
    form_.SelChgMenu = MenuItem(form_.Edit2, "SelChgMenu", QStringLiteral("選択の切り替え(&I)"),
                                kImageInvert, kSelectInverse);
    form_.N5 =
        MenuItem(form_.Edit2, "N5", QStringLiteral("不明の選択"), kImageMissing, kSelectMissing);

    form_.Tool1 = form_.MainMenu1->addMenu(QStringLiteral("ツール(&T)"));
    form_.Tool1->setObjectName("Tool1");
    form_.N7 = MenuItem(form_.Tool1, "N7", QStringLiteral("ファイル属性で検索"), kImageCriteria,
                        kTagAttributesCommand);
    form_.N20 = MenuItem(form_.Tool1, "N20", QStringLiteral("ファイル名で検索"), kImageCriteria,
                         kTagNameSearch);
    form_.N13 =
        MenuItem(form_.Tool1, "N13", QStringLiteral("日付で検索"), kImageCriteria, kTagDateCommand);
    form_.N14 = MenuItem(form_.Tool1, "N14", QStringLiteral("サイズで検索"), kImageCriteria,
                         kTagSizeCommand);
    MenuSeparator(form_.Tool1, "N11");
    form_.NotFileMenu =
        MenuItem(form_.Tool1, "NotFileMenu", QStringLiteral("不明リストを調べる"), kImageMissing);
    form_.N19 = MenuItem(form_.Tool1, "N19", QStringLiteral("検索リストの掃除"), kImageDelete);
    SetHint(form_.N19, QStringLiteral("検索リストから存在しないファイル名を削除"));
    MenuSeparator(form_.Tool1, "N17");
    form_.Satchel1 = MenuItem(form_.Tool1, "Satchel1", QStringLiteral("Satchel"), kImageSatchel);
    form_.N12 = MenuItem(form_.Tool1, "N12", QStringLiteral("スケジュール"), kImageSchedule);
    SetHint(form_.N12, QStringLiteral("検索リストを更新するスケジュールを作成する"));
    form_.N10 = MenuItem(form_.Tool1, "N10", QStringLiteral("統合"), kImageMerge);
    SetHint(form_.N10, QStringLiteral("Ploverに統合する"));
    form_.OptionMenu = MenuItem(form_.Tool1, "OptionMenu", QStringLiteral("設定(&O)"), -1);

    form_.Help1 = form_.MainMenu1->addMenu(QStringLiteral("ヘルプ(&H)"));
    form_.Help1->setObjectName("Help1");
    form_.Help2 = MenuItem(form_.Help1, "Help2", QStringLiteral("ヘルプ(&H)"), kImageHelp);
    form_.N1 = MenuItem(form_.Help1, "N1", QStringLiteral("バージョン"), kImageVersion);
    // The notice anchor: a bar at the end of the menu bar, beside which the update notice
    // is painted.
    form_.N50 = form_.MainMenu1->addAction(QStringLiteral("|"));
    form_.N50->setObjectName("N50");
    // Disabled because the bar is a mark to look at, not a command: it has no handler.
    form_.N50->setEnabled(false);
    // Starts hidden; Tool1Click shows it whenever the query is in a mode other than search by
    // name.
    form_.N20->setVisible(false);
    // A child of the menu bar but in no layout, so the code that shows the notice also has to
    // place it.
    form_.NoticeLabel = new QLabel(form_.MainMenu1);
    form_.NoticeLabel->setObjectName("NoticeLabel");
    form_.NoticeLabel->setVisible(false);
    // Comes last because connecting needs the finished actions.
    WireMainMenu();
}

void MainMenus::WireMainMenu() {
    // aboutToShow is emitted just before a menu appears, so its items can be set without tracking
    // each change of state in between.
    QObject::connect(form_.File1, &QMenu::aboutToShow, &form_, &TOstraSearcher::File1Click);
    QObject::connect(form_.Edit2, &QMenu::aboutToShow, &form_, &TOstraSearcher::Edit2Click);
    QObject::connect(form_.Tool1, &QMenu::aboutToShow, &form_, &TOstraSearcher::Tool1Click);
    QObject::connect(form_.SearchNewMenu, &QAction::triggered, &form_,
                     &TOstraSearcher::SearchNewMenuClick);
    QObject::connect(form_.Exit1, &QAction::triggered, &form_, &TOstraSearcher::Exit1Click);
    // One handler serves all three, so each lambda keeps its own copy of the action pointer and
    // passes it on as the sender. The window is named as context so that its destructor can cut
    // these connections: this object goes before the actions do, and a lambda called after that
    // would use a dead pointer.
    for (QAction* action : {form_.AllSelMenu, form_.SelChgMenu, form_.N5})
        QObject::connect(action, &QAction::triggered, &form_,
                         [this, action] { form_.AllSelMenuClick(action); });
    for (QAction* action : {form_.N7, form_.N13, form_.N14})
        QObject::connect(action, &QAction::triggered, &form_,
                         [this, action] { form_.N7Click(action); });
    // Uses the same handler that searches the current query anew for Edit1, with the menu item as
    // the sender instead.
    QObject::connect(form_.N20, &QAction::triggered, &form_,
                     [this] { form_.Edit1Change(form_.N20); });
    QObject::connect(form_.NotFileMenu, &QAction::triggered, &form_,
                     &TOstraSearcher::NotFileMenuClick);
    QObject::connect(form_.N19, &QAction::triggered, &form_, &TOstraSearcher::N19Click);
    QObject::connect(form_.Satchel1, &QAction::triggered, &form_, &TOstraSearcher::Satchel1Click);
    QObject::connect(form_.N12, &QAction::triggered, &form_, &TOstraSearcher::N12Click);
    QObject::connect(form_.N10, &QAction::triggered, &form_, &TOstraSearcher::N10Click);
    QObject::connect(form_.OptionMenu, &QAction::triggered, &form_,
                     &TOstraSearcher::OptionMenuClick);
    QObject::connect(form_.Help2, &QAction::triggered, &form_, &TOstraSearcher::Help2Click);
    QObject::connect(form_.N1, &QAction::triggered, &form_, &TOstraSearcher::N1Click);
}

// The list's context menu; its shortcuts work while the list has the focus.
void MainMenus::BuildPopupMenu() {
    form_.PopupMenu1 = new QMenu(&form_);
    form_.PopupMenu1->setObjectName("PopupMenu1");
    form_.Open1 = MenuItem(form_.PopupMenu1, "Open1", QStringLiteral("開く(&O)"), kImageOpen);
    form_.N4 = MenuItem(form_.PopupMenu1, "N4", QStringLiteral("開くアプリケーションを選択(&H)"),
                        kImageOpenWith, kOpenTagChooseApplication);
    form_.Explore1 = MenuItem(form_.PopupMenu1, "Explore1",
                              QStringLiteral("ファイルマネージャ(&E)"), kImageExplore);
    MenuSeparator(form_.PopupMenu1, "N16");
    // A submenu is made by addMenu and not by MenuItem, so its icon and object name are given
    // directly and it has no tag property.
    form_.N18 = form_.PopupMenu1->addMenu(form_.ImageList1[kImageSatchel],
                                          QStringLiteral("バインダーに登録(&R)"));
    form_.N18->setObjectName("N18");
    form_.SendBinderMenu =
        MenuItem(form_.N18, "SendBinderMenu", QStringLiteral("Satchel"), kImageSatchel);
    SetHint(form_.SendBinderMenu, QStringLiteral("選択したフォルダを登録する"));
    form_.SkiffMenu = MenuItem(form_.N18, "SkiffMenu", QStringLiteral("Skiff"), kImageSkiff);
    form_.N15 =
        MenuItem(form_.PopupMenu1, "N15", QStringLiteral("ピックアップリストに追加"), kImagePickup);
    MenuSeparator(form_.PopupMenu1, "N9");
    form_.SendToMenu =
        form_.PopupMenu1->addMenu(form_.ImageList1[kImageSendTo], QStringLiteral("送る(&N)"));
    form_.SendToMenu->setObjectName("SendToMenu");
    MenuSeparator(form_.PopupMenu1, "N2");
    form_.Copy1 = MenuItem(form_.PopupMenu1, "Copy1", QStringLiteral("コピー(&C)"), kImageCopy);
    form_.Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    form_.Paste1 =
        MenuItem(form_.PopupMenu1, "Paste1", QStringLiteral("貼り付け(&P)"), kImagePaste);
    form_.Paste1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    form_.N21 =
        MenuItem(form_.PopupMenu1, "N21", QStringLiteral("ファイルパスをコピー(&T)"), kImageCopy);
    form_.N21->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    MenuSeparator(form_.PopupMenu1, "N3");
    form_.Delete1 = MenuItem(form_.PopupMenu1, "Delete1", QStringLiteral("削除(&D)"), kImageDelete);
    form_.Delete1->setShortcut(QKeySequence(Qt::Key_Delete));
    SetHint(form_.Delete1, QStringLiteral("選択したファイルを削除する"));
    MenuSeparator(form_.PopupMenu1, "N8");
    form_.Property1 =
        MenuItem(form_.PopupMenu1, "Property1", QStringLiteral("プロパティ(&P)"), kImageProperties);
    // The shortcuts work while the list has the focus, as the menu's own keys do.
    for (QAction* action : {form_.Copy1, form_.Paste1, form_.N21, form_.Delete1}) {
        // The default context is the whole window, where Delete pressed on another widget could
        // start the delete command.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // A widget context is judged by the widgets an action was added to, so belonging to the
        // menu is not enough for the key to work in the list.
        form_.ListView1->addAction(action);
    }
    // The menu hides or disables the items that do not apply to the rows it was opened on, and
    // such an item's key is dead: they come back when the menu closes, and each key checks the
    // menu's rule itself for the rows selected when it is pressed.
    QObject::connect(form_.PopupMenu1, &QMenu::aboutToHide, &form_, [this] {
        // Just the four items with keys need this. The others are reached through the open menu,
        // and PopupMenu1Popup sets them.
        for (QAction* action : {form_.Copy1, form_.Paste1, form_.N21, form_.Delete1}) {
            action->setVisible(true);
            action->setEnabled(true);
        }
    });
    // Opening from the menu takes the same path as a double click on a row.
    QObject::connect(form_.Open1, &QAction::triggered, &form_, &TOstraSearcher::ListView1DblClick);
    // N4 and Explore1 share a handler; N4 carries kOpenTagChooseApplication, while Explore1 keeps
    // the default tag 0.
    QObject::connect(form_.N4, &QAction::triggered, &form_,
                     [this] { form_.Explore1Click(form_.N4); });
    QObject::connect(form_.Explore1, &QAction::triggered, &form_,
                     [this] { form_.Explore1Click(form_.Explore1); });
    QObject::connect(form_.SendBinderMenu, &QAction::triggered, &form_,
                     &TOstraSearcher::SendBinderMenuClick);
    QObject::connect(form_.SkiffMenu, &QAction::triggered, &form_, &TOstraSearcher::SkiffMenuClick);
    QObject::connect(form_.N15, &QAction::triggered, &form_, &TOstraSearcher::N15Click);
    QObject::connect(form_.Copy1, &QAction::triggered, &form_, [this] {
        if (form_.ListView1->SelectedCount() > 0) form_.Copy1Click();
    });
    QObject::connect(form_.Paste1, &QAction::triggered, &form_, [this] {
        // Reads the clipboard at the moment of the key press, so files copied since the menu was
        // last open count.
        if (PasteApplies()) form_.Paste1Click();
    });
    QObject::connect(form_.N21, &QAction::triggered, &form_, [this] {
        if (form_.ListView1->SelectedCount() > 0) form_.N21Click();
    });
    QObject::connect(form_.Delete1, &QAction::triggered, &form_, [this] {
        if (DeleteShown() && DeleteApplies()) form_.Delete1Click();
    });
    QObject::connect(form_.Property1, &QAction::triggered, &form_, &TOstraSearcher::Property1Click);
}

bool MainMenus::PasteApplies() const {
    // Files on the clipboard go into a browsed folder only, never among search hits.
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    // The clipboard pointer may be null, so it is tested before hasUrls. It is used at once and
    // not kept, since a change of the clipboard can invalidate it.
    return !form_.ShowingSearchResults && !form_.BrowsedFolder.empty() &&
           !form_.HitListSpBtn->isChecked() && clipboard && clipboard->hasUrls();
}

bool MainMenus::DeleteShown() const {
    // False when no hits are shown, the pickup button is up and no folder is browsed; the item is
    // then hidden and its key does nothing.
    return form_.ShowingSearchResults || form_.HitListSpBtn->isChecked() ||
           !form_.BrowsedFolder.empty();
}

bool MainMenus::DeleteApplies() const {
    // The selection and the idle search matter for search hits alone. With hits shown, 0 rows
    // selected gives false, 3 rows during a search gives false, and 3 rows with the search idle
    // gives true. In a browsed folder or the pickup list the result is true even with 0 rows
    // selected, so a caller must not take it as proof of a selection.
    return !form_.ShowingSearchResults ||
           (form_.ListView1->SelectedCount() > 0 && form_.flags.SearchIdle);
}

void MainMenus::File1Click() {
    // Greyed while a build runs, so a second update cannot be started from here.
    form_.SearchNewMenu->setEnabled(form_.flags.BuilderIdle);
}

void MainMenus::Edit2Click() {
    // One condition for the whole group: 200 rows with a search still running leaves all three
    // greyed, just as an empty list does.
    const bool enabled = form_.list_->Model()->ItemCount() > 0 && form_.flags.SearchIdle;
    form_.AllSelMenu->setEnabled(enabled);
    form_.SelChgMenu->setEnabled(enabled);
    form_.N5->setEnabled(enabled);
}

void MainMenus::Tool1Click() {
    // Whether a search may start now: no build is running, or the settings allow searching during
    // one.
    const bool a = form_.flags.BuilderIdle || form_.settings.SearchWhileUpdating;
    // One item stands for four criteria, so any one ticked box is enough. With a build running,
    // SearchWhileUpdating on and CheckBox9 alone ticked, N13 is enabled while N7 and N14 stay
    // grey.
    form_.N7->setEnabled(a && (form_.CheckBox3->isChecked() || form_.CheckBox4->isChecked() ||
                               form_.CheckBox6->isChecked() || form_.CheckBox8->isChecked()));
    form_.N13->setEnabled(a && form_.CheckBox9->isChecked());
    form_.N14->setEnabled(a && form_.CheckBox10->isChecked());
    // The maintenance commands change the live lists: never while a build runs.
    form_.NotFileMenu->setEnabled(form_.list_->Model()->ItemCount() > 0 && form_.flags.SearchIdle &&
                                  form_.flags.BuilderIdle);
    // Needs neither rows nor an idle search, unlike the survey above: it works on the whole search
    // list and stops a running search itself. The owner must also permit changes.
    form_.N19->setEnabled(form_.flags.BuilderIdle && form_.owner_->MayChange());
    form_.Satchel1->setEnabled(form_.companions_->SatchelAvailable());
    form_.N20->setVisible(form_.query_->Mode() != SearchMode::ByName);
}

// Some items are greyed and others hidden when they do not apply. Example: a browsed folder, files
// on the clipboard and 0 rows selected leave Copy1, Open1, N4 and Explore1 grey, hide N21,
// SendToMenu, N15 and Property1, and show Paste1 and Delete1 enabled.
void MainMenus::PopupMenu1Popup() {
    const int selected = form_.ListView1->SelectedCount();
    form_.Copy1->setEnabled(selected > 0);
    form_.Open1->setEnabled(selected > 0);
    form_.N4->setEnabled(selected > 0);
    form_.Explore1->setEnabled(selected > 0);
    form_.N21->setVisible(selected > 0);
    form_.Paste1->setVisible(PasteApplies());
    // Search hits leave the search list with their files: not while an update fills it.
    form_.Delete1->setEnabled(DeleteApplies() &&
                              !(form_.ShowingSearchResults && !form_.owner_->MayChange()));
    form_.Delete1->setVisible(DeleteShown());
    // A submenu's entry is hidden through its menuAction; setVisible on the QMenu itself would act
    // on the popup window.
    form_.SendToMenu->menuAction()->setVisible(selected > 0);
    // Needs exactly one row: with 2 selected the item is hidden, not greyed.
    form_.Property1->setVisible(selected == 1);
    // Hidden while the pickup list itself is shown, where adding its own rows to it would have no
    // point.
    form_.N15->setVisible(selected > 0 && !form_.HitListSpBtn->isChecked());
    form_.companions_->UpdateBinderMenu(selected);
}

}  // namespace kestrel
