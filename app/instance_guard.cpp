#include "app/instance_guard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include "app/companion_channel.h"
#include "app/main_window.h"
#include "index/list_files.h"
#include "platform/data_folder.h"
#include "platform/folder_lock.h"

namespace kestrel {

namespace {

// Between tries while the holder has no window listening yet.
constexpr int kRetryMs = 100;

}  // namespace

int TakeDataFolder(const std::string& appDir, const std::string& dataRoot,
                   const QStringList& arguments, FolderLock& lock) {
    const std::string folder = DataDir(dataRoot);
    // A fresh install's folder is made here, so that its lock can be taken; the window says so
    // when the folder cannot be made or written.
    DataFolderUsable(folder);
    const QDeadlineTimer deadline(kHandOverWaitMs);
    HandOverResult result = HandOverResult::NoWindow;
    for (;;) {
        // Tried again each round: a window that is closing lets go of the folder, and then this
        // start opens the window itself.
        if (lock.TryAcquire(folder) != FolderLock::State::Busy) return -1;
        const int remaining = static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1));
        const HandOverResult now = HandOverToWindow(dataRoot, appDir, arguments, remaining);
        if (now == HandOverResult::Done) return 0;
        // A window seen once stays the reason, even when it has gone quiet since.
        if (result != HandOverResult::NoAnswer) result = now;
        if (now == HandOverResult::Unattended || deadline.hasExpired()) break;
        QThread::msleep(kRetryMs);
    }
    const QString named =
        QStringLiteral("データフォルダ「%1」").arg(QDir::cleanPath(QString::fromStdString(folder)));
    QString text;
    switch (result) {
        case HandOverResult::Unattended:
            text = named + QStringLiteral(
                               "の検索リストをスケジュールにより更新中です。\n更新が"
                               "終わってから起動して下さい。");
            break;
        case HandOverResult::NoAnswer:
            text = named + QStringLiteral(
                               "を使用中の Kestrel が応答しません。\n同じデータフォルダ"
                               "に二つ目のウィンドウは開けません。応答しないウィンドウ"
                               "を閉じてから起動して下さい。");
            break;
        default:
            text = named + QStringLiteral(
                               "は別のプログラム (kestrel-find --update など) が使用中"
                               "です。\n使用が終わってから起動して下さい。");
            break;
    }
    GetDialogs().ShowMessage(nullptr, text);
    return 1;
}

}  // namespace kestrel
