/*
 * Builds the query row and the criteria panel, turns their state into a search and moves the
 * search's result into the window. Build must run before Wire, which connects the widgets to
 * handlers; searches meet in Edit1Change, which stops the running one, empties the list, settles
 * the mode and starts a new job. A job is current_ until it is stopped, then waits in stopped_ for
 * its thread to end, and searchGeneration_ tells its end whether to show the hits or drop them.
 * The maximum-hit field has its own path, where ParseMaxText chooses between text and stored
 * setting.
 */
#include "app/query_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "app/result_list.h"
#include "app/result_model.h"
#include "app/update_control.h"
#include "app/widget_kit.h"
#include "controls/my_list_view.h"
#include "controls/number_edit.h"
#include "controls/up_down.h"
#include "platform/codepage.h"
#include "search/search_run.h"
#include "search/size_format.h"

namespace kestrel {

namespace {

// Gives the number by which Edit1Change and N7Click tell their callers apart. No sender counts as
// the name search; an object without the property reads as 0.
int TagOf(QObject* object) {
    return object ? object->property("tag").toInt() : kTagNameSearch;
}

Day DayOf(const QDate& date) {
    return Day{date.year(), date.month(), date.day()};
}

}  // namespace

QueryPanel::QueryPanel(TOstraSearcher& form) : form_(form) {}

QueryPanel::~QueryPanel() {
    StopSearchThreadsForClose();  // the threads hold this unit as their host
}

// BuildQueryRow must come first: it makes Panel1, the parent of what the next two calls create,
// and returns the row they append to. Panel5 is a separate strip below it in the column.
void QueryPanel::Build(QWidget* parent, QVBoxLayout* column) {
    QHBoxLayout* row = BuildQueryRow(parent);
    BuildSearchTargets(row);
    BuildInfoColumn(row);
    column->addWidget(form_.Panel1);
    BuildCriteriaPanel(parent);
    column->addWidget(form_.Panel5);
}

// HitListSpBtn and SpeedButton1 are connected here but not created by this class, so the window
// must have made them before, besides calling Build.
void QueryPanel::Wire() {
    WireQueryAndSearch();
    WireCriteriaPanel();
}

// The hints made at run time and the criteria's values at start.
void QueryPanel::SetStartValues() {
    SetHint(form_.N7, QStringLiteral("指定の属性値に一致するファイルを検索する"));
    SetHint(form_.N13, QStringLiteral("指定の日付に一致するファイルを検索する"));
    SetHint(form_.N14, QStringLiteral("指定のサイズに一致するファイルを検索する"));
    SetHint(form_.SpeedButton7,
            QStringLiteral("インクリメンタル検索|一文字、入力する度に一致するテキストを検索する"));
    SetHint(form_.SpeedButton8, QStringLiteral("Skiff|開く"));
    SetHint(form_.SpeedButton9, QStringLiteral("Satchel|開く"));

    // Index 1 is the update date. The explicit call below sets the date column's caption even when
    // the signal is not connected yet; it goes through form_.list_, so the result list must exist
    // by now.
    form_.ComboBox1->setCurrentIndex(1);
    ComboBox1Change();
    form_.ComboBox2->setCurrentIndex(0);
    form_.ComboBox3->setCurrentIndex(0);
    form_.ComboBox4->setCurrentIndex(0);
    form_.DateTimePicker2->setDate(QDate::currentDate());
    form_.DateTimePicker1->setDate(QDate::currentDate().addDays(-1));
}

// Panel1's query, drive and maximum-hit columns; returns the row the other parts join.
QHBoxLayout* QueryPanel::BuildQueryRow(QWidget* parent) {
    // Panel1: the query row.
    form_.Panel1 = new QFrame(parent);
    form_.Panel1->setObjectName("Panel1");
    form_.Panel1->setFrameShape(QFrame::StyledPanel);
    form_.Panel1->setFixedHeight(51);
    auto* row = new QHBoxLayout(form_.Panel1);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);

    auto* queryColumn = new QVBoxLayout();
    queryColumn->setSpacing(1);
    form_.Label1 = new QLabel(QStringLiteral("検索ファイル名"), form_.Panel1);
    form_.Label1->setObjectName("Label1");
    auto* queryRow = new QHBoxLayout();
    queryRow->setSpacing(2);
    form_.Edit1 = new QLineEdit(form_.Panel1);
    form_.Edit1->setObjectName("Edit1");
    form_.Edit1->setProperty("tag", kTagNameSearch);
    form_.Edit1->setMinimumWidth(130);
    SetHint(form_.Edit1, QStringLiteral("複数は半角スラッシュ(/)で区切る"));
    form_.SpeedButton3 = MakeSpeedButton(form_.Panel1, "SpeedButton3");
    form_.SpeedButton3->setIcon(form_.ImageList1[kImageSearchAgain]);
    SetHint(form_.SpeedButton3, QStringLiteral("再検索"));
    form_.SpeedButton7 = MakeSpeedButton(form_.Panel1, "SpeedButton7", QStringLiteral("I"));
    form_.SpeedButton7->setCheckable(true);
    form_.SpeedButton7->setChecked(true);
    queryRow->addWidget(form_.Edit1, 1);
    queryRow->addWidget(form_.SpeedButton3);
    queryRow->addWidget(form_.SpeedButton7);
    queryColumn->addWidget(form_.Label1);
    queryColumn->addLayout(queryRow);
    row->addLayout(queryColumn, 3);

    auto* driveColumn = new QVBoxLayout();
    driveColumn->setSpacing(1);
    auto* driveLabel = new QLabel(QStringLiteral("ドライブ"), form_.Panel1);
    driveLabel->setObjectName("DriveLabel");
    form_.Edit3 = new QLineEdit(form_.Panel1);
    form_.Edit3->setObjectName("Edit3");
    form_.Edit3->setProperty("tag", kTagNameSearch);
    form_.Edit3->setFixedWidth(44);
    SetHint(form_.Edit3,
            QStringLiteral("検索するドライブの一文字を指定する（複数なら続けて入力、空なら全て）"));
    driveColumn->addWidget(driveLabel);
    driveColumn->addWidget(form_.Edit3);
    row->addLayout(driveColumn);

