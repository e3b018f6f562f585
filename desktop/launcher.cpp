#include "desktop/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <cerrno>
#include <vector>

#include "desktop/file_clipboard.h"

extern char** environ;

namespace kestrel {

namespace {
DesktopLauncher gRealLauncher;
DesktopLauncher* gLauncher = &gRealLauncher;
// A file manager that does not answer within this is taken as absent.
constexpr int kFileManagerTimeoutMs = 3000;

bool IsProgramFile(const QByteArray& path) {
    struct stat st;
    return stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.constData(), X_OK) == 0;
}

void WriteErrno(int fd) {
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(fd, &error, sizeof error);
}
}  // namespace

QUrl NativeFileUrl(const QByteArray& nativePath) {
    return QUrl::fromEncoded(FileUri(nativePath), QUrl::StrictMode);
}

QByteArray FindProgram(const QByteArray& program) {
    if (program.isEmpty()) return {};
    if (program.contains('/')) return IsProgramFile(program) ? program : QByteArray();
    QByteArray path = qgetenv("PATH");
    if (path.isEmpty()) path = "/usr/local/bin:/usr/bin:/bin";
    for (const QByteArray& folder : path.split(':')) {
        if (folder.isEmpty()) continue;
        const QByteArray candidate = folder + '/' + program;
        if (IsProgramFile(candidate)) return candidate;
    }
    return {};
}

QByteArray FindTerminal() {
    const QByteArray named = FindProgram(qgetenv("TERMINAL"));
    return named.isEmpty() ? FindProgram("x-terminal-emulator") : named;
}

bool DesktopLauncher::OpenPath(const QByteArray& nativePath) {
    return QDesktopServices::openUrl(NativeFileUrl(nativePath));
}

// Started as a grandchild, so that it never becomes our zombie; QProcess cannot be used, since it
// takes its arguments as QStrings and a name that is not UTF-8 would lose its bytes.
bool DesktopLauncher::StartProgram(const QByteArray& program, const QList<QByteArray>& arguments) {
    const QByteArray path = FindProgram(program);
    if (path.isEmpty()) return false;
    // Everything the children use is made before the fork: after it only calls that are safe
    // in a copy of a threaded process.
    std::vector<QByteArray> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild < 0) {
            WriteErrno(report[1]);
            _exit(1);
        }
        if (grandchild > 0) _exit(0);
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &plain, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path.constData(), argv.data(), environ);
        WriteErrno(report[1]);  // the pipe closes on a successful exec, with nothing written
        _exit(127);
    }
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return false;
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    return got == 0;
}

bool DesktopLauncher::CallFileManager(const QString& method, const QList<QByteArray>& nativePaths) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QStringList uris;
    for (const QByteArray& path : nativePaths) uris << QString::fromLatin1(FileUri(path));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                       QStringLiteral("org.freedesktop.FileManager1"), method);
    call << uris << QString();
    QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

DesktopLauncher& GetLauncher() {
    return *gLauncher;
}

void SetLauncher(DesktopLauncher* launcher) {
    gLauncher = launcher ? launcher : &gRealLauncher;
}

}  // namespace kestrel
