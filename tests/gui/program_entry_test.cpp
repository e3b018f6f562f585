// The programs started as a user starts them, without a display: --version answers with the
// project's version, and a start that needs a window names only what that copy of the program
// offers instead.

#include <QFile>
#include <QProcess>
#include <QTest>

#include "kestrel_version.h"
#include "test_support.h"

namespace {

struct Run {
    int exitCode = -1;  // -1: did not start or end in time, or crashed
    QString out, err;
};

Run RunWithoutDisplay(const QString& program, const QStringList& arguments) {
    Run run;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
    return run;
}

}  // namespace

class ProgramEntryTest : public QObject {
    Q_OBJECT

  private slots:
    void versionNeedsNoDisplay_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
#ifdef KESTREL_PATH
        QTest::newRow("kestrel") << QStringLiteral(KESTREL_PATH) << QStringLiteral("kestrel");
#endif
        QTest::newRow("lantern") << QStringLiteral(LANTERN_PATH) << QStringLiteral("lantern");
    }
    void versionNeedsNoDisplay() {
        QFETCH(QString, program);
        QFETCH(QString, name);
        const Run run = RunWithoutDisplay(program, {QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, name + QLatin1Char(' ') + QLatin1String(kKestrelVersion) + '\n');
        QCOMPARE(run.err, QString());
    }

    // The build folder may point at the source tree's scripts; a copy elsewhere has only itself
    // and kestrel-find beside it.
    void noDisplayNamesWhatThisCopyHas() {
#ifndef KESTREL_PATH
        QSKIP("the program is not built");
#else
        const Run inBuild = RunWithoutDisplay(QStringLiteral(KESTREL_PATH), {});
        QCOMPARE(inBuild.exitCode, 1);
        QVERIFY2(inBuild.err.contains(QStringLiteral("scripts/screenshot")),
                 qPrintable(inBuild.err));

        kestrel::testing::TempDir dir;
        const QString folder = QString::fromStdString(dir / "portable");
        kestrel::testing::MakeDir(dir / "portable/data");
        const QString program = folder + QStringLiteral("/kestrel");
        QVERIFY(QFile::copy(QStringLiteral(KESTREL_PATH), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const Run copy = RunWithoutDisplay(program, {});
        QCOMPARE(copy.exitCode, 1);
        QVERIFY2(copy.err.contains(QStringLiteral("DISPLAY")), qPrintable(copy.err));
        QVERIFY2(copy.err.contains(folder + QStringLiteral("/kestrel-find --update")),
                 qPrintable(copy.err));
        QVERIFY2(!copy.err.contains(QStringLiteral("scripts/")), qPrintable(copy.err));
#endif
    }
};

QTEST_MAIN(ProgramEntryTest)
#include "program_entry_test.moc"
