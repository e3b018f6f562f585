// The background check of the list image the search list reads from: once a search has been
// answered, every section of the image is read on a thread of its own and compared with its
// checksum; an image found damaged, or cut short in place under the list, is dropped, the text
// files are loaded again (writing a new image) and the current query is searched anew, by the
// reload its owner hands in. Owns the checking thread. Main thread.
#pragma once

#include <functional>
#include <memory>

class QObject;

namespace kestrel {

class SearchList;
class ImageCheckThread;

class ListImageCheck {
  public:
    // `list` is the live search list; `reload` loads it anew from the text files and searches
    // the current query again; `context` carries the deferred reload and ends it with itself.
    ListImageCheck(QObject& context, const SearchList& list, std::function<void()> reload);
    ~ListImageCheck();  // stops the check
    ListImageCheck(const ListImageCheck&) = delete;
    ListImageCheck& operator=(const ListImageCheck&) = delete;

    // A search has been answered from the list: a faulted image is dropped at once; the first
    // answer from a newly mapped image starts its check.
    void SearchAnswered();
    // Whether a check runs (tests and benchmarks wait for it).
    bool Checking() const;

  private:
    void CheckEnded(ImageCheckThread& check);
    void ReloadFromText();

    QObject& context_;
    const SearchList& list_;
    const std::function<void()> reload_;
    std::shared_ptr<ImageCheckThread> check_;
    std::shared_ptr<const void> checked_;  // the image checked last (sound or under check)
    std::shared_ptr<const void> damaged_;  // the image found damaged, until it is dropped
    bool reloadDue_ = false;
};

}  // namespace kestrel