    auto* maxColumn = new QVBoxLayout();
    maxColumn->setSpacing(1);
    auto* maxLabel = new QLabel(QStringLiteral("最大数"), form_.Panel1);
    maxLabel->setObjectName("MaxLabel");
    auto* maxRow = new QHBoxLayout();
    maxRow->setSpacing(0);
    form_.NumberEdit1 = new TNumberEdit(form_.Panel1);
    form_.NumberEdit1->setObjectName("NumberEdit1");
    form_.NumberEdit1->setText(QStringLiteral("500"));
    form_.NumberEdit1->setFixedWidth(58);
    SetHint(form_.NumberEdit1, QStringLiteral("検索したファイルの最大列挙数"));
    form_.CSpinButton1 = new TSpinButton(form_.Panel1);
    form_.CSpinButton1->setObjectName("CSpinButton1");
    SetHint(form_.CSpinButton1, QStringLiteral("100～100,000"));
    maxRow->addWidget(form_.NumberEdit1);
    maxRow->addWidget(form_.CSpinButton1);
    maxColumn->addWidget(maxLabel);
    maxColumn->addLayout(maxRow);
    row->addLayout(maxColumn);
    return row;
}

// Panel2: what to search for (folders, files, attributes, AND, from the start).
void QueryPanel::BuildSearchTargets(QHBoxLayout* row) {
    form_.Panel2 = new QGroupBox(QStringLiteral(" 検索対象"), form_.Panel1);
    form_.Panel2->setObjectName("Panel2");
    auto* targets = new QHBoxLayout(form_.Panel2);
    targets->setContentsMargins(2, 0, 2, 0);
    targets->setSpacing(3);
    // Tighter boxes: the query row must fit the window's design width of 968.
    form_.Panel2->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    form_.CheckBox1 =
        MakeCheckBox(form_.Panel2, "CheckBox1", QStringLiteral("フォルダ"), kTagNameSearch);
    SetHint(form_.CheckBox1, QStringLiteral("フォルダを検索する"));
    form_.CheckBox2 =
        MakeCheckBox(form_.Panel2, "CheckBox2", QStringLiteral("ファイル"), kTagNameSearch);
    SetHint(form_.CheckBox2, QStringLiteral("ファイルを検索する"));
    // One of the two target boxes must be ticked from the beginning, since CheckBox1MouseUp keeps
    // that rule only on a click.
    form_.CheckBox2->setChecked(true);
    form_.CheckBox3 =
        MakeCheckBox(form_.Panel2, "CheckBox3", QStringLiteral("S"), kTagAttributesControl);
    SetHint(form_.CheckBox3, QStringLiteral("システム属性"));
    form_.CheckBox4 =
        MakeCheckBox(form_.Panel2, "CheckBox4", QStringLiteral("H"), kTagAttributesControl);
    SetHint(form_.CheckBox4, QStringLiteral("隠し属性"));
    // The combined box rules out the S, H and R boxes, and ticking one of those clears it;
    // CheckBox3MouseUp keeps the two sides apart. The start state, R alone, already obeys this.
    form_.CheckBox6 =
        MakeCheckBox(form_.Panel2, "CheckBox6", QStringLiteral("SH"), kTagAttributesControl);
    SetHint(form_.CheckBox6, QStringLiteral("システムと隠し属性"));
    form_.CheckBox8 =
        MakeCheckBox(form_.Panel2, "CheckBox8", QStringLiteral("R"), kTagAttributesControl);
    SetHint(form_.CheckBox8, QStringLiteral("読み出し専用"));
    form_.CheckBox8->setChecked(true);
    form_.CheckBox5 =
        MakeCheckBox(form_.Panel2, "CheckBox5", QStringLiteral("AND"), kTagNameSearch);
    SetHint(form_.CheckBox5, QStringLiteral("複数の文字を全て含むファイルを検索する"));
    form_.CheckBox7 =
        MakeCheckBox(form_.Panel2, "CheckBox7", QStringLiteral("先頭"), kTagNameSearch);
    SetHint(form_.CheckBox7, QStringLiteral("名前の先頭から一致するファイルを検索する"));
    for (QCheckBox* box : {form_.CheckBox1, form_.CheckBox2, form_.CheckBox3, form_.CheckBox4,
                           form_.CheckBox6, form_.CheckBox8, form_.CheckBox5, form_.CheckBox7})
        targets->addWidget(box);
    row->addWidget(form_.Panel2);
}

