// The update page as a server may send it: an archive name found in it is "<name>XXXX.zip" with
// four plain visible characters that cannot leave the download folder.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "desktop/update_check.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrel;
    const QByteArray page(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray name : {QByteArray("Kestrel_"), QByteArray("k")}) {
        const QString archive = FindUpdateArchive(page, name);
        if (archive.isEmpty()) continue;
        if (!archive.startsWith(QString::fromLatin1(name)) ||
            !archive.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ||
            archive.size() != name.size() + 8)
            fuzz::Fail("an archive name not of the form <name>XXXX.zip");
        const QString version = ArchiveVersion(archive);
        if (version.size() != 4) fuzz::Fail("a version of other than four characters");
        for (const QChar c : version)
            if (c.unicode() <= 0x20 || c.unicode() >= 0x7f || c == u'/' || c == u'\\')
                fuzz::Fail("a version character that is not plain visible ASCII");
        if (!page.contains(archive.toLatin1()) &&
            !page.toLower().contains(archive.toLatin1().toLower()))
            fuzz::Fail("an archive name that is not in the page");
    }
    return 0;
}
