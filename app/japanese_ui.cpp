#include "app/japanese_ui.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace kestrel {

QWidget* UseJapaneseUi(QWidget* parent) {
    // Owned by the application object: a new application object (one per test program at most,
    // but nothing forbids more) gets its own.
    static QPointer<QTranslator> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed) return parent;
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    auto* translator = new QTranslator(app);
    // qtbase holds the texts of the widgets and dialogs; without the translations package the
    // texts stay English and nothing else changes.
    if (translator->load(japanese, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    installed = translator;
    return parent;
}

}  // namespace kestrel