// The Option button, the list information field with the update's progress in its place, and
// the view buttons.
void QueryPanel::BuildInfoColumn(QHBoxLayout* row) {
    form_.SpeedButton2 = MakeSpeedButton(form_.Panel1, "SpeedButton2", QStringLiteral("Option"));
    form_.SpeedButton2->setCheckable(true);
    SetHint(form_.SpeedButton2, QStringLiteral("検索オプション"));
    row->addWidget(form_.SpeedButton2);

    auto* infoColumn = new QVBoxLayout();
    infoColumn->setSpacing(1);
    form_.StaticText1 = new QLabel(form_.Panel1);
    form_.StaticText1->setObjectName("StaticText1");
    form_.StaticText1->setFrameShape(QFrame::Panel);
    form_.StaticText1->setFrameShadow(QFrame::Sunken);
    // A fixed minimum and an ignored text width: a long count or progress text is cut and never
    // widens the window. 220 px hold the cancel button and "C: ドライブのリストを作成中 ∵ ", which
    // take the field's place during an update.
    form_.StaticText1->setMinimumWidth(220);
    form_.StaticText1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    form_.Panel3 = new QFrame(form_.Panel1);
    form_.Panel3->setObjectName("Panel3");
    form_.Panel3->setVisible(false);
    auto* progress = new QHBoxLayout(form_.Panel3);
    progress->setContentsMargins(0, 0, 0, 0);
    form_.CancelBtn = new QPushButton(QStringLiteral("中止"), form_.Panel3);
    form_.CancelBtn->setObjectName("CancelBtn");
    form_.CancelBtn->setFixedWidth(44);
    form_.Panel3->setMinimumWidth(220);  // it stands in for StaticText1, at the same width
    form_.ProgressLabel = new QLabel(form_.Panel3);
    form_.ProgressLabel->setObjectName("ProgressLabel");
    form_.ProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form_.ProgressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    progress->addWidget(form_.CancelBtn);
    progress->addWidget(form_.ProgressLabel, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(1);
    form_.SpeedButton5 = MakeSpeedButton(form_.Panel1, "SpeedButton5");
    form_.SpeedButton5->setCheckable(true);
    form_.SpeedButton5->setIcon(form_.style()->standardIcon(QStyle::SP_FileDialogListView));
    SetHint(form_.SpeedButton5, QStringLiteral("表示の切換"));
    form_.SpeedButton4 = MakeSpeedButton(form_.Panel1, "SpeedButton4");
    form_.SpeedButton4->setIcon(form_.style()->standardIcon(QStyle::SP_FileDialogToParent));
    SetHint(form_.SpeedButton4, QStringLiteral("一つ上のフォルダ"));
    form_.SpeedButton6 = MakeSpeedButton(form_.Panel1, "SpeedButton6");
    form_.SpeedButton6->setIcon(form_.style()->standardIcon(QStyle::SP_DesktopIcon));
    SetHint(form_.SpeedButton6, QStringLiteral("画像表示"));
    buttons->addWidget(form_.SpeedButton5);
    buttons->addWidget(form_.SpeedButton4);
    buttons->addWidget(form_.SpeedButton6);
    buttons->addStretch(1);
    infoColumn->addWidget(form_.StaticText1);
    infoColumn->addWidget(form_.Panel3);
    infoColumn->addLayout(buttons);
    row->addLayout(infoColumn, 2);
}

void QueryPanel::WireQueryAndSearch() {
    QObject::connect(form_.Edit1, &QLineEdit::textChanged, &form_,
                     [this] { Edit1Change(form_.Edit1); });
    QObject::connect(form_.Edit3, &QLineEdit::textChanged, &form_,
                     [this] { Edit1Change(form_.Edit3); });
    QObject::connect(form_.SpeedButton3, &QToolButton::clicked, &form_,
                     &TOstraSearcher::SpeedButton3Click);
    // "I" and the view switch are one group in which all may be up: pressing one releases
    // the other without running its handler.
    QObject::connect(form_.SpeedButton7, &QToolButton::toggled, &form_, [this](bool down) {
        // Releasing SpeedButton5 with its signals live would run SpeedButton5Click through the
        // toggled connection below and switch the view as a side effect.
        if (down && form_.SpeedButton5->isChecked()) {
            QSignalBlocker block(form_.SpeedButton5);
            form_.SpeedButton5->setChecked(false);
        }
    });
    QObject::connect(form_.SpeedButton5, &QToolButton::toggled, &form_, [this](bool down) {
        if (down && form_.SpeedButton7->isChecked()) {
            QSignalBlocker block(form_.SpeedButton7);
            form_.SpeedButton7->setChecked(false);
        }
        // Runs for going down and for coming up, after the other button has been released, so the
        // handler sees the pair in its final state.
        form_.SpeedButton5Click();
    });
    // These boxes use clicked, which setChecked does not raise, so the handlers can correct the
    // boxes without calling themselves again. The loop variable is captured by value, as box is
    // gone when the signal comes.
    for (QCheckBox* box : {form_.CheckBox1, form_.CheckBox2})
        QObject::connect(box, &QCheckBox::clicked, &form_, [this, box] { CheckBox1MouseUp(box); });
    for (QCheckBox* box : {form_.CheckBox3, form_.CheckBox4, form_.CheckBox6, form_.CheckBox8})
        QObject::connect(box, &QCheckBox::clicked, &form_, [this, box] { CheckBox3MouseUp(box); });
    // Kept in the settings file; the query is searched again the new way.
    QObject::connect(form_.PathSearchBox, &QCheckBox::clicked, &form_, [this](bool checked) {
        // The setting is stored before the search starts, because TakeInputs passes the settings
        // to ApplySearchSettings. The box carries the name-search tag, so a click also leaves an
        // attribute, date or size mode.
        form_.settings.PathSearch = checked;
        form_.SettingsChanged();
        Edit1Change(form_.PathSearchBox);
    });
    // "AND" and "先頭" exclude each other when set with the mouse.
    QObject::connect(form_.CheckBox5, &QCheckBox::clicked, &form_, [this] {
        if (form_.CheckBox5->isChecked()) form_.CheckBox7->setChecked(false);
    });
    QObject::connect(form_.CheckBox7, &QCheckBox::clicked, &form_, [this] {
        if (form_.CheckBox7->isChecked()) form_.CheckBox5->setChecked(false);
    });
    QObject::connect(form_.SpeedButton2, &QToolButton::clicked, &form_,
                     &TOstraSearcher::SpeedButton2Click);
    // Typed text is bounded and reformatted when the typing ends (Enter, leaving the field or a
    // pause): reformatting after every key turned "2500" into 100,000 on its way. Text set by the
    // program (the spin button, the settings) is taken at once.
    maxTypingTimer_ = new QTimer(&form_);
    maxTypingTimer_->setSingleShot(true);
    maxTypingTimer_->setInterval(1000);
    QObject::connect(maxTypingTimer_, &QTimer::timeout, &form_, [this] {
        // Text an input method is still composing is not in the box yet: wait for its commit.
        if (form_.NumberEdit1->Composing())
            maxTypingTimer_->start();
        else
            NumberEdit1Change();
    });
    // isModified is true after an edit by the user and false after setText, which is how typing is
    // told from a value set by the program. Typing 2, 5, 0, 0 without a pause starts the timer
    // four times and parses once, as 2500.
    QObject::connect(form_.NumberEdit1, &QLineEdit::textChanged, &form_, [this] {
        if (form_.NumberEdit1->isModified())
            maxTypingTimer_->start();
        else
            NumberEdit1Change();
    });
    QObject::connect(form_.NumberEdit1, &QLineEdit::editingFinished, &form_, [this] {
        if (maxTypingTimer_->isActive()) NumberEdit1Change();
    });
    QObject::connect(form_.CSpinButton1, &TSpinButton::UpClick, &form_,
                     &TOstraSearcher::CSpinButton1UpClick);
    QObject::connect(form_.CSpinButton1, &TSpinButton::DownClick, &form_,
                     &TOstraSearcher::CSpinButton1DownClick);
    QObject::connect(form_.CancelBtn, &QPushButton::clicked, &form_,
                     &TOstraSearcher::CancelBtnClick);
    QObject::connect(form_.HitListSpBtn, &QToolButton::clicked, &form_,
                     &TOstraSearcher::HitListSpBtnClick);
    QObject::connect(form_.SpeedButton1, &QToolButton::clicked, &form_,
                     [this] { form_.Explore1Click(form_.Explore1); });
    QObject::connect(form_.SpeedButton4, &QToolButton::clicked, &form_,
                     &TOstraSearcher::SpeedButton4Click);
    QObject::connect(form_.SpeedButton6, &QToolButton::clicked, &form_,
                     &TOstraSearcher::SpeedButton6Click);
}

void QueryPanel::BuildCriteriaPanel(QWidget* parent) {
    form_.Panel5 = new QFrame(parent);
    form_.Panel5->setObjectName("Panel5");
    form_.Panel5->setFrameShape(QFrame::StyledPanel);
    form_.Panel5->setVisible(false);
    // Two rows, so that the panel fits the window's design width: the criteria above, the
    // folding option below, the companion buttons beside both.
    auto* row = new QHBoxLayout(form_.Panel5);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(4);
    auto* rows = new QVBoxLayout();
    rows->setSpacing(2);
    auto* criteria = new QHBoxLayout();
    criteria->setSpacing(4);
    auto* options = new QHBoxLayout();
    rows->addLayout(criteria);
    rows->addLayout(options);
    row->addLayout(rows);

    BuildDateCriteria(criteria);
    BuildSizeCriteria(criteria);
    form_.CheckBox11 =
        MakeCheckBox(form_.Panel5, "CheckBox11",
                     QStringLiteral("全角と半角、ひらがなとカタカナを区別しない"), kTagNameSearch);
    form_.SpeedButton8 = MakeSpeedButton(form_.Panel5, "SpeedButton8");
    form_.SpeedButton9 = MakeSpeedButton(form_.Panel5, "SpeedButton9");
    form_.SpeedButton8->setIconSize(QSize(32, 32));
    form_.SpeedButton9->setIconSize(QSize(32, 32));
    form_.SpeedButton8->setIcon(form_.ImageList1[kImageSkiff]);
    form_.SpeedButton9->setIcon(form_.ImageList1[kImageSatchel]);

    // Beside the folding option, which also changes how the query is compared: "/" cuts terms,
    // so no syntax of the query could ask for whole paths, and the targets' row is full.
    form_.PathSearchBox =
        MakeCheckBox(form_.Panel5, "PathSearchBox", QStringLiteral("パス全体"), kTagNameSearch);
    SetHint(form_.PathSearchBox, QStringLiteral("名前ではなくパス全体と比べる"));

    options->addWidget(form_.CheckBox11);
    options->addWidget(form_.PathSearchBox);
    options->addStretch(1);
    row->addStretch(1);
    row->addWidget(form_.SpeedButton8);
    row->addWidget(form_.SpeedButton9);

    // Every combo box and picker starts disabled.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             form_.ComboBox1, form_.DateTimePicker1, form_.DateTimePicker2, form_.ComboBox2,
             form_.NumberEdit2, form_.UpDown2, form_.ComboBox3, form_.NumberEdit3, form_.UpDown3,
             form_.ComboBox4})
        widget->setEnabled(false);
}

