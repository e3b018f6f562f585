// The companions' data files as they may be found (any encoding, damaged, odd lengths): what
// loads writes back to a file that loads to the same lines, and registering a binder's rows keeps
// the INI rules.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/companion_files.h"
#include "fuzz/fuzz_support.h"
#include "index/list_files.h"

namespace {

using namespace kestrel;

template <class Text>
void Register(QList<Text> lines, const Text& binder, const QList<BinderItem<Text>>& items) {
    IniLines<Text> folders{lines}, selections{lines};
    RegisterInBinder(folders, selections, binder, items);
    if (!folders.HasSection(binder)) fuzz::Fail("a binder without its section after registering");
    folders.SetKey(binder, binder, binder);
    if (!folders.HasKey(binder, binder)) fuzz::Fail("a key set is not found");
}

void CodePageFile(const QString& path) {
    QList<QByteArray> lines;
    if (ReadCodePageLines(path, lines) != CompanionFile::Loaded) return;
    if (!WriteCodePageLines(path, lines)) fuzz::Fail("loaded lines cannot be written");
    QList<QByteArray> again;
    if (ReadCodePageLines(path, again) != CompanionFile::Loaded || again != lines)
        fuzz::Fail("write -> read changed the code-page lines");
    Register<QByteArray>(lines, "binder", {{"/home/me/a", "x.txt"}, {"/", ""}});
}

void Utf16File(const QString& path) {
    QStringList lines;
    if (ReadUtf16Lines(path, lines) != CompanionFile::Loaded) return;
    if (!WriteUtf16Lines(path, lines)) fuzz::Fail("loaded lines cannot be written");
    QStringList again;
    if (ReadUtf16Lines(path, again) != CompanionFile::Loaded || again != lines)
        fuzz::Fail("write -> read changed the UTF-16 lines");
    Register<QString>(lines, QStringLiteral("資料"),
                      {{QStringLiteral("/home/me/写真"), QStringLiteral("a.png")}});
    QStringList title;
    ReadUtf16Lines(path, title, /*titleFile=*/true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& appDir = fuzz::FreshAppDir();
    const std::string path = DataDir(appDir) + "companion.dat";
    // The first byte says whose file it is.
    fuzz::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const QString qpath = QString::fromStdString(path);
    if (data[0] & 1)
        Utf16File(qpath);
    else
        CodePageFile(qpath);
    return 0;
}
