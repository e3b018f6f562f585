/*
 * Receives messages on two endpoints and turns them into actions on the main window: one takes
 * what the companions send, the other the command line of a second start. The free functions at
 * the end are the sending side of that second exchange. Both sides use HandOverClassName and the
 * same payload layout, so a change to either has to be made for sender and receiver together. A
 * binder text is not handled on arrival but stored with its sender, and Timer1 is started to carry
 * on.
 */
#include "app/companion_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/main_window.h"
#include "app/result_model.h"
#include "desktop/companion.h"
#include "index/list_files.h"

namespace kestrel {

namespace {

constexpr uint32_t kCodeHandOver = 1;

// The data folder as one text whatever path led to it (links, "..", a trailing "/").
QByteArray DataFolderKey(const std::string& dataRoot) {
    const QString folder = QFile::decodeName(QByteArray::fromStdString(DataDir(dataRoot)));
    // canonicalFilePath returns an empty string for a folder that does not exist. The cleaned
    // absolute path then stands in, so a missing "/a/b/../c/" becomes "/a/c".
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QFile::encodeName(
        canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical);
}

// The NUL is an end mark, not a separator, so an empty field still leaves a trace in the payload.
// A field must not contain a NUL itself.
void AppendField(QByteArray& payload, const QByteArray& field) {
    payload.append(field);
    payload.append('\0');
}

}  // namespace

CompanionChannel::CompanionChannel(TOstraSearcher& form) : form_(form) {}

// Defined here because the header just forward-declares CompanionEndpoint, and unique_ptr needs
// the complete type to delete it.
CompanionChannel::~CompanionChannel() = default;

void CompanionChannel::Listen() {
    endpoint_ = std::make_unique<CompanionEndpoint>(QStringLiteral("TOstraSearcher"));
    // The handler is set before Listen, so no message can arrive without one. Capturing this is
    // fine because the channel owns the endpoint.
    endpoint_->OnMessage = [this](const CompanionMessage& message) {
        return MessageReceived(message);
    };
    endpoint_->Listen();
    // Only the user's own processes reach it: the endpoint accepts peers of this user alone,
    // in a folder closed to everyone else.
    handOver_ = std::make_unique<CompanionEndpoint>(HandOverClassName(form_.DataHome));
    handOver_->OnMessage = [this](const CompanionMessage& message) {
        return HandOverReceived(message);
    };
    handOver_->Listen();
}

void CompanionChannel::Close() {
    endpoint_.reset();
    handOver_.reset();
}

int32_t CompanionChannel::HandOverReceived(const CompanionMessage& message) {
    std::string dataRoot, appDir;
    QStringList arguments;
    // The folder is compared again although the class name was made from it, because the name
    // carries a shortened hash. The || chain stops at a failed split, so dataRoot is read only
    // once it is filled.
    if (message.code != kCodeHandOver ||
        !SplitHandOverPayload(message.payload, dataRoot, appDir, arguments) ||
        DataFolderKey(dataRoot) != DataFolderKey(form_.DataHome)) {
        return kHandOverOtherFolder;
    }
    // The start's own program folder decides, as it would have for a window of its own.
    if (AsksUnattendedUpdate(appDir, arguments)) {
        // Decided before the unattended_ test below, so an instance without a window still takes
        // an update request and answers Done.
        form_.Timer3->start();  // an update that already runs goes on alone
        return kHandOverDone;
    }
    if (form_.unattended_) return kHandOverUnattended;
    // Removes the minimized flag alone, so a maximized window comes back maximized.
    form_.setWindowState(form_.windowState() & ~Qt::WindowMinimized);
    form_.show();
    form_.raise();
    form_.activateWindow();
    return kHandOverDone;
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
        // Converted to the code page, so that BinderText has one encoding whichever companion sent
        // it.
        binderText_ = FromQString(text);
    } else {
        QByteArray text;
        // The split is also done for codes that carry no text of interest: a message whose payload
        // fails it has no effect at all.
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
            // The dialog is opened from the timer and not from here, so the sender gets its answer
            // without waiting for the person.
            form_.Timer1->start();
            break;
        default:
            break;
    }
    return 1;
}

// ---- the hand-over of a second start

QString HandOverClassName(const std::string& dataRoot) {
    const QByteArray digest =
        QCryptographicHash::hash(DataFolderKey(dataRoot), QCryptographicHash::Sha256);
    // Half of the 32 hash bytes are used: 16 bytes become 32 hex digits, which with the
    // 12-character prefix make a name of 44 characters.
    return QStringLiteral("KestrelData-") + QString::fromLatin1(digest.left(16).toHex());
}

bool AsksUnattendedUpdate(const std::string& appDir, const QStringList& arguments) {
    // The folder text may stand anywhere in the path and is matched with case. "-search" counts
    // only as the first argument; in a later place it is ignored.
    return QString::fromStdString(appDir).contains(QStringLiteral("Ostra/Plover")) &&
           !arguments.isEmpty() && arguments.first() == QStringLiteral("-search");
}

QByteArray MakeHandOverPayload(const std::string& dataRoot, const std::string& appDir,
                               const QStringList& arguments) {
    QByteArray payload;
    // SplitHandOverPayload relies on this order. For "/d", "/p" and "-search" the payload is "/d",
    // NUL, "/p", NUL, "-search", NUL.
    AppendField(payload, QByteArray::fromStdString(dataRoot));
    AppendField(payload, QByteArray::fromStdString(appDir));
    for (const QString& argument : arguments) AppendField(payload, argument.toUtf8());
    return payload;
}

bool SplitHandOverPayload(const QByteArray& payload, std::string& dataRoot, std::string& appDir,
                          QStringList& arguments) {
    if (!payload.endsWith('\0')) return false;
    // The last NUL is cut off before the split, as it would otherwise produce an extra empty
    // argument. An argument that really is empty survives: "/d", NUL, "/p", NUL, NUL gives one
    // empty argument.
    QList<QByteArray> fields = payload.chopped(1).split('\0');
    // The two folders are required and must not be empty. On failure the output parameters are
    // left untouched.
    if (fields.size() < 2 || fields[0].isEmpty() || fields[1].isEmpty()) return false;
    dataRoot = fields[0].toStdString();
    appDir = fields[1].toStdString();
    arguments.clear();
    for (qsizetype i = 2; i < fields.size(); ++i) arguments << QString::fromUtf8(fields[i]);
    return true;
}

HandOverResult HandOverToWindow(const std::string& dataRoot, const std::string& appDir,
                                const QStringList& arguments, int timeoutMs) {
    const QString windowClass = HandOverClassName(dataRoot);
    // Looked up first, so that a start with nobody listening is told apart from a window that does
    // not answer.
    if (FindWindowByClass(windowClass).isEmpty()) return HandOverResult::NoWindow;
    bool delivered = false;
    const int32_t answer = SendCompanionMessage(
        windowClass, QStringLiteral("KestrelStart"), kCodeHandOver,
        MakeHandOverPayload(dataRoot, appDir, arguments), timeoutMs, &delivered);
    // The answer means something only after delivery, so this test has to come before the switch.
    if (!delivered) return HandOverResult::NoAnswer;
    switch (answer) {
        case CompanionChannel::kHandOverDone:
            return HandOverResult::Done;
        case CompanionChannel::kHandOverUnattended:
            return HandOverResult::Unattended;
        default:
            return HandOverResult::NoWindow;  // a window of another folder under the same name
    }
}

}  // namespace kestrel