// Only builds; the controls come to life in CheckBox9Click. The order of the items in ComboBox1 is
// part of the logic, because TakeInputs reads index 0 as the creation date and anything else as
// the update date.
void QueryPanel::BuildDateCriteria(QHBoxLayout* criteria) {
    form_.CheckBox9 =
        MakeCheckBox(form_.Panel5, "CheckBox9", QStringLiteral("日付"), kTagNameSearch);
    form_.ComboBox1 = new QComboBox(form_.Panel5);
    form_.ComboBox1->setObjectName("ComboBox1");
    form_.ComboBox1->setProperty("tag", kTagDateControl);
    form_.ComboBox1->addItems({QStringLiteral("作成日"), QStringLiteral("更新日")});
    auto makeDate = [this](const char* name) {
        auto* picker = new QDateEdit(form_.Panel5);
        picker->setObjectName(name);
        picker->setProperty("tag", kTagDateControl);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
        picker->setReadOnly(false);
        picker->setFixedWidth(100);
        return picker;
    };
    form_.DateTimePicker1 = makeDate("DateTimePicker1");
    form_.Label5 = new QLabel(QStringLiteral("～"), form_.Panel5);
    form_.Label5->setObjectName("Label5");
    form_.DateTimePicker2 = makeDate("DateTimePicker2");
    for (QWidget* widget :
         std::initializer_list<QWidget*>{form_.CheckBox9, form_.ComboBox1, form_.DateTimePicker1,
                                         form_.Label5, form_.DateTimePicker2})
        criteria->addWidget(widget);
}

