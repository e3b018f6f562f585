#include "app/program_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "app/main_window.h"

namespace kestrel {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How soon a close the window put off is asked for again.
constexpr int kCloseRetryMs = 20;

// The pipe's writing end, for the handler; -1 while no ProgramEnd exists.
std::atomic<int> gWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void WriteSignal(int number) {
    // Only async-signal-safe calls here: the main thread does the rest.
    const int savedErrno = errno;
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);  // full pipe: one is there
    }
    errno = savedErrno;
}

}  // namespace

ProgramEnd::ProgramEnd() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("kestrel: pipe2");
        return;
    }
    gWriteEnd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = WriteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kEndSignals) sigaction(number, &action, nullptr);
}

ProgramEnd::~ProgramEnd() {
    Detach();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndSignals) sigaction(number, &action, nullptr);
    gWriteEnd = -1;
    for (const int fd : pipe_)
        if (fd >= 0) close(fd);
}

void ProgramEnd::Attach(TOstraSearcher& window) {
    Detach();
    window_ = &window;
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &ProgramEnd::CommitData);
    if (pipe_[0] < 0 || signal_ != 0) return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ProgramEnd::SignalArrived);
}

void ProgramEnd::Detach() {
    if (qGuiApp) disconnect(qGuiApp, &QGuiApplication::commitDataRequest, this, nullptr);
    delete notifier_;
    notifier_ = nullptr;
    window_ = nullptr;
}

void ProgramEnd::SignalArrived() {
    unsigned char number = 0;
    if (!window_ || read(pipe_[0], &number, 1) != 1) return;
    // The first signal ends the program; later ones find nobody reading and the close under way.
    notifier_->setEnabled(false);
    signal_ = number;
    CloseWindow();
}

void ProgramEnd::CloseWindow() {
    if (!window_) return;
    // The window puts off a close that comes inside a worker's hand-off; the loop runs on until
    // the close has happened, or the save would never come.
    if (!window_->close()) {
        QTimer::singleShot(kCloseRetryMs, this, &ProgramEnd::CloseWindow);
        return;
    }
    // The close of a hidden window (an unattended update) does not end the loop by itself.
    QCoreApplication::exit(128 + signal_);
}

void ProgramEnd::CommitData(QSessionManager&) {
    // The session may still be cancelled: the window stays as it is, only the files catch up.
    if (window_ && !window_->SavePending())
        std::fprintf(stderr, "kestrel: 検索リストを保存できませんでした。\n");
}

}  // namespace kestrel
