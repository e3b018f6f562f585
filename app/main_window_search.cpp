// TOstraSearcher: the search trigger, the run and its completion, the criteria panel and the
// maximum hit count.

#include <QApplication>
#include <QListView>
#include <QTableView>

#include "app/main_window.h"
#include "app/result_model.h"
#include "controls/my_list_view.h"
#include "controls/number_edit.h"
#include "controls/up_down.h"
#include "platform/codepage.h"
#include "search/search_run.h"
#include "search/size_format.h"
#include "view/sorting.h"

namespace kestrel {

namespace {

// A null sender counts as the name search. SpeedButton3Click relies on this: in that mode
// ModeSender(nullptr) hands null on to Edit1Change.
int TagOf(QObject* object) {
    return object ? object->property("tag").toInt() : kTagNameSearch;
}

Day DayOf(const QDate& date) {
    return Day{date.year(), date.month(), date.day()};
}

}  // namespace

QColor TOstraSearcher::ListBackground() const {
    return listBackground_;
}

// Both views take the colour, so switching between report and icon view keeps the colour of the
// current mode.
void TOstraSearcher::SetListBackground(const QColor& color) {
    listBackground_ = color;
    QAbstractItemView* views[] = {ListView1->ReportView(), ListView1->IconView()};
    for (QAbstractItemView* view : views) {
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, color);
        view->setPalette(palette);
    }
}

QString TOstraSearcher::Caption0() const {
    return model_->ColumnCaption(kColumnName);
}

// Copies the controls into a plain value on the calling thread. Edit1Change does this before the
// search thread starts, so later edits in the panel do not reach a running search.
SearchInputs TOstraSearcher::TakeInputs() const {
    SearchInputs in;
    in.mode = searchMode;
    in.queryText = FromQString(Edit1->text());
    in.driveText = FromQString(Edit3->text());
    in.allTerms = CheckBox5->isChecked();
    in.prefix = CheckBox7->isChecked();
    in.fold = CheckBox11->isChecked();
    in.folders = CheckBox1->isChecked();
    in.files = CheckBox2->isChecked();
    in.system = CheckBox3->isChecked();
    in.hidden = CheckBox4->isChecked();
    in.systemHidden = CheckBox6->isChecked();
    in.readOnly = CheckBox8->isChecked();
    in.dateFilter = CheckBox9->isChecked();
    // Index 0 is the creation date and any other index the update date; ComboBox1Change captions
    // the column by the same test.
    in.dateField = ComboBox1->currentIndex() == 0 ? DateField::Created : DateField::Updated;
    in.dateFrom = DayOf(DateTimePicker1->date());
    in.dateTo = DayOf(DateTimePicker2->date());
    in.sizeFilter = CheckBox10->isChecked();
    // The index is cast straight to the enum, so the entries of ComboBox2 must stand in the order
    // of SizeRule.
    in.sizeRule = static_cast<SizeRule>(ComboBox2->currentIndex());
    // The position is widened before the multiplication, so a large number in a large unit is not
    // cut to 32 bits.
    in.sizeLimitKB =
        static_cast<uint64_t>(UpDown2->Position()) * SizeUnitFactor(ComboBox3->currentIndex());
    in.sizeRangeEndKB =
        static_cast<uint64_t>(UpDown3->Position()) * SizeUnitFactor(ComboBox4->currentIndex());
    // The settings' part as kestrel-find takes it; MaxHits is bounded already.
    ApplySearchSettings(settings, in);
    return in;
}

// Stops the running search, empties the list, settles the mode from the sender's tag and starts a
// new thread. With an empty search text it ends after the emptying.
void TOstraSearcher::Edit1Change(QObject* sender) {
    // Typing searches by itself just while SpeedButton7 is down. Other senders, null included,
    // pass this test.
    if (sender == Edit1 && !SpeedButton7->isChecked()) return;
    // Every way of searching comes through here; the end of the update searches again.
    if (update_->FillingLiveList()) return;
    // Must come before the records are cleared: the old thread works on the same ResultRecords.
    StopSearchThreads();
    SetWaitCursor(true);

    // The count drops to 0 first, so that the view asks for no row whose record is about to go.
    model_->SetItemCount(0);
    ClearResultList(ResultRecords);
    ResultRecords.reserve(static_cast<size_t>(MaxHits()));
    // From here ListView1ColumnClick refuses to sort, until SearchFinished or the empty-text exit
    // sets the flag again.
    flags.SearchIdle = false;

    // A control of another mode (or of the name search) brings the name search back.
    const int tag = TagOf(sender);
    // A mode survives when the sender is one of its own controls or a menu command. For example, a
    // size control used while searching by date leads back to the name search.
    if (tag < kTagAttributesCommand ||
        (tag == kTagAttributesControl && searchMode != SearchMode::ByAttributes) ||
        (tag == kTagDateControl && searchMode != SearchMode::ByDate) ||
        (tag == kTagSizeControl && searchMode != SearchMode::BySize)) {
        searchMode = SearchMode::ByName;
        SetListBackground(QColor(255, 255, 255));
    } else {
        // Indexed by the value of SearchMode: the order must follow the enum, and a new mode needs
        // a colour here.
        static const QColor kModeColours[] = {QColor(255, 255, 255), QColor(255, 230, 255),
                                              QColor(230, 242, 255), QColor(233, 244, 232)};
        SetListBackground(kModeColours[static_cast<int>(searchMode)]);
    }
    N20->setVisible(searchMode != SearchMode::ByName);

    if (Edit1->text().isEmpty()) {
        SetWaitCursor(false);
        StatusPanel0->setText(QString());
        flags.SearchIdle = true;
        return;
    }

    // Start steps.
    model_->SetColumnCaption(kColumnName, QStringLiteral("名前"));
    StatusPanel0->setText(QString());
    HitCount = 0;
    SpeedButton4->setEnabled(false);
    CheckBox6->setEnabled(true);
    HitListSpBtn->setChecked(false);
    BrowsedFolder.clear();
    ShowingSearchResults = true;
    BelowMaxHits = true;
    SpeedButton3->setEnabled(false);

    // Reset before the thread gets it, so SearchFinished cannot read the counts of the previous
    // run.
    scanOutcome_ = ScanOutcome{};
    searchThread_ = std::make_shared<TSearchThread>(static_cast<SearchThreadHost&>(*this),
                                                    searchList, PrepareQuery(TakeInputs()), drives,
                                                    flags, icons, ResultRecords, scanOutcome_);
    // Set before Start, so that even a very short run finds its completion handler.
    searchThread_->OnTerminate = [this] { SearchFinished(); };
    searchThread_->Start();
}