// The items of ComboBox2 must keep the order of SizeRule, since TakeInputs casts the index to it;
// index 2, the range, is also tested by number in CheckBox10Click, ComboBox2Change and
// ComboBox3Change.
void QueryPanel::BuildSizeCriteria(QHBoxLayout* criteria) {
    form_.CheckBox10 =
        MakeCheckBox(form_.Panel5, "CheckBox10", QStringLiteral("サイズ"), kTagNameSearch);
    form_.ComboBox2 = new QComboBox(form_.Panel5);
    form_.ComboBox2->setObjectName("ComboBox2");
    form_.ComboBox2->setProperty("tag", kTagSizeControl);
    form_.ComboBox2->addItems(
        {QStringLiteral("小さい"), QStringLiteral("大きい"), QStringLiteral("範囲")});
    // The last three parameters are references to the form's pointers, so one lambda can fill both
    // sets of members. The inner lambdas copy the pointer itself and do not depend on these
    // references after the call.
    auto makeSize = [this](const char* editName, const char* upDownName, const char* unitName,
                           TNumberEdit*& edit, TUpDown*& upDown, QComboBox*& unit) {
        edit = new TNumberEdit(form_.Panel5);
        edit->setObjectName(editName);
        edit->setText(QStringLiteral("1"));
        edit->SetNumberOnly(true);  // a size is a count of KB or MB, nothing else
        edit->setFixedWidth(48);
        upDown = new TUpDown(form_.Panel5);
        upDown->setObjectName(upDownName);
        upDown->SetRange(1, 1024);
        upDown->SetPosition(1);
        upDown->SetBuddy(edit);
        unit = new QComboBox(form_.Panel5);
        unit->setObjectName(unitName);
        unit->setProperty("tag", kTagSizeControl);
        unit->addItems({QStringLiteral("KB"), QStringLiteral("MB")});
        // The step is 16 from the press of an arrow until its release, which puts it back to 1.
        // Steps of 16 cross the range from 1 to 1024 in 64 instead of 1023.
        QObject::connect(upDown, &TSpinButton::MouseDown, &form_,
                         [upDown] { upDown->SetIncrement(16); });
        QObject::connect(upDown, &TSpinButton::MouseUp, &form_,
                         [upDown] { upDown->SetIncrement(1); });
    };
    makeSize("NumberEdit2", "UpDown2", "ComboBox3", form_.NumberEdit2, form_.UpDown2,
             form_.ComboBox3);
    form_.Label7 = new QLabel(QStringLiteral("～"), form_.Panel5);
    form_.Label7->setObjectName("Label7");
    makeSize("NumberEdit3", "UpDown3", "ComboBox4", form_.NumberEdit3, form_.UpDown3,
             form_.ComboBox4);
    form_.StaticText2 = new QLabel(form_.Panel5);
    form_.StaticText2->setObjectName("StaticText2");
    form_.StaticText2->setAlignment(Qt::AlignCenter);
    form_.StaticText2->setFrameShape(QFrame::Box);
    form_.StaticText2->setAutoFillBackground(true);
    QPalette white = form_.StaticText2->palette();
    white.setColor(QPalette::Window, Qt::white);
    form_.StaticText2->setPalette(white);
    form_.StaticText2->setMinimumWidth(90);
    for (QWidget* widget : std::initializer_list<QWidget*>{
             form_.CheckBox10, form_.ComboBox2, form_.NumberEdit2, form_.UpDown2, form_.ComboBox3,
             form_.Label7, form_.NumberEdit3, form_.UpDown3, form_.ComboBox4, form_.StaticText2})
        criteria->addWidget(widget);
}

void QueryPanel::WireCriteriaPanel() {
    QObject::connect(form_.CheckBox9, &QCheckBox::clicked, &form_, &TOstraSearcher::CheckBox9Click);
    QObject::connect(form_.ComboBox1, &QComboBox::currentIndexChanged, &form_,
                     &TOstraSearcher::ComboBox1Change);
    QObject::connect(form_.CheckBox10, &QCheckBox::clicked, &form_,
                     &TOstraSearcher::CheckBox10Click);
    QObject::connect(form_.ComboBox2, &QComboBox::currentIndexChanged, &form_,
                     &TOstraSearcher::ComboBox2Change);
    // Only a change by the user searches: activated, not currentIndexChanged.
    QObject::connect(form_.ComboBox3, &QComboBox::activated, &form_,
                     [this] { ComboBox3Change(form_.ComboBox3); });
    QObject::connect(form_.ComboBox4, &QComboBox::activated, &form_,
                     [this] { ComboBox3Change(form_.ComboBox4); });
}

// Takes a snapshot of the widgets in one go, so that the thread works on plain values and the user
// can go on changing the controls. Values of disabled controls are copied too, next to the
// dateFilter and sizeFilter flags.
SearchInputs QueryPanel::TakeInputs() const {
    SearchInputs in;
    in.mode = searchMode;
    in.queryText = FromQString(form_.Edit1->text());
    in.driveText = FromQString(form_.Edit3->text());
    in.allTerms = form_.CheckBox5->isChecked();
    in.prefix = form_.CheckBox7->isChecked();
    in.fold = form_.CheckBox11->isChecked();
    in.folders = form_.CheckBox1->isChecked();
    in.files = form_.CheckBox2->isChecked();
    in.pathSearch = form_.PathSearchBox->isChecked();
    in.system = form_.CheckBox3->isChecked();
    in.hidden = form_.CheckBox4->isChecked();
    in.systemHidden = form_.CheckBox6->isChecked();
    in.readOnly = form_.CheckBox8->isChecked();
    in.dateFilter = form_.CheckBox9->isChecked();
    in.dateField = form_.ComboBox1->currentIndex() == 0 ? DateField::Created : DateField::Updated;
    in.dateFrom = DayOf(form_.DateTimePicker1->date());
    in.dateTo = DayOf(form_.DateTimePicker2->date());
    in.sizeFilter = form_.CheckBox10->isChecked();
    in.sizeRule = static_cast<SizeRule>(form_.ComboBox2->currentIndex());
    // The position of the arrows is read, not the text of the field. The cast comes before the
    // multiplication, so the product is formed in 64 bits: 3 in the second unit gives 3 times
    // SizeUnitFactor(1), counted in KB.
    in.sizeLimitKB = static_cast<uint64_t>(form_.UpDown2->Position()) *
                     SizeUnitFactor(form_.ComboBox3->currentIndex());
    in.sizeRangeEndKB = static_cast<uint64_t>(form_.UpDown3->Position()) *
                        SizeUnitFactor(form_.ComboBox4->currentIndex());
    // The settings' part as kestrel-find takes it; MaxHits is bounded already.
    ApplySearchSettings(form_.settings, in);
    return in;
}

