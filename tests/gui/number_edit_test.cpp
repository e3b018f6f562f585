// TNumberEdit: alignment and the digits-only filter, both changeable while text is shown.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>
#include <vector>

#include "controls/number_edit.h"

using kestrel::TNumberEdit;

namespace {

// keyClicks takes Latin-1 only; this types any character.
void Type(QWidget* widget, const QString& text) {
    // The typed character travels in the event's text, with no real key code behind it. The loop
    // steps over UTF-16 units, so a character outside the basic plane would arrive as two separate
    // halves.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), {});
}

}  // namespace

// QTest runs each private slot as a test of its own. Every slot builds its own edit, so no widget
// state carries over; the clipboard is shared by the whole process.
class NumberEditTest : public QObject {
    Q_OBJECT

  private slots:
    void defaultsAreRightAlignedAndAnyCharacter() {
        TNumberEdit edit;
        QCOMPARE(edit.GetAlignment(), TNumberEdit::etRightJustify);
        QCOMPARE(edit.alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QVERIFY(!edit.NumberOnly());
        // Properties are looked up by name at run time, so a misspelt or renamed one would still
        // compile.
        QCOMPARE(edit.property("Alignment").toInt(), int(TNumberEdit::etRightJustify));
        QCOMPARE(edit.property("NumberOnly").toBool(), false);

        QTest::keyClicks(&edit, QStringLiteral("1,2a b"));
        QCOMPARE(edit.text(), QStringLiteral("1,2a b"));
    }

    void alignmentChangesKeepTheText() {
        // Right alignment comes last because it is the default: by then the box is centred, so
        // each row makes a real change.
        const std::vector<std::pair<TNumberEdit::Alignment, Qt::Alignment>> rows{
            {TNumberEdit::etLeftJustify, Qt::AlignLeft | Qt::AlignVCenter},
            {TNumberEdit::etCenter, Qt::AlignHCenter | Qt::AlignVCenter},
            {TNumberEdit::etRightJustify, Qt::AlignRight | Qt::AlignVCenter},
        };
        TNumberEdit edit;
        edit.setText(QStringLiteral("1,234"));
        for (const auto& [alignment, expected] : rows) {
            edit.SetAlignment(alignment);
            QCOMPARE(edit.GetAlignment(), alignment);
            QCOMPARE(edit.alignment(), expected);
            QCOMPARE(edit.text(), QStringLiteral("1,234"));
        }
        // Through the property, as a form would set it.
        QVERIFY(edit.setProperty("Alignment", int(TNumberEdit::etCenter)));
        // The loop left the box right-aligned, so centring can only have come from the property
        // write.
        QCOMPARE(edit.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    }

    void numberOnlyFiltersTypedCharacters() {
        // The result is text, not a number: "0 9" loses its space but keeps the leading zero.
        const std::vector<std::pair<QString, QString>> rows{
            // typed, resulting text
            {"123", "123"}, {"12ab3", "123"},
            {"a-b.c", ""},  {"１２", "12"},  // full-width digits are the digits
            {"0 9", "09"},
        };
        for (const auto& [typed, expected] : rows) {
            // A fresh box per row, or the digits of earlier rows would pile up.
            TNumberEdit edit;
            edit.SetNumberOnly(true);
            Type(&edit, typed);
            QCOMPARE(edit.text(), expected);
        }
    }

    void switchingNumberOnlyKeepsTheText() {
        TNumberEdit edit;
        // The letter goes in while the filter is still off.
        edit.setText(QStringLiteral("x1"));
        edit.SetNumberOnly(true);
        QVERIFY(edit.NumberOnly());
        QCOMPARE(edit.text(), QStringLiteral("x1"));
        QCOMPARE(edit.GetAlignment(), TNumberEdit::etRightJustify);

        // Former bug: judging the whole text froze a box that already held a letter.
        edit.setCursorPosition(edit.text().size());
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QStringLiteral("x"));
        // Only incoming characters are judged: 5 is added to "x", y is dropped, and the old x
        // stays.
        QTest::keyClicks(&edit, QStringLiteral("5y"));
        QCOMPARE(edit.text(), QStringLiteral("x5"));

        edit.SetNumberOnly(false);
        QCOMPARE(edit.text(), QStringLiteral("x5"));
        QTest::keyClicks(&edit, QStringLiteral("z"));
        QCOMPARE(edit.text(), QStringLiteral("x5z"));
    }

    void numberOnlyFiltersPastedAndComposedText() {
        TNumberEdit edit;
        edit.SetNumberOnly(true);
        QClipboard* clipboard = QApplication::clipboard();

        clipboard->setText(QStringLiteral("12a"));
        // QSKIP leaves the whole function, so the input method checks below are skipped too.
        if (clipboard->text() != QStringLiteral("12a")) QSKIP("no clipboard on this platform");
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        // A paste holding any non-digit is refused whole, not cut down to "12".
        QCOMPARE(edit.text(), QString());
        clipboard->setText(QStringLiteral("77"));
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), QStringLiteral("77"));

        // An input method's commit keeps only its digits.
        QInputMethodEvent composed(QString(), {});
        // Unlike a paste, the commit is filtered by character: 4 and 5 follow "77", giving "7745".
        composed.setCommitString(QStringLiteral("4x5"));
        QApplication::sendEvent(&edit, &composed);
        QCOMPARE(edit.text(), QStringLiteral("7745"));
        // Full-width digits (an input method in Japanese mode) are those digits.
        QInputMethodEvent fullWidth(QString(), {});
        // The full-width 6 is stored as a plain 6, and the full-width x is dropped.
        fullWidth.setCommitString(QStringLiteral("６ｘ"));
        QApplication::sendEvent(&edit, &fullWidth);
        QCOMPARE(edit.text(), QStringLiteral("77456"));

        edit.SetNumberOnly(false);
        clipboard->setText(QStringLiteral("a"));
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), QStringLiteral("77456a"));
    }
};

QTEST_MAIN(NumberEditTest)
#include "number_edit_test.moc"