void TOstraSearcher::StopSearchThreads() {
    // The wait serves the thread's hand-offs (SearchFinished among them) and the other workers':
    // the list builder's end may search again inside it and start a new thread, so the loop
    // stops until none is left.
    while (searchThread_) {
        // This copy keeps the thread object alive while hand-offs inside the wait may replace
        // searchThread_.
        std::shared_ptr<TSearchThread> thread = searchThread_;
        // Set anew in each round, because a search started inside the wait has put the flag back
        // to false.
        flags.SearchIdle = true;
        thread->WaitFor();
        // If the wait brought a new thread, the member stays and the next round stops that one.
        if (searchThread_ == thread) searchThread_.reset();
    }
    // The icon loader comes with folder browsing.
}

// While a build fills the live list the button stays off; ListBuilderDone turns it on again.
void TOstraSearcher::ScanEnded() {
    SpeedButton3->setEnabled(!update_->FillingLiveList());
}

void TOstraSearcher::RestoreCursor() {
    SetWaitCursor(false);
}

// Runs as the thread's OnTerminate, also from inside the wait in StopSearchThreads. It takes over
// the outcome, finishes the records and then shows them.
void TOstraSearcher::SearchFinished() {
    SetWaitCursor(false);
    HitCount = scanOutcome_.HitCount;
    BelowMaxHits = scanOutcome_.BelowMaxHits;
    SortAscending = true;
    const std::string caption = FinishSearch(ResultRecords, scanOutcome_);
    // The rows appear after FinishSearch is done with the records, so the view does not paint them
    // half prepared.
    model_->SetItemCount(static_cast<int>(ResultRecords.size()));
    model_->SetColumnCaption(kColumnName, QString::fromUtf8(caption));
    StatusPanel0->setText(QString::number(ResultRecords.size()));
    SpeedButton4->setEnabled(ResultRecords.empty());
    flags.SearchIdle = true;
    if (ListView1->GetViewStyle() == TMyListView::ViewStyle::Report) {
        if (SortColumn != kColumnName) SetSortMark(SortColumn, -1);
        // The list now counts as ascending by name. ListView1ColumnClick sorts by the toggle it
        // finds, so false makes the first click on this column sort descending.
        SortToggles[kColumnName] = false;
        SortDirection = 1;
        SortColumn = kColumnName;
        SetSortMark(kColumnName, 1);
    }
}

void TOstraSearcher::ShowHitCount() {
    model_->SetColumnCaption(kColumnName, QString::fromUtf8(HitCountCaption(
                                              ResultRecords.size(), HitCount, BelowMaxHits)));
    StatusPanel0->setText(QString::number(ResultRecords.size()));
}

// Gives Edit1Change a sender that keeps the current mode. The controls returned must carry their
// mode's tag, or the search would fall back to names. In the name search the caller chooses: Edit1
// obeys SpeedButton7, null searches regardless.
QObject* TOstraSearcher::ModeSender(QObject* nameSender) const {
    switch (searchMode) {
        case SearchMode::ByAttributes:
            return CheckBox3;
        case SearchMode::ByDate:
            return ComboBox1;
        case SearchMode::BySize:
            return ComboBox2;
        case SearchMode::ByName:
            break;
    }
    return nameSender;
}

void TOstraSearcher::SpeedButton3Click() {
    Edit1Change(ModeSender(nullptr));
}

void TOstraSearcher::CheckBox1MouseUp(QCheckBox* clicked) {
    // At least one of "フォルダ" and "ファイル" stays checked.
    if (!CheckBox1->isChecked() && !CheckBox2->isChecked()) clicked->setChecked(true);
}

