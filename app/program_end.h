// The ends of the program that do not come from the window: SIGTERM, SIGINT and SIGHUP close the
// window as its close button does (the close saves what is pending) and end the event loop; the
// desktop session's logout (commitDataRequest) saves what is pending and leaves the window to
// the session, never refusing the logout. The signal handler only writes the signal's number
// into a pipe; the main thread reads it through a socket notifier once the window is attached,
// so a signal that comes while the window is being made closes it as soon as the loop runs.
// One object per program, made and used on the main thread.
#pragma once

#include <QObject>

class QSessionManager;
class QSocketNotifier;

namespace kestrel {

class TOstraSearcher;

class ProgramEnd : public QObject {
    Q_OBJECT
  public:
    ProgramEnd();                            // the signals are caught from here on
    ~ProgramEnd() override;                  // and get their default handling back
    ProgramEnd(const ProgramEnd&) = delete;  // owns the signals' handlers and pipe
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    // The window that the signals and the logout reach, until Detach (before it goes).
    void Attach(TOstraSearcher& window);
    void Detach();
    // The signal that ended the program, 0 while none did.
    int Signal() const { return signal_; }

  private:
    void SignalArrived();
    void CloseWindow();
    void CommitData(QSessionManager& manager);

    TOstraSearcher* window_ = nullptr;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    int signal_ = 0;
};

}  // namespace kestrel