// The common entry for starting a search; the sender's tag decides whether the present mode is
// kept. The first two early returns leave the old rows in place, while an empty query returns only
// after the list has been cleared.
void QueryPanel::Edit1Change(QObject* sender) {
    if (sender == form_.Edit1 && !form_.SpeedButton7->isChecked()) return;
    // Every way of searching comes through here; the end of the update searches again.
    if (form_.update_->FillingLiveList()) return;
    // Must come before the cursor and SearchIdle are set: stopping an unfinished search turns the
    // wait cursor off and marks the search as idle, which would undo the lines below.
    StopSearchThreads();
    form_.SetWaitCursor(true);

    // The model is emptied first, so the view has no row left that refers to a record about to be
    // released.
    form_.list_->Model()->SetItemCount(0);
    ReleaseRecords(form_.ResultRecords);
    form_.flags.SearchIdle = false;

    // A control of another mode (or of the name search) brings the name search back.
    const int tag = TagOf(sender);
    // Controls keep a mode only while it is their own. A date control used in the date mode
    // searches by date again; the same control in the size mode ends that mode and searches by
    // name.
    if (tag < kTagAttributesCommand ||
        (tag == kTagAttributesControl && searchMode != SearchMode::ByAttributes) ||
        (tag == kTagDateControl && searchMode != SearchMode::ByDate) ||
        (tag == kTagSizeControl && searchMode != SearchMode::BySize)) {
        searchMode = SearchMode::ByName;
        form_.list_->SetListBackground(QColor(255, 255, 255));
    } else {
        // Indexed by the value of searchMode, so the table needs one colour for each enumerator,
        // in their order; a new mode without a colour would read past its end.
        static const QColor kModeColours[] = {QColor(255, 255, 255), QColor(255, 230, 255),
                                              QColor(230, 242, 255), QColor(233, 244, 232)};
        form_.list_->SetListBackground(kModeColours[static_cast<int>(searchMode)]);
    }
    form_.N20->setVisible(searchMode != SearchMode::ByName);

    // An empty name field ends here in the other modes too. What was set for the search, the wait
    // cursor and SearchIdle, has to be taken back, since no thread will do it.
    if (form_.Edit1->text().isEmpty()) {
        form_.SetWaitCursor(false);
        form_.list_->Model()->SetColumnCaption(kColumnName, QStringLiteral("名前"));
        form_.StatusPanel0->setText(QString());
        form_.flags.SearchIdle = true;
        return;
    }

    // Start steps.
    form_.list_->Model()->SetColumnCaption(kColumnName, QStringLiteral("名前"));
    form_.StatusPanel0->setText(QString());
    HitCount = 0;
    form_.SpeedButton4->setEnabled(false);
    form_.CheckBox6->setEnabled(true);
    // setChecked raises no clicked signal, so the pickup list's handler does not run. A large
    // pickup list that is still loading sees the released button, or ShowingSearchResults below,
    // in ShowLoaded and leaves the rows alone.
    form_.HitListSpBtn->setChecked(false);
    form_.BrowsedFolder.clear();
    form_.ShowingSearchResults = true;
    BelowMaxHits = true;
    form_.SpeedButton3->setEnabled(false);

    StartSearchThread();
}

void QueryPanel::StartSearchThread() {
    SearchQuery query = PrepareQuery(TakeInputs());
    // An invalid pattern lists nothing; the status bar says what is wrong with it.
    if (!query.patternError.empty())
        form_.StatusPanel1->setText(QString::fromStdString(query.patternError));
    auto job = std::make_shared<SearchJob>();
    job->thread = std::make_unique<TSearchThread>(
        static_cast<SearchThreadHost&>(*this), form_.List(), std::move(query), form_.drives,
        form_.flags, form_.icons, job->records, job->outcome);
    TSearchThread& thread = *job->thread;
    // The thread is asked to sort its hits and make the caption itself, and to stop by a flag of
    // its own, so that an old search can be stopped while a new one already runs.
    thread.FinishOnThread = true;
    thread.OwnStopFlag = true;
    // The new thread is given the token of the scan before it, and its own token is kept for the
    // next one, so the searches form a chain in the order they were started.
    thread.After = lastScanDone_;
    lastScanDone_ = thread.ScanDoneToken();
    // The number is captured by value: if a later stop or start has raised the counter by the time
    // this thread ends, the comparison fails and the hits are dropped. With 7 captured and 8
    // current, DropStoppedSearch runs.
    const uint64_t generation = ++searchGeneration_;
    // The job is held weakly: the hand-off runs before the thread's end, while current_ or
    // stopped_ still holds it.
    thread.OnTerminate = [this, generation, weakJob = std::weak_ptr<SearchJob>(job)] {
        std::shared_ptr<SearchJob> ended = weakJob.lock();
        if (!ended) return;
        if (generation == searchGeneration_)
            SearchFinished();
        else
            DropStoppedSearch(*ended);
    };
    // Stored before the thread starts, because the thread's end looks the job up through a weak
    // pointer and needs an owner to be there. The reference to the thread stays valid, as moving
    // the pointer leaves the job where it is.
    current_ = std::move(job);
    thread.Start();
}

// Stops without waiting, so typing is not held up by an old scan. The job moves from current_ to
// stopped_, where it is kept alive until its thread has ended and a later call reaps it.
void QueryPanel::StopSearchThreads() {
    ReapStoppedSearches();
    if (current_) {
        std::shared_ptr<SearchJob> job = std::move(current_);
        // What the stopped scan finds is dropped at its end instead of sorted and shown.
        ++searchGeneration_;
        // A terminated thread has already handed over its result; the clean-up is only for a
        // search that will no longer show anything.
        if (!job->thread->Terminated()) {
            // Not completed: the window shows what it showed before the search began (nothing),
            // and no longer waits for it.
            job->thread->Retire();
            form_.SetWaitCursor(false);
            ScanEnded();
            form_.flags.SearchIdle = true;
        }
        stopped_.push_back(std::move(job));
    }
    form_.StopIconThread();
}

void QueryPanel::StopSearchThreadsAndWait() {
    StopSearchThreadsForClose();
    // The rows of a search read their texts from the list until now: whoever waits here is about
    // to change it.
    MakeRecordTexts(form_.ResultRecords);
}

void QueryPanel::StopSearchThreadsForClose() {
    // The waits serve the threads' hand-offs and the other workers': the list builder's end may
    // search again inside one and start a new search, so the loop goes on until none is left.
    for (;;) {
        StopSearchThreads();
        if (indexThread_) {
            // A search answered inside the wait may start another one: the loop sees it.
            std::unique_ptr<TIndexThread> thread = std::move(indexThread_);
            // The thread was moved out of the member before this wait, so that StartIndexThread,
            // called from a search answered meanwhile, finds an empty slot and not a thread being
            // joined.
            thread->Stop();
            thread->WaitFor();
            continue;
        }
        if (stopped_.empty()) break;
        // A copy of the pointer keeps the job alive through the wait. It is erased by value and
        // not by position, because the vector may have changed in the meantime; a job already
        // reaped is simply not found.
        std::shared_ptr<SearchJob> job = stopped_.front();
        job->thread->WaitFor();
        std::erase(stopped_, job);
    }
}

// Unlike StopSearchThreads it leaves the job current and the generation unchanged, so the thread's
// end still goes to SearchFinished and the hits found so far are shown.
void QueryPanel::CancelRunningSearch() {
    form_.flags.SearchIdle = true;
    if (current_) current_->thread->Stop();
}