// CheckBox6 excludes CheckBox3, CheckBox4 and CheckBox8: checking it clears those three, and
// checking one of them clears it. Unchecking a box changes no other.
void TOstraSearcher::CheckBox3MouseUp(QCheckBox* clicked) {
    if (clicked == CheckBox6 && CheckBox6->isChecked()) {
        CheckBox3->setChecked(false);
        CheckBox4->setChecked(false);
        CheckBox8->setChecked(false);
    } else if (clicked != CheckBox6 && clicked->isChecked()) {
        CheckBox6->setChecked(false);
    }
    // A browsed folder is listed again with the new boxes once browsing exists.
}

// ---- criteria panel

void TOstraSearcher::SpeedButton2Click() {
    Panel5->setVisible(SpeedButton2->isChecked());
}

void TOstraSearcher::CheckBox9Click() {
    const bool on = CheckBox9->isChecked();
    ComboBox1->setEnabled(on);
    DateTimePicker1->setEnabled(on);
    DateTimePicker2->setEnabled(on);
}

void TOstraSearcher::ComboBox1Change() {
    model_->SetColumnCaption(kColumnDate, ComboBox1->currentIndex() == 0
                                              ? QStringLiteral("作成日")
                                              : QStringLiteral("更新日"));
}

void TOstraSearcher::CheckBox10Click() {
    const bool on = CheckBox10->isChecked();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ComboBox2, UpDown2, NumberEdit2, ComboBox3})
        widget->setEnabled(on);
    // Index 2 is the range rule, the one that needs the second limit.
    const bool range = on && ComboBox2->currentIndex() == 2;
    for (QWidget* widget : std::initializer_list<QWidget*>{UpDown3, NumberEdit3, ComboBox4})
        widget->setEnabled(range);
}

void TOstraSearcher::ComboBox2Change() {
    const bool range = CheckBox10->isChecked() && ComboBox2->currentIndex() == 2;
    for (QWidget* widget : std::initializer_list<QWidget*>{NumberEdit3, UpDown3, ComboBox4})
        widget->setEnabled(range);
    // Null refreshes the text without starting a search.
    if (isVisible()) ComboBox3Change(nullptr);
}

// Index 2 shows both limits joined by "～", otherwise the first alone. A null sender stops after
// the text.
void TOstraSearcher::ComboBox3Change(QObject* sender) {
    std::string text = FormatSizeLimit(ComboBox3->currentIndex(), UpDown2->Position());
    if (ComboBox2->currentIndex() == 2)
        text += " ～ " + FormatSizeLimit(ComboBox4->currentIndex(), UpDown3->Position());
    StaticText2->setText(QString::fromUtf8(text));
    if (sender) Edit1Change(sender);
}

// The mode is set before the call because Edit1Change reads it for the colour and the query. An
// item with another tag does nothing.
void TOstraSearcher::N7Click(QAction* item) {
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

// Brings the field and settings.MaxHits into line. Text that does not parse leaves the last
// maximum in force, and the field shows that again.
void TOstraSearcher::NumberEdit1Change() {
    // The value is taken now, so a pending typing pause need not do it again.
    maxTypingTimer_->stop();
    int64_t value = settings.MaxHits;
    // False after a spin button: the setting already holds the new value and the text is not
    // parsed.
    if (ParseMaxText) {
        int64_t parsed = 0;
        if (ParseMaxHitsText(NumberEdit1->text().toStdString(), parsed)) value = parsed;
    }
    settings.MaxHits = BoundMaxHits(value);
    const QString text = QString::fromUtf8(FormatMaxHits(static_cast<int32_t>(settings.MaxHits)));
    // Setting the same text again raises no change.
    if (NumberEdit1->text() != text) {
        const int cursor = NumberEdit1->cursorPosition();
        // Without the block, writing the formatted text would raise another change from within
        // this one.
        QSignalBlocker block(NumberEdit1);
        NumberEdit1->setText(text);
        // The new text may be shorter: a cursor at 6 in a text that is now 4 long goes to 4.
        NumberEdit1->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
    }
    NumberEdit1->setModified(false);
    // Back to parsing for the next typed change; the spin buttons also read this as the sign that
    // the method has run.
    ParseMaxText = true;
}

// The setting is changed first and NumberEdit1Change then bounds and formats it, so a step past
// the limit is corrected there.
void TOstraSearcher::CSpinButton1UpClick() {
    settings.MaxHits = MaxHits() + 1;
    ParseMaxText = false;
    NumberEdit1->setText(QString::number(settings.MaxHits));
    if (!ParseMaxText) NumberEdit1Change();  // the text did not change (already shown)
}

void TOstraSearcher::CSpinButton1DownClick() {
    settings.MaxHits = MaxHits() - 1;
    ParseMaxText = false;
    NumberEdit1->setText(QString::number(settings.MaxHits));
    // Still false means that setText did not lead to NumberEdit1Change, so the bounding is done by
    // this direct call.
    if (!ParseMaxText) NumberEdit1Change();
}

}  // namespace kestrel
