// The main window's side of the companion message: it listens under the window class
// "TOstraSearcher", takes what Plover, Satchel and Skiff send (an update request, the end of the
// schedule's editing, a binder text) and keeps the binder text for the command that registers
// it. Main thread: messages arrive through the event loop.
#pragma once

#include <QString>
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

    void Listen();
    void Close();
    // Returns the answer, always 1; anything not from a companion, or without the prefix, is
    // answered and ignored.
    int32_t MessageReceived(const CompanionMessage& message);

    const std::string& BinderText() const { return binderText_; }
    const QString& BinderSender() const { return binderSender_; }

  private:
    TOstraSearcher& form_;
    std::unique_ptr<CompanionEndpoint> endpoint_;
    std::string binderText_;  // in the code page
    QString binderSender_;
};

}  // namespace kestrel