void QueryPanel::ReapStoppedSearches() {
    // A thread whose OnTerminate has run is only ending: its join takes no time and serves no
    // hand-offs. The jobs still leave stopped_ before they go, so that nothing their destruction
    // reaches finds the vector half erased.
    std::vector<std::shared_ptr<SearchJob>> ended;
    // The predicate copies the pointer into ended before the vector lets go of it, so no job is
    // destroyed while erase_if is still moving elements.
    std::erase_if(stopped_, [&ended](const std::shared_ptr<SearchJob>& job) {
        if (!job->thread->Terminated()) return false;
        ended.push_back(job);
        return true;
    });
    ended.clear();
}

void QueryPanel::ScanEnded() {
    // The update unit goes before this one when the window is destroyed.
    form_.SpeedButton3->setEnabled(!form_.update_ || !form_.update_->FillingLiveList());
}

void QueryPanel::RestoreCursor() {
    form_.SetWaitCursor(false);
}

// Takes over the result of the current search on the window's side. It works from current_ and
// leaves the job there; a later StopSearchThreads moves it out.
void QueryPanel::SearchFinished() {
    if (!current_) return;  // nothing searched, or stopped meanwhile
    SearchJob& job = *current_;
    form_.SetWaitCursor(false);
    HitCount = job.outcome.HitCount;
    BelowMaxHits = job.outcome.BelowMaxHits;
    // The search thread has sorted the hits already, unless it was asked to stop.
    const std::string caption = job.thread->FinishedOnThread()
                                    ? job.thread->Caption()
                                    : FinishSearch(job.records, job.outcome);
    // The list shows nothing while a search runs; whatever it held went at the search's start.
    ReleaseRecords(form_.ResultRecords);
    // The swap takes the shown rows out of the job, so its later destruction does not touch them.
    // The count is set afterwards, since the model must not announce rows that are not there yet.
    form_.ResultRecords.swap(job.records);
    form_.list_->Model()->SetItemCount(static_cast<int>(form_.ResultRecords.size()));
    form_.list_->Model()->SetColumnCaption(kColumnName, QString::fromUtf8(caption));
    form_.StatusPanel0->setText(QString::number(form_.ResultRecords.size()));
    ShowListMissing(form_.List().FolderCount() == 0 && form_.List().FileCount() == 0);
    form_.SpeedButton4->setEnabled(form_.ResultRecords.empty());
    form_.flags.SearchIdle = true;
    form_.list_->ShowNameSort();
    ReapStoppedSearches();
    form_.imageCheck_->SearchAnswered();
    // Started last, when the hits are already on show, so that building the index does not delay
    // the answer.
    StartIndexThread();
}

// Runs at most one index thread at a time, and only when the list asks for pairs, holds files and
// is not being filled by the update. A terminated thread may be replaced, as its work is over.
void QueryPanel::StartIndexThread() {
    if (indexThread_ && !indexThread_->Terminated()) return;
    const SearchList& list = form_.List();
    if (!list.FilePairsWanted() || list.FileCount() == 0) return;
    if (form_.update_ && form_.update_->FillingLiveList()) return;
    indexThread_ = std::make_unique<TIndexThread>(list);
    indexThread_->Start();
}

void QueryPanel::ShowListMissing(bool missing) {
    // An empty result over no list at all would look like a search that found nothing.
    static const QString kNoList = QStringLiteral(
        "検索リストがありません。「ファイル」メニューの「検索リストの更新」で作成して下さい。");
    // The comparison with kNoList limits the clearing to this notice, so a pattern error put there
    // by StartSearchThread stays readable when a list exists.
    if (missing)
        form_.StatusPanel1->setText(kNoList);
    else if (form_.StatusPanel1->text() == kNoList)
        form_.StatusPanel1->clear();
}

void QueryPanel::DropStoppedSearch(SearchJob& job) {
    // The window moved on when the search was stopped; only its records are left to go.
    ReleaseRecords(job.records);
}

void QueryPanel::ShowHitCount() {
    form_.list_->Model()->SetColumnCaption(
        kColumnName,
        QString::fromUtf8(HitCountCaption(form_.ResultRecords.size(), HitCount, BelowMaxHits)));
    form_.StatusPanel0->setText(QString::number(form_.ResultRecords.size()));
}

// The caller must have taken the records out of ResultRecords before, because ShowHitCount prints
// their number. With a maximum of 500 and 500 hits, removing 3 leaves 497, and BelowMaxHits
// becomes true because 497 is less than 500.
void QueryPanel::LowerHitCount(int64_t removed) {
    HitCount -= removed;
    BelowMaxHits = HitCount < static_cast<int64_t>(form_.MaxHits());
    ShowHitCount();
}

// Finds a control whose tag belongs to the present mode, so that Edit1Change, given it as sender,
// repeats the search without falling back to the name search. In the name mode the caller's own
// sender is returned, which may be null.
QObject* QueryPanel::ModeSender(QObject* nameSender) const {
    switch (searchMode) {
        case SearchMode::ByAttributes:
            return form_.CheckBox3;
        case SearchMode::ByDate:
            return form_.ComboBox1;
        case SearchMode::BySize:
            return form_.ComboBox2;
        case SearchMode::ByName:
            break;
    }
    return nameSender;
}

void QueryPanel::SpeedButton3Click() {
    // A null sender reads as the name search in TagOf and is not Edit1, so the search runs even
    // when the incremental button is up.
    Edit1Change(ModeSender(nullptr));
}

// The clicked signal arrives after the box has changed. If only the file box is ticked and the
// user unticks it, both are off and that same box is ticked again.
void QueryPanel::CheckBox1MouseUp(QCheckBox* clicked) {
    // At least one of "フォルダ" and "ファイル" stays checked.
    if (!form_.CheckBox1->isChecked() && !form_.CheckBox2->isChecked()) clicked->setChecked(true);
}

// Ticking SH clears S, H and R; ticking one of those clears SH; unticking clears nothing. The
// browser is told last, when the boxes are consistent.
void QueryPanel::CheckBox3MouseUp(QCheckBox* clicked) {
    if (clicked == form_.CheckBox6 && form_.CheckBox6->isChecked()) {
        form_.CheckBox3->setChecked(false);
        form_.CheckBox4->setChecked(false);
        form_.CheckBox8->setChecked(false);
    } else if (clicked != form_.CheckBox6 && clicked->isChecked()) {
        form_.CheckBox6->setChecked(false);
    }
    form_.browser_->AttrBoxChanged();
}

