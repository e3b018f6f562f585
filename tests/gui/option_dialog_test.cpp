// TOptionDlg and the options command: layout and captions, the CheckBox2/CheckBox8 rule, the
// boxes filled from and copied back to the settings, Cancel, and the desktop shortcut.
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/option_dialog.h"
#include "platform/shell_link.h"
#include "test_support.h"

using kestrel::RunOptionDialog;
using kestrel::Settings;
using kestrel::TOptionDlg;
using kestrel::TShellLink;
using kestrel::testing::FolderNames;
using kestrel::testing::MakeDir;
using kestrel::testing::ReadFile;
using kestrel::testing::ScopedEnv;
using kestrel::testing::TempDir;
using kestrel::testing::WriteFile;

namespace {

// A home folder of its own (desktop: ~/Desktop) and a program to make shortcuts to.
struct Desk {
    // Stays the first member: home, program and desktop are initialized from it, and members are
    // initialized in declaration order. It is also destroyed last.
    TempDir dir;
    ScopedEnv home{"HOME", dir.Path()};
    // With no value here, the configuration folder falls back to $HOME/.config, the XDG default.
    // desktopFolderFromUserDirs writes its user-dirs.dirs there.
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    std::string program = dir / "bin/kestrel";
    // Only a path. The folder is not made here, so a test can start without any desktop folder, as
    // checkBox7ReadsTheDesktopAfresh does.
    std::string desktop = dir / "Desktop";
    Desk() {
        WriteFile(program, "#!/bin/sh\n");
        chmod(program.c_str(), 0755);
    }
};

// The settings as one comparable text.
QString Describe(const Settings& s, bool doubleBuffered) {
    auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // Callers compare the whole text, so field order and spacing must match their expected
    // strings. The hit limit and the two paths have no box; they are included to show that the
    // dialog leaves them alone.
    return "ico=" + flag(s.IconsFromFiles) + " chk=" + flag(s.CheckExistence) +
           " maxstop=" + flag(s.StopAtMax) + " upmode=" + flag(s.SearchWhileUpdating) +
           " sizekb=" + flag(s.SizesInKB) + " recy=" + flag(s.IncludeRecycleBin) +
           " chkpath=" + flag(s.HideMissing) + " dblbuf=" + flag(s.DoubleBuffered) +
           " list=" + flag(doubleBuffered) + " max=" + QString::number(s.MaxHits) +
           " paths=" + QString::fromStdString(s.SatchelPath) + "|" +
           QString::fromStdString(s.SkiffPath);
}

// The boxes' states as one comparable text, "1" ticked, "-" disabled.
QString BoxStates(const TOptionDlg& dialog) {
    QString text;
    // The leading digit is the number in the box's name, not its place on the panel: "21" is
    // CheckBox2 ticked, "80-" is CheckBox8 unticked and disabled. All nine names must exist, as
    // the result of findChild is used without a check.
    for (int i = 1; i <= 9; ++i) {
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(i));
        text += QStringLiteral("%1%2%3 ")
                    .arg(i)
                    .arg(box->isChecked() ? "1" : "0")
                    .arg(box->isEnabled() ? "" : "-");
    }
    // Drops the space after the ninth box, which the expected strings do not have.
    return text.trimmed();
}

// The cast is unchecked. It holds because the dialog that RunOptionDialog hands to its callback is
// a TOptionDlg; do not use it on any other QDialog.
TOptionDlg& AsDialog(QDialog& dialog) {
    return static_cast<TOptionDlg&>(dialog);
}

}  // namespace

