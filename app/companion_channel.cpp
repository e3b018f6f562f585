#include "app/companion_channel.h"

#include <QStringList>

#include "app/main_window.h"
#include "app/result_model.h"
#include "desktop/companion.h"

namespace kestrel {

CompanionChannel::CompanionChannel(TOstraSearcher& form) : form_(form) {}

CompanionChannel::~CompanionChannel() = default;

void CompanionChannel::Listen() {
    endpoint_ = std::make_unique<CompanionEndpoint>(QStringLiteral("TOstraSearcher"));
    endpoint_->OnMessage = [this](const CompanionMessage& message) {
        return MessageReceived(message);
    };
    endpoint_->Listen();
}

void CompanionChannel::Close() {
    endpoint_.reset();
}

int32_t CompanionChannel::MessageReceived(const CompanionMessage& message) {
    static const QStringList kSenders = {QStringLiteral("TOstraPlover"),
                                         QStringLiteral("TOstraSatchel"),
                                         QStringLiteral("TOstraSkiff")};
    if (!kSenders.contains(message.senderClass)) return 1;
    // Skiff sends its binder text in UTF-16, the others in the code page.
    if (message.senderClass == QStringLiteral("TOstraSkiff") && message.code == kCodeBinderText) {
        QString text;
        if (!SplitOstraPayloadUtf16(message.payload, text)) return 1;
        binderText_ = FromQString(text);
    } else {
        QByteArray text;
        if (!SplitOstraPayload(message.payload, text)) return 1;
        if (message.code == kCodeBinderText) binderText_ = text.toStdString();
    }
    switch (message.code) {
        case kCodeUpdateList:
            form_.Timer3->start();
            break;
        case kCodeScheduleEdited:
            form_.setWindowTitle(QString::fromUtf8(kTitle));
            break;
        case kCodeBinderText:
            binderSender_ = message.senderClass;
            form_.Timer1->start();
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace kestrel