void QueryPanel::SpeedButton2Click() {
    form_.Panel5->setVisible(form_.SpeedButton2->isChecked());
}

void QueryPanel::CheckBox9Click() {
    const bool on = form_.CheckBox9->isChecked();
    form_.ComboBox1->setEnabled(on);
    form_.DateTimePicker1->setEnabled(on);
    form_.DateTimePicker2->setEnabled(on);
}

void QueryPanel::ComboBox1Change() {
    form_.list_->Model()->SetColumnCaption(kColumnDate, form_.ComboBox1->currentIndex() == 0
                                                            ? QStringLiteral("作成日")
                                                            : QStringLiteral("更新日"));
}

// The first set of controls follows the box; the second, the upper end, also needs the range rule.
// Ticking the box with rule 0 enables ComboBox2, UpDown2, NumberEdit2 and ComboBox3 and leaves the
// other three disabled.
void QueryPanel::CheckBox10Click() {
    const bool on = form_.CheckBox10->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{form_.ComboBox2, form_.UpDown2,
                                                           form_.NumberEdit2, form_.ComboBox3})
        widget->setEnabled(on);
    const bool range = on && form_.ComboBox2->currentIndex() == 2;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{form_.UpDown3, form_.NumberEdit3, form_.ComboBox4})
        widget->setEnabled(range);
}

void QueryPanel::ComboBox2Change() {
    const bool range = form_.CheckBox10->isChecked() && form_.ComboBox2->currentIndex() == 2;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{form_.NumberEdit3, form_.UpDown3, form_.ComboBox4})
        widget->setEnabled(range);
    // A null sender refreshes the text without searching. While the form is not visible the text
    // is left alone.
    if (form_.isVisible()) ComboBox3Change(nullptr);
}

void QueryPanel::ComboBox3Change(QObject* sender) {
    std::string text = FormatSizeLimit(form_.ComboBox3->currentIndex(), form_.UpDown2->Position());
    if (form_.ComboBox2->currentIndex() == 2)
        text +=
            " ～ " + FormatSizeLimit(form_.ComboBox4->currentIndex(), form_.UpDown3->Position());
    form_.StaticText2->setText(QString::fromUtf8(text));
    if (sender) Edit1Change(sender);
}

// The mode is set before the search, since Edit1Change keeps the present mode for a command tag
// and would otherwise repeat the old one. An item with another tag does nothing.
void QueryPanel::N7Click(QAction* item) {
    switch (TagOf(item)) {
        case kTagAttributesCommand:
            searchMode = SearchMode::ByAttributes;
            break;
        case kTagDateCommand:
            searchMode = SearchMode::ByDate;
            break;
        case kTagSizeCommand:
            searchMode = SearchMode::BySize;
            break;
        default:
            return;
    }
    Edit1Change(item);
}

// Turns the text or the stored number into a bounded setting and shows the result in the field's
// own format. The stored value is the fallback: when ParseMaxHitsText rejects the text, the old
// number is kept and shown again.
void QueryPanel::NumberEdit1Change() {
    maxTypingTimer_->stop();
    int64_t value = form_.settings.MaxHits;
    // False for one pass after the program has set settings.MaxHits itself; the text is then a
    // copy of that number and is not parsed back.
    if (ParseMaxText) {
        int64_t parsed = 0;
        // Full-width digits pasted or dropped are digits too.
        const QString text = TNumberEdit::HalfWidthNumber(form_.NumberEdit1->text());
        if (ParseMaxHitsText(text.toStdString(), parsed)) value = parsed;
    }
    form_.settings.MaxHits = BoundMaxHits(value);
    const QString text =
        QString::fromUtf8(FormatMaxHits(static_cast<int32_t>(form_.settings.MaxHits)));
    // Setting the same text again raises no change.
    if (form_.NumberEdit1->text() != text) {
        // The text is replaced with signals blocked, or textChanged would enter this method again.
        // The cursor keeps its index, cut to the new length because the bounded text can be
        // shorter.
        const int cursor = form_.NumberEdit1->cursorPosition();
        QSignalBlocker block(form_.NumberEdit1);
        form_.NumberEdit1->setText(text);
        form_.NumberEdit1->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
    }
    form_.NumberEdit1->setModified(false);
    ParseMaxText = true;
    form_.SettingsChanged();
}

// Takes typed text that is still waiting for the timer, so that a caller who needs the maximum
// does not use the old one.
void QueryPanel::ApplyPendingTyping() {
    if (maxTypingTimer_->isActive()) NumberEdit1Change();
}

void QueryPanel::ShowStoredMaxHits() {
    // The stored maximum goes through the field's own bounding and formatting.
    ParseMaxText = false;
    // If the text changes, the handler has already run once through textChanged and set
    // ParseMaxText back, and the call below goes over the formatted text; if not, that call is the
    // only pass.
    form_.NumberEdit1->setText(QString::number(form_.settings.MaxHits));
    NumberEdit1Change();
    // setChecked raises no clicked signal, so showing the stored choice neither saves the settings
    // nor searches.
    form_.PathSearchBox->setChecked(form_.settings.PathSearch);
}

// The number is stored first and the text follows. setText clears the modified flag, so a changed
// text runs NumberEdit1Change at once, which bounds the number and sets ParseMaxText to true; that
// flag therefore tells whether the handler ran.
void QueryPanel::CSpinButton1UpClick() {
    form_.settings.MaxHits = form_.MaxHits() + 1;
    ParseMaxText = false;
    form_.NumberEdit1->setText(QString::number(form_.settings.MaxHits));
    if (!ParseMaxText) NumberEdit1Change();  // the text did not change (already shown)
}

// The same sequence, one lower; the lower limit is left to BoundMaxHits in NumberEdit1Change, so
// no test is made here.
void QueryPanel::CSpinButton1DownClick() {
    form_.settings.MaxHits = form_.MaxHits() - 1;
    ParseMaxText = false;
    form_.NumberEdit1->setText(QString::number(form_.settings.MaxHits));
    if (!ParseMaxText) NumberEdit1Change();
}

}  // namespace kestrel