// Most tests drive RunOptionDialog through its last argument, a callback that gets the filled
// dialog and whose return value decides between OK and Cancel. Returning Accepted or Rejected
// directly skips the event loop; only buttonsOfTheModalRun calls exec(). Qt Test runs each private
// slot as a test of its own, and those that touch the desktop make their own Desk, so no files
// carry over between them.
class OptionDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Builds the dialog directly, without RunOptionDialog, so this is the state the constructor
    // leaves, before any settings are filled in.
    void layoutAndCaptions() {
        TOptionDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("設定"));
        QCOMPARE(dialog.size(), QSize(313, 288));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // a dialog border: no resizing

        auto* panel = dialog.findChild<QFrame*>("Panel1");
        QVERIFY(panel);
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        // A child widget does not paint its own background by default; without this flag the
        // colour checked next would be set but not seen.
        QVERIFY(panel->autoFillBackground());
        QCOMPARE(panel->palette().color(QPalette::Window), QColor(0xE1, 0xEF, 0xF7));

        // Top to bottom, all on the panel, the line between the search options and the others.
        const std::vector<std::pair<const char*, QString>> rows{
            {"CheckBox1", QStringLiteral("ファイルからアイコンを自動的に取得")},
            {"CheckBox2", QStringLiteral("検索時に、ファイルの存在確認を行う")},
            {"CheckBox8", QStringLiteral("不明ファイルは表示しない")},
            {"CheckBox9", QStringLiteral("リスト表示のちらつきを抑える")},
            {"Bevel1", QString()},
            {"CheckBox3", QStringLiteral("ヒット数が制限を超えたら検索を中止する")},
            {"CheckBox4", QStringLiteral("更新と検索を同時に行う")},
            {"CheckBox5", QStringLiteral("サイズはKB単位で表示する")},
            {"CheckBox6", QStringLiteral("ごみ箱のファイルも検索対象にする")},
            {"CheckBox7", QStringLiteral("デスクトップにショートカットを作成する")},
        };
        // Each widget has to start no higher than the last pixel row of the one before, since
        // bottom() is top + height - 1. A box at 8 with height 17 ends at 24, so the next may
        // start at 24 or lower down.
        int lastBottom = 0;
        for (const auto& [name, caption] : rows) {
            auto* widget = dialog.findChild<QWidget*>(name);
            QVERIFY2(widget, name);
            QCOMPARE(widget->parentWidget(), panel);
            // Bevel1 is a plain frame, so the cast gives null and the caption and containment
            // checks are skipped; only its parent and its place in the order are tested.
            if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                QCOMPARE(box->text(), caption);
                // Both rectangles are in the panel's coordinates. contentsRect() leaves out the
                // frame, so a box that runs into the sunken border fails, as does one too wide for
                // its caption's panel.
                QVERIFY2(panel->contentsRect().contains(box->geometry()), name);
            }
            QVERIFY2(widget->geometry().top() >= lastBottom, name);
            lastBottom = widget->geometry().bottom();
        }
        auto* bevel = dialog.findChild<QFrame*>("Bevel1");
        QCOMPARE(bevel->frameShape(), QFrame::HLine);

        // CheckBox8 sits indented under CheckBox2, disabled, with its hint.
        QVERIFY(dialog.CheckBox8->x() > dialog.CheckBox2->x());
        QVERIFY(!dialog.CheckBox8->isEnabled());
        QCOMPARE(dialog.CheckBox8->toolTip(),
                 QStringLiteral("存在するファイルだけをリストに表示する"));

        auto* ok = dialog.findChild<QPushButton*>("OKBtn");
        auto* cancel = dialog.findChild<QPushButton*>("CancelBtn");
        QVERIFY(ok && cancel);
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
        // The default button is the one Enter presses.
        QVERIFY(ok->isDefault());
        QVERIFY(!cancel->isDefault());
        QVERIFY(QRect(QPoint(0, 0), dialog.size()).contains(cancel->geometry()));
    }

    void checkBox2DecidesCheckBox8() {
        TOptionDlg dialog;
        dialog.show();
        // Each click toggles the box: the first ticks it and must enable CheckBox8, the second
        // unticks it and must disable CheckBox8 again.
        QTest::mouseClick(dialog.CheckBox2, Qt::LeftButton);
        QVERIFY(dialog.CheckBox2->isChecked());
        QVERIFY(dialog.CheckBox8->isEnabled());
        QTest::mouseClick(dialog.CheckBox2, Qt::LeftButton);
        QVERIFY(!dialog.CheckBox8->isEnabled());
        // CheckBox9 runs the same handler: it puts a wrong state right.
        dialog.CheckBox8->setEnabled(true);
        // CheckBox2 is still unticked here, so the handler has to disable CheckBox8 whatever state
        // CheckBox9 itself ends in.
        QTest::mouseClick(dialog.CheckBox9, Qt::LeftButton);
        QVERIFY(!dialog.CheckBox8->isEnabled());
        // setChecked() emits toggled() but not clicked(). A handler tied to clicked() alone would
        // pass the checks above and fail here.
        dialog.CheckBox2->setChecked(true);  // from code, as the command fills the boxes
        QVERIFY(dialog.CheckBox8->isEnabled());
    }

    void openingShowsTheSettings() {
        Desk desk;
        const struct {
            const char* what;
            Settings settings;
            bool doubleBuffered;
            QString expected;
        } rows[] = {
            {"defaults", Settings{}, false, "10 20 31 40 51 60 70 80- 90"},
            {"chk off hides chkpath's state behind a disabled box",
             [] {
                 Settings s;
                 // The tick and the enabled state are independent: CheckBox8 shows the stored
                 // value, "81", while the "-" comes from CheckBox2 being off.
                 s.HideMissing = true;
                 return s;
             }(),
             false, "10 20 31 40 51 60 70 81- 90"},
            {"chk on enables it",
             [] {
                 Settings s;
                 // DoubleBuffered stays at its default, off, yet "91" is expected: CheckBox9 is
                 // filled from the flag passed beside the settings.
                 s.CheckExistence = true;
                 return s;
             }(),
             true, "10 21 31 40 51 60 70 80 91"},
            {"everything on",
             [] {
                 Settings s;
                 s.IconsFromFiles = s.CheckExistence = s.SearchWhileUpdating = true;
                 s.IncludeRecycleBin = s.HideMissing = true;
                 return s;
             }(),
             true, "11 21 31 41 51 61 70 81 91"},
            {"everything off",
             [] {
                 Settings s;
                 // These two are on by default, as "31" and "51" in the first row show, so they
                 // have to be switched off here.
                 s.StopAtMax = s.SizesInKB = false;
                 // The reverse of the rows above: the setting is on but the passed flag is off,
                 // and "90" shows that the flag decides.
                 s.DoubleBuffered = true;
                 return s;
             }(),
             false, "10 20 30 40 50 60 70 80- 90"},
        };
        TShellLink link;
        for (const auto& row : rows) {
            // Copies, because RunOptionDialog takes both by non-const reference and the rows are
            // const.
            Settings settings = row.settings;
            bool doubleBuffered = row.doubleBuffered;
            QString seen;
            RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel", link,
                            [&](QDialog& dialog) {
                                // Read inside the callback, after the boxes are filled and while
                                // the dialog still exists. Box 7 reads 0 in all rows because this
                                // desktop holds no shortcut.
                                seen = BoxStates(AsDialog(dialog));
                                return int(QDialog::Rejected);
                            });
            QVERIFY2(seen == row.expected, qPrintable(QString(row.what) + ": " + seen));
        }
    }

    // Each row differs from the starting state only in what its box controls, so a box wired to
    // the wrong setting shows up. CheckBox9 changes two fields, dblbuf and list. CheckBox7 has no
    // row: it stands for the desktop shortcut, not a setting.
    void okCopiesEveryBox() {
        Desk desk;
        // Start from the defaults with "chk" on, so that CheckBox8 can be clicked; flip one box.
        const std::vector<std::pair<const char*, QString>> rows{
            {"CheckBox1",
             "ico=1 chk=1 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 list=0"},
            {"CheckBox2",
             "ico=0 chk=0 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 list=0"},
            {"CheckBox3",
             "ico=0 chk=1 maxstop=0 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=0 list=0"},
            {"CheckBox4",
             "ico=0 chk=1 maxstop=1 upmode=1 sizekb=1 recy=0 chkpath=0 dblbuf=0 list=0"},
            {"CheckBox5",
             "ico=0 chk=1 maxstop=1 upmode=0 sizekb=0 recy=0 chkpath=0 dblbuf=0 list=0"},
            {"CheckBox6",
             "ico=0 chk=1 maxstop=1 upmode=0 sizekb=1 recy=1 chkpath=0 dblbuf=0 list=0"},
            {"CheckBox8",
             "ico=0 chk=1 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=1 dblbuf=0 list=0"},
            {"CheckBox9",
             "ico=0 chk=1 maxstop=1 upmode=0 sizekb=1 recy=0 chkpath=0 dblbuf=1 list=1"},
        };
        TShellLink link;
        for (const auto& [name, expected] : rows) {
            Settings settings;
            settings.CheckExistence = true;
            // Values set by hand for the fields without a box; OK must hand them back unchanged.
            settings.MaxHits = 250;
            settings.SatchelPath = "/opt/satchel";
            settings.SkiffPath = "/opt/skiff";
            bool doubleBuffered = false;
            // The callback captures name through an initializer because a structured binding
            // cannot be captured by its plain name before C++20.
            const bool accepted = RunOptionDialog(
                nullptr, settings, doubleBuffered, desk.program, "Kestrel", link,
                [name = name](QDialog& dialog) {
                    dialog.show();
                    QTest::mouseClick(dialog.findChild<QCheckBox*>(name), Qt::LeftButton);
                    return int(QDialog::Accepted);
                });
            QVERIFY(accepted);
            QCOMPARE(Describe(settings, doubleBuffered),
                     expected + " max=250 paths=/opt/satchel|/opt/skiff");
        }
    }

    // OK copies CheckBox8's tick even while the box is disabled. Otherwise pressing OK with "chk"
    // off would silently lose the user's choice, and ticking "chk" later would not bring it back.
    void chkpathKeptWhileDisabled() {
        Desk desk;
        Settings settings;
        settings.HideMissing = true;
        bool doubleBuffered = false;
        // Starts as true so that the check below fails if the callback is never run.
        bool wasEnabled = true;
        QVERIFY(RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel",
                                TShellLink(), [&](QDialog& dialog) {
                                    wasEnabled = AsDialog(dialog).CheckBox8->isEnabled();
                                    return int(QDialog::Accepted);
                                }));
        QVERIFY(!wasEnabled);
        QVERIFY(settings.HideMissing);
        QVERIFY(!settings.CheckExistence);
    }

    void buttonsOfTheModalRun() {
        Desk desk;
        TShellLink link;
        // OK through the real modal loop.
        {
            Settings settings;
            bool doubleBuffered = false;
            const bool accepted =
                RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel", link,
                                [](QDialog& dialog) {
                                    // Queued before exec() starts and run by its event loop, since
                                    // exec() blocks until the dialog closes. With the dialog as
                                    // context object, the timer call is dropped if the dialog goes
                                    // first.
                                    QTimer::singleShot(0, &dialog, [&dialog] {
                                        AsDialog(dialog).CheckBox1->setChecked(true);
                                        QTest::mouseClick(AsDialog(dialog).OKBtn, Qt::LeftButton);
                                    });
                                    return dialog.exec();
                                });
            QVERIFY(accepted);
            QVERIFY(settings.IconsFromFiles);
        }
        // Cancel and Escape.
        for (bool escape : {false, true}) {
            Settings settings;
            bool doubleBuffered = false;
            const bool accepted = RunOptionDialog(
                nullptr, settings, doubleBuffered, desk.program, "Kestrel", link,
                [escape](QDialog& dialog) {
                    QTimer::singleShot(0, &dialog, [&dialog, escape] {
                        // A change made before leaving, so that the unchanged setting below proves
                        // that nothing was copied rather than that nothing was done.
                        AsDialog(dialog).CheckBox1->setChecked(true);
                        if (escape)
                            QTest::keyClick(&dialog, Qt::Key_Escape);
                        else
                            QTest::mouseClick(AsDialog(dialog).CancelBtn, Qt::LeftButton);
                    });
                    return dialog.exec();
                });
            QVERIFY(!accepted);
            QVERIFY(!settings.IconsFromFiles);
        }
    }

    void cancelChangesNothing() {
        Desk desk;
        TShellLink link;
        // Both directions matter, since toggling CheckBox7 asks for a new shortcut when there is
        // none and for removal when there is one. Neither may happen on Cancel.
        for (bool shortcutThere : {false, true}) {
            MakeDir(desk.desktop);
            if (shortcutThere) WriteFile(desk.desktop + "/Kestrel.desktop", "mine");
            Settings settings;
            settings.CheckExistence = true;
            bool doubleBuffered = true;
            const QString before = Describe(settings, doubleBuffered);
            const bool accepted =
                RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel", link,
                                [](QDialog& dialog) {
                                    // Includes CheckBox8: toggle() from code works on disabled
                                    // boxes too, so every setting with a box would change if the
                                    // states were copied.
                                    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
                                        box->toggle();
                                    return int(QDialog::Rejected);
                                });
            QVERIFY(!accepted);
            QCOMPARE(Describe(settings, doubleBuffered), before);
            if (shortcutThere) {
                // The content is compared, not just the name, so a shortcut deleted and written
                // again would be noticed.
                QCOMPARE(QString::fromStdString(ReadFile(desk.desktop + "/Kestrel.desktop")),
                         QStringLiteral("mine"));
                unlink((desk.desktop + "/Kestrel.desktop").c_str());
            } else {
                QVERIFY(FolderNames(desk.desktop).empty());
            }
        }
    }

    // ---- the desktop shortcut

    void okWithCheckBox7WritesOneShortcut() {
        Desk desk;
        TShellLink link;
        Settings settings;
        bool doubleBuffered = false;
        auto tickAndOk = [](QDialog& dialog) {
            AsDialog(dialog).CheckBox7->setChecked(true);
            return int(QDialog::Accepted);
        };
        QVERIFY(RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel", link,
                                tickAndOk));
        // Comparing the whole folder listing rules out a second shortcut or a leftover file as
        // well as a missing one. The test does not make the folder; the dialog's OK does.
        QCOMPARE(FolderNames(desk.desktop), std::vector<std::string>{"Kestrel.desktop"});
        const std::string text = ReadFile(desk.desktop + "/Kestrel.desktop");
        // The path is in double quotes, which the desktop entry format needs for a program path
        // containing spaces.
        QVERIFY(text.find("Exec=\"" + desk.program + "\"\n") != std::string::npos);
        QVERIFY(text.find("Name=Kestrel\n") != std::string::npos);

        // OK again, the box now read as ticked: still one shortcut, written again.
        WriteFile(desk.desktop + "/Kestrel.desktop", "stale");
        bool wasTicked = false;
        QVERIFY(RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel", link,
                                [&](QDialog& dialog) {
                                    // Only read, not set: the tick comes from the file on the
                                    // desktop, and OK with it still ticked must write the shortcut
                                    // anew.
                                    wasTicked = AsDialog(dialog).CheckBox7->isChecked();
                                    return int(QDialog::Accepted);
                                }));
        QVERIFY(wasTicked);
        QCOMPARE(FolderNames(desk.desktop), std::vector<std::string>{"Kestrel.desktop"});
        QCOMPARE(QString::fromStdString(ReadFile(desk.desktop + "/Kestrel.desktop")),
                 QString::fromStdString(text));
    }

    void okWithoutCheckBox7RemovesTheShortcut() {
        // Two file names count as this program's shortcut: the title's, Kestrel.desktop, and the
        // executable's, kestrel.desktop from bin/kestrel. They differ only in case, so the row
        // with both needs a case-sensitive file system. One OK removes one file, so there the
        // title's file remains; other.desktop must never be touched.
        const struct {
            const char* what;
            std::vector<std::string> present;
            std::vector<std::string> remaining;
        } rows[] = {
            {"named after the title", {"Kestrel.desktop", "other.desktop"}, {"other.desktop"}},
            {"named after the executable", {"kestrel.desktop"}, {}},
            {"the executable's first, one per OK",
             {"kestrel.desktop", "Kestrel.desktop"},
             {"Kestrel.desktop"}},
            {"none", {"other.desktop"}, {"other.desktop"}},
        };
        for (const auto& row : rows) {
            // A new home for each row, so that files left by one row do not count in the next.
            Desk desk;
            for (const std::string& name : row.present) WriteFile(desk.desktop + "/" + name, "x");
            Settings settings;
            bool doubleBuffered = false;
            QVERIFY(RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel",
                                    TShellLink(), [](QDialog& dialog) {
                                        AsDialog(dialog).CheckBox7->setChecked(false);
                                        return int(QDialog::Accepted);
                                    }));
            QVERIFY2(FolderNames(desk.desktop) == row.remaining, row.what);
        }
    }

    void checkBox7ReadsTheDesktopAfresh() {
        Desk desk;
        TShellLink link;
        // Opens the dialog, reads CheckBox7 and cancels, so that looking changes nothing on the
        // desktop. All calls share one link object, so an answer remembered from an earlier run
        // would show up.
        auto ticked = [&](const std::string& title) {
            Settings settings;
            bool doubleBuffered = false;
            bool seen = false;
            RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, title, link,
                            [&](QDialog& dialog) {
                                seen = AsDialog(dialog).CheckBox7->isChecked();
                                return int(QDialog::Rejected);
                            });
            return seen;
        };
        QVERIFY(!ticked("Kestrel"));  // no desktop folder at all
        WriteFile(desk.desktop + "/Kestrel.desktop", "made elsewhere");
        QVERIFY(ticked("Kestrel"));
        unlink((desk.desktop + "/Kestrel.desktop").c_str());
        QVERIFY(!ticked("Kestrel"));
        // A folder of that name is no shortcut.
        MakeDir(desk.desktop + "/Kestrel.desktop");
        QVERIFY(!ticked("Kestrel"));
        // Has to go before the next part, which expects "Kestrel 2.desktop" to be the only entry.
        rmdir((desk.desktop + "/Kestrel.desktop").c_str());

        // Another title names another shortcut; the old one then reads as absent.
        Settings settings;
        bool doubleBuffered = false;
        QVERIFY(RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel 2", link,
                                [](QDialog& dialog) {
                                    AsDialog(dialog).CheckBox7->setChecked(true);
                                    return int(QDialog::Accepted);
                                }));
        QCOMPARE(FolderNames(desk.desktop), std::vector<std::string>{"Kestrel 2.desktop"});
        QVERIFY(ticked("Kestrel 2"));
        QVERIFY(!ticked("Kestrel"));
    }

    void desktopFolderFromUserDirs() {
        Desk desk;
        // $HOME is written literally; the code reading the file has to expand it to this Desk's
        // folder. The non-ASCII name also has to come through unharmed.
        WriteFile(desk.dir / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/デスクトップ\"\n");
        Settings settings;
        bool doubleBuffered = false;
        QVERIFY(RunOptionDialog(nullptr, settings, doubleBuffered, desk.program, "Kestrel",
                                TShellLink(), [](QDialog& dialog) {
                                    AsDialog(dialog).CheckBox7->setChecked(true);
                                    return int(QDialog::Accepted);
                                }));
        // Nothing in the test creates this folder, so writing the shortcut has to make it.
        QCOMPARE(FolderNames(desk.dir / "デスクトップ"),
                 std::vector<std::string>{"Kestrel.desktop"});
        // The configured folder is used instead of ~/Desktop, not in addition to it.
        QVERIFY(FolderNames(desk.desktop).empty());
    }
};

// Supplies main() with the application object that widgets need before they can be created. The
// .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(OptionDialogTest)
#include "option_dialog_test.moc"
