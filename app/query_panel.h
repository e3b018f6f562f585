// The query and criteria panel: the query row (Panel1: the query, the drives, the maximum, what to
// search for, the list information and the view buttons), the criteria panel (Panel5: dates,
// sizes, folding) and the search they start. Owns the search threads (the current one and the
// stopped ones still winding down) and the thread that makes the list's pair index after a
// search, the search mode and the maximum's typing state; every way of searching comes through
// Edit1Change.
// Main thread; the search threads reach it only through their hand-offs (SearchThreadHost).
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/index_thread.h"
#include "search/query.h"
#include "search/scan.h"
#include "search/search_thread.h"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QObject;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace kestrel {

class TOstraSearcher;

class QueryPanel : private SearchThreadHost {
  public:
    explicit QueryPanel(TOstraSearcher& form);
    ~QueryPanel() override;
    QueryPanel(const QueryPanel&) = delete;  // owns the search thread
    QueryPanel& operator=(const QueryPanel&) = delete;

    // Panel1 and Panel5 into the window's column; Wire after the whole window is built.
    void Build(QWidget* parent, QVBoxLayout* column);
    void Wire();
    // The hints made at run time and the criteria's values at start.
    void SetStartValues();

    void Edit1Change(QObject* sender);
    // Stops the running search and returns at once: the stopped scan ends on its own thread
    // within a millisecond and what it found is dropped, never shown.
    void StopSearchThreads();
    // The same, then waits until no scan reads the search list any more, and gives the rows
    // shown texts of their own: before the list changes.
    void StopSearchThreadsAndWait();
    // Stops and waits as above, for a window that goes: its rows are never shown again, so they
    // keep reading the list.
    void StopSearchThreadsForClose();
    // The cancel button of an update: the running search ends early and shows what it found.
    void CancelRunningSearch();
    void SearchFinished();
    // The status bar says that there is no search list and how to make one, or no longer so.
    void ShowListMissing(bool missing);
    void ShowHitCount();
    // Rows that a command removed from the list no longer count as hits.
    void LowerHitCount(int64_t removed);
    void CheckBox1MouseUp(QCheckBox* clicked);
    void CheckBox3MouseUp(QCheckBox* clicked);
    void SpeedButton2Click();
    void SpeedButton3Click();
    void CheckBox9Click();
    void ComboBox1Change();
    void CheckBox10Click();
    void ComboBox2Change();
    void ComboBox3Change(QObject* sender);
    void N7Click(QAction* item);
    void NumberEdit1Change();
    void CSpinButton1UpClick();
    void CSpinButton1DownClick();

    // The control that searches again in the current mode (nameSender in the name search).
    QObject* ModeSender(QObject* nameSender) const;
    SearchMode Mode() const { return searchMode; }
    TSearchThread* SearchThread() const { return current_ ? current_->thread.get() : nullptr; }
    // The stored maximum in NumberEdit1 (at start).
    void ShowStoredMaxHits();
    // Takes a maximum still being typed (before the settings are written at close).
    void ApplyPendingTyping();

  private:
    // One search and what it found: the records stay here until its completion step hands them
    // to the form, so that a stopped search still winding down never touches the form's.
    struct SearchJob {
        ResultRecords records;
        ScanOutcome outcome;
        std::unique_ptr<TSearchThread> thread;  // last: it goes (and is waited for) first
    };

    // The search thread's side (its hand-offs).
    void ScanEnded() override;
    void RestoreCursor() override;
    void StartSearchThread();
    // The completion step of a search that StopSearchThreads stopped.
    void DropStoppedSearch(SearchJob& job);
    // Frees the stopped searches whose threads have ended.
    void ReapStoppedSearches();
    // After a search has answered: the pair index of the list (index/pair_index.h) is made on a
    // thread of its own while the user reads or types on, unless it is there or on its way.
    void StartIndexThread();

    QHBoxLayout* BuildQueryRow(QWidget* parent);
    void BuildSearchTargets(QHBoxLayout* row);
    void BuildInfoColumn(QHBoxLayout* row);
    void WireQueryAndSearch();
    void BuildCriteriaPanel(QWidget* parent);
    void BuildDateCriteria(QHBoxLayout* criteria);
    void BuildSizeCriteria(QHBoxLayout* criteria);
    void WireCriteriaPanel();
    SearchInputs TakeInputs() const;

    TOstraSearcher& form_;
    SearchMode searchMode = SearchMode::ByName;
    // Shared, not unique: a wait holds its own reference while a hand-off it serves may start,
    // stop or reap searches.
    std::shared_ptr<SearchJob> current_;
    std::vector<std::shared_ptr<SearchJob>> stopped_;
    // Set when the last search started has ended its scan; the next one waits for it.
    std::shared_ptr<const std::atomic<bool>> lastScanDone_;
    // Not stopped by a new search: only before the list changes (StopSearchThreadsForClose).
    std::unique_ptr<TIndexThread> indexThread_;
    // Counts the searches started and stopped: a search whose number is no longer the current
    // one was stopped, and its completion step drops what it found.
    uint64_t searchGeneration_ = 0;
    int64_t HitCount = 0;
    bool BelowMaxHits = true;
    bool ParseMaxText = false;
    QTimer* maxTypingTimer_ = nullptr;  // the end of typing in NumberEdit1
};

}  // namespace kestrel
