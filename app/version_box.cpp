/*
 * Shows a version box with an animated bird, whose Update button looks for a newer archive on the
 * update site and downloads it. TAboutDialog::Execute copies its settings into a TVersionBox on
 * the stack and runs it. Both network steps wait in nested event loops, so the animation and
 * further clicks are handled while the first click is still on the stack. The box's check_,
 * download_ and idle_ tell that re-entered code what is under way: leaving the box cancels a check
 * but is refused during a download. Folder choice, opened folders and opened addresses go through
 * a replaceable UpdateShell.
 */
#include "app/version_box.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QtMath>
#include <climits>

#include "app/main_window.h"
#include "app/widget_kit.h"
#include "desktop/update_check.h"

namespace kestrel {

namespace {

UpdateShell gRealShell;
// Never null: SetUpdateShellForTesting puts the built-in shell back for a null argument, and
// GetUpdateShell dereferences this without a check.
UpdateShell* gShell = &gRealShell;

constexpr int kIconSize = 64;
constexpr int kChunk = 1024;  // the progress bar moves one step per this many bytes

// The size is in pixels, like the fixed label rectangles it has to fit, so it does not follow the
// font DPI.
QFont MinchoFont(int pixels) {
    QFont font(QStringLiteral("IPAPMincho"));
    font.setPixelSize(pixels);
    return font;
}

// One frame of the program's icon: a kestrel hovering, wings up (frame 0) or down (frame 1).
void PaintBird(QPainter& painter, int left, bool wingsDown) {
    // The matching restore undoes the shift, so the second bird is placed from the sheet's own
    // origin and not from the first one.
    painter.save();
    painter.translate(left, 0);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor back(168, 92, 44), belly(232, 190, 140), dark(60, 40, 30);
    QPainterPath wings;
    // Height of the wing ends in the 64-unit square. With y growing downwards, 8 lies above the
    // shoulder at 30 (wings up) and 50 below it (wings down).
    const qreal tip = wingsDown ? 50 : 8;
    wings.moveTo(32, 30);
    wings.cubicTo(22, 24, 10, tip, 2, tip + (wingsDown ? 2 : -2));
    wings.cubicTo(12, tip + 4, 22, 34, 32, 38);
    wings.cubicTo(42, 34, 52, tip + 4, 62, tip + (wingsDown ? 2 : -2));
    wings.cubicTo(54, tip, 42, 24, 32, 30);
    painter.setPen(QPen(dark, 1.2));
    painter.setBrush(back);
    painter.drawPath(wings);
    painter.setBrush(belly);
    painter.drawEllipse(QRectF(26, 22, 12, 26));  // body
    painter.setBrush(back);
    painter.drawEllipse(QRectF(27, 14, 10, 10));  // head
    QPainterPath tail;
    tail.moveTo(28, 46);
    tail.lineTo(32, 60);
    tail.lineTo(36, 46);
    painter.drawPath(tail);
    painter.setBrush(dark);
    painter.drawEllipse(QRectF(29.5, 17, 2, 2));
    painter.drawEllipse(QRectF(32.5, 17, 2, 2));
    painter.restore();
}

// The two frames side by side on pure blue, the colour that marks transparent pixels. The bird
// is drawn from its outlines at the screen's pixel ratio, so a scaled screen shows it sharp.
QPixmap AnimationFrames(qreal ratio) {
    // Sizes are in device pixels: a ratio of 1.5 gives 192 by 96. Rounding up keeps a fractional
    // ratio from cutting off the last column or row.
    QPixmap frames(qCeil(2 * kIconSize * ratio), qCeil(kIconSize * ratio));
    frames.fill(QColor(0, 0, 255));
    QPainter painter(&frames);
    painter.scale(ratio, ratio);
    PaintBird(painter, 0, /*wingsDown=*/false);
    PaintBird(painter, kIconSize, /*wingsDown=*/true);
    // The painter must let go of the pixmap before its mask can be changed.
    painter.end();
    frames.setMask(frames.createMaskFromColor(QColor(0, 0, 255), Qt::MaskInColor));
    // Set only after painting. A pixmap that already carried the ratio would make QPainter scale
    // by it too, on top of the explicit scale call.
    frames.setDevicePixelRatio(ratio);
    return frames;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

}  // namespace

// ---- the desktop side

QString UpdateShell::ChooseSaveFolder(QWidget* owner, const QString& title) {
    return QFileDialog::getExistingDirectory(
        owner, title, QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

void UpdateShell::OpenFolder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void UpdateShell::OpenAddress(const QUrl& address) {
    QDesktopServices::openUrl(address);
}

UpdateShell& GetUpdateShell() {
    return *gShell;
}

// The shell is borrowed, not owned: it must outlive its use here, or be taken out again by passing
// null.
void SetUpdateShellForTesting(UpdateShell* shell) {
    gShell = shell ? shell : &gRealShell;
}

// ---- TAboutDialog

void TAboutDialog::Execute(QWidget* owner) {
    // The box runs its own event loop, so a second request can arrive while it is open; that one
    // is dropped instead of opening another box.
    if (executing_) return;
    executing_ = true;
    {
        TVersionBox box(owner);
        box.StaticText1->setText(ApplicationTitle + QStringLiteral("  ") + VerNo);
        box.StaticText1->setStyleSheet(QStringLiteral("color: %1").arg(TitleFontColor.name()));
        box.Label2->setText(QStringLiteral("Programming by ") + ProgramerName);
        box.StaticText2->setText(VerNoMain);
        box.StaticText2->setStyleSheet(QStringLiteral("color: %1").arg(VerFontColor.name()));
        box.Label3->setText(Year);
        box.Label3->setStyleSheet(QStringLiteral("color: %1").arg(DateColor.name()));
        box.Label4->setText(Corp);
        // The settings must be in place before ExecDialog: showing the box runs the first
        // animation tick, which already reads these limits.
        box.JumpXY = JumpXY;
        box.StretchMax = StretchMax;
        box.UpdatePageName =
            UpdateFileName.isEmpty() ? QStringLiteral("UpdateFilePage.html") : UpdateFileName;
        box.UpdateName = UpdateName;
        box.UpdateFolderName = UpdateFolderName;
        box.UpdateDownFolder = UpdateDownFolder;
        box.VerStr = VerStr;
        box.NoChkDownLoad = NoChkDownLoad;
        // A screen of few colours cannot show the pale background well.
        QScreen* screen = box.screen();
        box.SetPanelColor(screen && screen->depth() <= 10 ? QColor(Qt::white) : BackColor);
        GetDialogs().ExecDialog(box);
    }
    // Cleared after the inner scope has destroyed the box, so two boxes never exist at once.
    executing_ = false;
}

// ---- TVersionBox

TVersionBox::TVersionBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("VersionBox"));
    setWindowTitle(QStringLiteral("バージョン情報"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPointSize(9);
    setFont(font);
    setFixedSize(298, 203);
    // The children must exist first: the next lines read the icon's position as the home for its
    // jitter and colour the panel.
    Build();
    home_ = Image1->pos();
    SetPanelColor(palette().color(QPalette::Window));
}

TVersionBox::~TVersionBox() = default;

void TVersionBox::Build() {
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 1, 298, 161);
    Panel1->setAutoFillBackground(true);
    // Without tracking, moves would arrive only while a button is held, and eventFilter could not
    // react to the pointer passing over.
    Panel1->setMouseTracking(true);
    Panel1->installEventFilter(this);

    Image1 = MakeLabel(Panel1, "Image1", QRect(8, 8, kIconSize, kIconSize));
    // Lets the label stretch its pixmap, so Timer1Timer can make the bird grow or shrink by
    // resizing the label alone.
    Image1->setScaledContents(true);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    Image2 = AnimationFrames(devicePixelRatioF());

    StaticText1 = MakeLabel(Panel1, "StaticText1", QRect(88, 21, 195, 20));
    StaticText1->setAlignment(Qt::AlignCenter);
    QFont title = MinchoFont(19);
    title.setBold(true);
    StaticText1->setFont(title);
    Label2 = MakeLabel(Panel1, "Label2", QRect(104, 45, 190, 16));
    Label2->setFont(MinchoFont(12));
    Label2->setStyleSheet(QStringLiteral("color: grey"));
    StaticText2 = MakeLabel(Panel1, "StaticText2", QRect(104, 65, 165, 14));
    StaticText2->setAlignment(Qt::AlignCenter);
    StaticText2->setToolTip(QStringLiteral("バージョン"));
    Label3 = MakeLabel(Panel1, "Label3", QRect(12, 142, 150, 16));
    Label3->setFont(MinchoFont(13));
    Label4 = MakeLabel(Panel1, "Label4", QRect(200, 142, 80, 16));
    Label4->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->setToolTip(QStringLiteral("Ostra Home"));
    Label4->installEventFilter(this);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 172, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    UpdateChkBtn = new QPushButton(QStringLiteral("Update"), this);
    UpdateChkBtn->setObjectName(QStringLiteral("UpdateChkBtn"));
    UpdateChkBtn->setGeometry(239, 172, 50, 25);
    UpdateChkBtn->setCursor(Qt::PointingHandCursor);
    // Otherwise this button would become the default one when focused, and Enter would start a
    // check instead of pressing OK.
    UpdateChkBtn->setAutoDefault(false);
    SetHint(UpdateChkBtn,
            QStringLiteral("更新ファイルを確認する|Ostraのサイトへ接続して最新のアップデートファイ"
                           "ルの有無を確認します。"));
    connect(UpdateChkBtn, &QPushButton::clicked, this, &TVersionBox::UpdateChkBtnClick);
    // The bar covers the same area as the OK button, so ShowDownloadState shows just one of the
    // two.
    ColorProgressBar1 = new QProgressBar(this);
    ColorProgressBar1->setObjectName(QStringLiteral("ColorProgressBar1"));
    ColorProgressBar1->setGeometry(15, 176, 209, 16);
    ColorProgressBar1->setTextVisible(false);
    ColorProgressBar1->hide();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TVersionBox::Timer1Timer);
}

// Keeps the colour for PaintIcon, which fills the background of each frame with it, and blanks the
// icon until the next tick draws the bird.
void TVersionBox::SetPanelColor(const QColor& color) {
    panelColor_ = color;
    QPalette palette = Panel1->palette();
    palette.setColor(QPalette::Window, color);
    Panel1->setPalette(palette);
    QPixmap blank(kIconSize, kIconSize);
    blank.fill(color);
    Image1->setPixmap(blank);
}

void TVersionBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TVersionBox::FormShow() {
    Label4->adjustSize();
    // Right-aligns the link 16 pixels from the panel's edge once its text is known: a label 60
    // wide lands at 298 - 60 - 16 = 222.
    Label4->move(Panel1->width() - Label4->width() - 16, 142);
    // Draws the first frame at once; the timer alone would leave the icon blank for 200 ms.
    Timer1Timer();
    Timer1->start();
}

void TVersionBox::closeEvent(QCloseEvent* event) {
    // The box is left through the abort or the end of a download, never in the middle of one.
    if (!idle_) {
        event->ignore();
        return;
    }
    Timer1->stop();
    QDialog::closeEvent(event);
}

// OK, Escape and the close button all end here. A download blocks it, because the objects in
// DownloadUpdate's stack frame are still in use; a running check is cancelled, and CheckPage then
// returns without a message.
void TVersionBox::done(int result) {
    if (!idle_) return;
    if (check_) check_->Cancel();
    Timer1->stop();
    QDialog::done(result);
}

// Copies one square out of the two-frame sheet. At ratio 2, frame 1 is read from x = 128, 128
// pixels wide, and drawn over the panel colour, which shows through the masked pixels.
void TVersionBox::PaintIcon(int frame) {
    const qreal ratio = Image2.devicePixelRatio();
    QPixmap canvas(qCeil(kIconSize * ratio), qCeil(kIconSize * ratio));
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(panelColor_);
    QPainter painter(&canvas);
    // The source square in the frames' own pixels.
    painter.drawPixmap(QRectF(0, 0, kIconSize, kIconSize), Image2,
                       QRectF(kIconSize * frame * ratio, 0, kIconSize * ratio, kIconSize * ratio));
    painter.end();
    Image1->setPixmap(canvas);
}

void TVersionBox::Timer1Timer() {
    PaintIcon(frame_);
    // Flipped after painting, so a value of 1 below means that frame 0 has just been drawn: jitter
    // follows wings up, breathing follows wings down.
    frame_ = 1 - frame_;
    QRandomGenerator* random = QRandomGenerator::global();
    if (frame_ == 1) {
        // A small jitter around the home position.
        const auto jitter = [&] {
            if (JumpXY <= 0) return 0;
            int d = static_cast<int>(random->bounded(JumpXY));
            // Folds the upper half to negative offsets: with JumpXY 6, the draws 0 to 3 stay, 4
            // becomes -2 and 5 becomes -1.
            if (d > JumpXY / 2) d -= JumpXY;
            return d;
        };
        const int dx = jitter();
        const int dy = jitter();
        // Offsets start from home_, not from the current position, so the jitter cannot add up and
        // carry the icon away.
        Image1->move(home_ + QPoint(dx, dy));
    } else {
        // The icon breathes: it grows or shrinks a pixel at a time within its limits.
        const int r = static_cast<int>(random->bounded(10));
        // Of the ten draws, 6 to 9 grow, 0 to 4 shrink and 5 does nothing. A growth_ that
        // eventFilter has set beyond the limits can only move back towards them.
        if (r > 5 && growth_ < StretchMax)
            ++growth_;
        else if (r <= 4 && growth_ > -StretchMax)
            --growth_;
    }
    Image1->resize(kIconSize + growth_, kIconSize + growth_);
}

// The pointer only sets growth_ here; the size changes at the next timer tick. Moving over the
// icon makes it 74 pixels wide, pressing it 54.
bool TVersionBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1) {
        if (event->type() == QEvent::MouseMove && !pressed_) {
            growth_ = 10;
        } else if (event->type() == QEvent::MouseButtonPress) {
            growth_ = -10;
            // Keeps later moves over the icon from replacing the shrink with growth, until the
            // panel itself sees a move.
            pressed_ = true;
        }
    } else if (watched == Panel1 && event->type() == QEvent::MouseMove) {
        pressed_ = false;
    } else if (watched == Label4 && event->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label4Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TVersionBox::Label4Click() {
    GetUpdateShell().OpenAddress(QUrl(UpdateBaseAddress()));
}

void TVersionBox::Message(const QString& text) {
    GetDialogs().ShowMessage(this, text);
}

}  // namespace kestrel

// ---- the update check

namespace kestrel {

// One button with three meanings, chosen by state: abort a download, cancel a check, or start a
// check. The first two arrive from inside the nested loop of an earlier call to this method.
void TVersionBox::UpdateChkBtnClick() {
    if (!idle_) {
        // A click during a download asks for its abort; it is not a second check.
        idle_ = true;
        if (download_) download_->Abort();
        return;
    }
    if (check_) {
        // A click while the page is read stops the check.
        check_->Cancel();
        return;
    }
    QByteArray page;
    // On false there is nothing left to report: CheckPage has shown its failure, or the check was
    // cancelled.
    if (!CheckPage(page)) return;
    archiveName_ = FindUpdateArchive(page, UpdateName.toUtf8());
    if (archiveName_.isEmpty()) {
        Message(QStringLiteral("アップデートファイルが有りません！"));
        return;
    }
    // Byte-wise, so "1136" is older than "1140".
    if (VerStr.toUtf8() < ArchiveVersion(archiveName_).toUtf8() || NoChkDownLoad)
        DownloadUpdate();
    else
        Message(QStringLiteral("お使いのソフトは最新のバージョンです。"));
}

namespace {

// The status is used only for an HTTP error. CheckPage filters out None and Cancelled beforehand,
// so the default text serves the remaining failures.
QString FailureText(UpdateFailure failure, int status) {
    switch (failure) {
        case UpdateFailure::TimedOut:
            return QStringLiteral("更新サイトから時間内に応答がありませんでした。");
        case UpdateFailure::HttpError:
            return QStringLiteral("更新サイトがエラーを返しました（HTTP %1）。").arg(status);
        case UpdateFailure::Proxy:
            return QStringLiteral("プロキシサーバーに接続できません。");
        case UpdateFailure::Insecure:
            return QStringLiteral("更新サイトと安全に接続できません。");
        case UpdateFailure::Broken:
            return QStringLiteral("更新サイトとの接続が途中で切れました。");
        default:
            return QStringLiteral("インターネットに接続できません。");
    }
}

}  // namespace

// Fetches the page while an event loop keeps the box alive, and returns as if it were synchronous.
// The caller's page is written only on success.
bool TVersionBox::CheckPage(QByteArray& page) {
    const QUrl address(UpdateCheckAddress(UpdateBaseAddress(), UpdateFolderName, UpdatePageName));
    UpdatePageFetch fetch;
    UpdateFailure failure = UpdateFailure::None;
    bool ended = false;
    QEventLoop loop;
    connect(&fetch, &UpdatePageFetch::Finished, &loop, [&](UpdateFailure why) {
        failure = why;
        ended = true;
        loop.quit();
    });
    // The box goes on taking input: its buttons, Escape and its close button stop the check.
    check_ = &fetch;
    UpdateChkBtn->setText(QStringLiteral("中止"));
    setCursor(Qt::BusyCursor);
    fetch.Start(address);
    // Finished may come during Start already. A quit sent to a loop that is not yet running is
    // lost, so without this flag exec would wait for a signal that has passed.
    if (!ended) loop.exec();
    // The fetch is a local object: the pointer is cleared before a message can pump events, so
    // that no click or close reaches a finished fetch.
    check_ = nullptr;
    unsetCursor();
    UpdateChkBtn->setText(QStringLiteral("Update"));
    // Silent, since the cancel came from the user, who may have closed the box by it.
    if (failure == UpdateFailure::Cancelled) return false;
    if (failure != UpdateFailure::None) {
        Message(FailureText(failure, fetch.HttpStatus()));
        return false;
    }
    page = fetch.Page();
    return true;
}

void TVersionBox::ShowDownloadState(bool running) {
    ColorProgressBar1->setVisible(running);
    OKButton->setVisible(!running);
    UpdateChkBtn->setText(running ? QStringLiteral("中止") : QStringLiteral("Update"));
}

// Asks for consent and a folder, then downloads in a nested loop and reports the result. Every
// return before the loop leaves idle_ and download_ untouched, so there is nothing to undo.
void TVersionBox::DownloadUpdate() {
    if (!GetDialogs().AskYesNo(this, QStringLiteral("Update"),
                               QStringLiteral("最新のアップデートファイルが見つかりました。\n'") +
                                   archiveName_ + QStringLiteral("' をダウンロードしますか？")))
        return;
    const QString folder =
        GetUpdateShell().ChooseSaveFolder(this, QStringLiteral("保存先を選択して下さい"));
    if (folder.isEmpty()) return;
    const QString target = QDir(folder).filePath(archiveName_);
    const QUrl address(UpdateDownloadAddress(UpdateBaseAddress(), UpdateDownFolder, archiveName_));

    UpdateDownload download;
    if (!download.Start(address, target)) {
        Message(QStringLiteral("保存先にファイルを作成できません。\n") +
                QDir::toNativeSeparators(folder));
        return;
    }
    download_ = &download;
    // Until the server says how much comes, the bar only shows that something happens.
    ColorProgressBar1->setRange(0, 0);
    connect(&download, &UpdateDownload::Progress, this, [this](qint64 received, qint64 total) {
        if (total <= 0) return;
        // Rounded up so that a partial chunk counts as a step: 2500 bytes give 3 steps, and 2048
        // received bytes show as 2. The clamp keeps the count within the bar's int range.
        const qint64 steps = (total + kChunk - 1) / kChunk;
        ColorProgressBar1->setRange(0, static_cast<int>(std::min<qint64>(steps, INT_MAX)));
        ColorProgressBar1->setValue(static_cast<int>(std::min<qint64>(received / kChunk, steps)));
    });
    ShowDownloadState(true);
    // From here closeEvent and done refuse to leave the box, and the Update button means abort.
    idle_ = false;

    // Stays in place if the loop ends without a Finished signal, which is then reported like a
    // read error.
    UpdateDownload::Result result = UpdateDownload::Result::NotStarted;
    QEventLoop loop;
    connect(&download, &UpdateDownload::Finished, &loop, [&](UpdateDownload::Result done) {
        result = done;
        loop.quit();
    });
    loop.exec();
    // Cleared before the messages below, which may pump events, because the download dies with
    // this function.
    download_ = nullptr;
    ShowDownloadState(false);

    switch (result) {
        case UpdateDownload::Result::Aborted:
            Message(QStringLiteral("ダウンロードを中止しました。"));
            break;
        case UpdateDownload::Result::TooLarge:
            Message(QStringLiteral("更新ファイルが大きすぎるため、ダウンロードを中止しました。"));
            break;
        case UpdateDownload::Result::TimedOut:
            Message(QStringLiteral("ダウンロードが時間内に終わらないため、中止しました。"));
            break;
        case UpdateDownload::Result::ReadError:
        case UpdateDownload::Result::NotStarted:
            Message(QStringLiteral("down load error"));
            break;
        case UpdateDownload::Result::Saved:
            // The archive is only saved: the person opens it when they choose to.
            GetUpdateShell().OpenFolder(folder);
            break;
    }
    // Released last, so unless an abort click has already done it, the box cannot be left before
    // the result has been shown.
    idle_ = true;
}

}  // namespace kestrel
