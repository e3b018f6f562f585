#include "app/image_check.h"

#include <QTimer>
#include <atomic>

#include "index/list_files.h"
#include "index/list_image.h"
#include "platform/thread.h"

namespace kestrel {

class ImageCheckThread : public Thread {
  public:
    explicit ImageCheckThread(std::shared_ptr<const void> image) : image_(std::move(image)) {}
    ~ImageCheckThread() override { stop = true; }
    ImageCheckThread(const ImageCheckThread&) = delete;  // owns a running thread
    ImageCheckThread& operator=(const ImageCheckThread&) = delete;

    std::atomic<bool> stop{false};
    ImageBodyCheck result = ImageBodyCheck::Stopped;  // main thread, once Execute returned

  protected:
    void Execute() override { result = CheckListImageBody(image_, stop); }

  private:
    const std::shared_ptr<const void> image_;
};

ListImageCheck::ListImageCheck(QObject& context, const SearchList& list,
                               std::function<void()> reload)
    : context_(context), list_(list), reload_(std::move(reload)) {}

ListImageCheck::~ListImageCheck() {
    if (!check_) return;
    check_->stop = true;
    check_->WaitFor();
}

bool ListImageCheck::Checking() const {
    return check_ && !check_->Terminated();
}

void ListImageCheck::SearchAnswered() {
    std::shared_ptr<const void> image = MappedImageOf(list_);
    if (!image) return;
    if (ListImageFaulted(image)) {
        ReloadFromText();
        return;
    }
    if (image == checked_) return;
    checked_ = image;
    if (check_) {
        check_->stop = true;
        check_->WaitFor();
    }
    check_ = std::make_shared<ImageCheckThread>(image);
    ImageCheckThread* raw = check_.get();
    // A stopped check is being waited for, perhaps while the window goes: it touches nothing.
    check_->OnTerminate = [this, raw] {
        if (!raw->stop.load()) CheckEnded(*raw);
    };
    check_->Start();
}

void ListImageCheck::CheckEnded(ImageCheckThread& check) {
    if (check.result != ImageBodyCheck::Damaged) return;
    // Only while the list still reads the image that was checked.
    if (MappedImageOf(list_) != checked_) return;
    damaged_ = checked_;
    ReloadFromText();
}

void ListImageCheck::ReloadFromText() {
    // Later, not inside the hand-off that brought us here: the search whose end it is may not
    // be waited for from inside its own end.
    if (reloadDue_) return;
    reloadDue_ = true;
    QTimer::singleShot(0, &context_, [this] {
        reloadDue_ = false;
        if (!ListImageFaulted(MappedImageOf(list_)) && MappedImageOf(list_) != damaged_)
            return;  // the list was loaded anew meanwhile
        checked_.reset();
        damaged_.reset();
        reload_();
    });
}

}  // namespace kestrel
