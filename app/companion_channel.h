// The main window's side of the companion message: it listens under the window class
// "TOstraSearcher", takes what Plover, Satchel and Skiff send (an update request, the end of the
// schedule's editing, a binder text) and keeps the binder text for the command that registers
// it. It also takes the command line of a second start for its data folder (the hand-over), under
// a class named after that folder. Main thread: messages arrive through the event loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

namespace kestrel {

class CompanionEndpoint;
struct CompanionMessage;
class TOstraSearcher;

class CompanionChannel {
  public:
    // The codes companions send to this window.
    enum Code : uint32_t {
        kCodeUpdateList = 1,      // start an update half a second later (Timer3)
        kCodeScheduleEdited = 2,  // Plover is done with the schedule: the title comes back
        kCodeBinderText = 4,      // a text to register in a binder (Timer1 hands it on)
    };

    explicit CompanionChannel(TOstraSearcher& form);
    ~CompanionChannel();
    CompanionChannel(const CompanionChannel&) = delete;  // owns the listening endpoint
    CompanionChannel& operator=(const CompanionChannel&) = delete;

    // The answers to a hand-over.
    enum HandOverAnswer : int32_t {
        kHandOverDone = 1,
        kHandOverOtherFolder = 2,  // this window works on another data folder
        kHandOverUnattended = 3,   // an unattended update runs here: there is no window to show
    };

    void Listen();
    void Close();
    // Returns the answer, always 1; anything not from a companion, or without the prefix, is
    // answered and ignored.
    int32_t MessageReceived(const CompanionMessage& message);
    // A second start's command line: "-search" (from Plover's folder) starts an update as
    // Timer3 does, anything else brings the window to the front.
    int32_t HandOverReceived(const CompanionMessage& message);

    const std::string& BinderText() const { return binderText_; }
    const QString& BinderSender() const { return binderSender_; }

  private:
    TOstraSearcher& form_;
    std::unique_ptr<CompanionEndpoint> endpoint_;
    std::unique_ptr<CompanionEndpoint> handOver_;
    std::string binderText_;  // in the code page
    QString binderSender_;
};

// ---- the hand-over of a second start (any thread)

// The class a window listens under for its data folder: the same for every path that names the
// folder, different for another folder.
QString HandOverClassName(const std::string& dataRoot);
// Whether a start with these arguments from this program folder is Plover's unattended update.
bool AsksUnattendedUpdate(const std::string& appDir, const QStringList& arguments);
// The message: the data root, the program folder and the arguments of the start, each ended by
// a NUL byte. Split fails on anything else.
QByteArray MakeHandOverPayload(const std::string& dataRoot, const std::string& appDir,
                               const QStringList& arguments);
bool SplitHandOverPayload(const QByteArray& payload, std::string& dataRoot, std::string& appDir,
                          QStringList& arguments);

enum class HandOverResult {
    Done,
    NoWindow,    // no window of the user listens for the folder
    NoAnswer,    // one listens and did not answer in time
    Unattended,  // it runs an unattended update and shows no window
};
// Sends this start's command line to the user's window for the data folder.
HandOverResult HandOverToWindow(const std::string& dataRoot, const std::string& appDir,
                                const QStringList& arguments, int timeoutMs);

}  // namespace kestrel
