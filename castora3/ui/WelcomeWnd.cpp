// WelcomeWnd: the welcome and connection window (see WelcomeWnd.h).
#include "WelcomeWnd.h"

#include <sys/stat.h>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "platform/Process.h"
#include "ui/CQRStatic.h"
#include "ui/ConnectionText.h"
#include "ui/MyButton.h"
#include "ui/ResourcePictures.h"

namespace castora3 {

namespace {

// Names the section "dialog172", in which setDialogLanguage looks up this window's title and
// control texts.
constexpr int kTemplateId = 172;
constexpr QRgb kBandColour = 0xFF4C81D1;
constexpr QRgb kGrey = 0xFF8B929C;
constexpr QRgb kRed = 0xFFFF3131;
constexpr int kButtonSize = 16;
constexpr int kButtonY = 24;

// True only when stat succeeds and the path is a regular file, so a folder named index.html does
// not count.
bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A frameless tool window: the painted blue band takes the place of a caption, and mousePressEvent
// makes that band drag the window.
WelcomeWnd::WelcomeWnd(Context context)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), context_(std::move(context))
{
    // paintEvent covers every pixel, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The children exist before initDialog runs, because it styles, shows and places them.
    menuButton_ = new MyButton(this);
    helpButton_ = new MyButton(this);
    closeButton_ = new MyButton(this);
    qr_ = new CQRStatic(this);
    for (MyButton* b : {menuButton_, helpButton_, closeButton_})
        b->resize(kButtonSize, kButtonSize);
    // Closing only hides the window, and show(true) brings it back.
    connect(closeButton_, &QAbstractButton::clicked, this, [this] { show(false); });
    connect(helpButton_, &QAbstractButton::clicked, this, [this] {
        plat::openWithDesktop(context_.programDir + "/data/index.html");
    });
    connect(menuButton_, &QAbstractButton::clicked, this, [this] {
        // When showSettings is empty, the menu button does nothing.
        if (context_.showSettings)
            context_.showSettings();
    });
    initDialog();
}

WelcomeWnd::~WelcomeWnd() = default;

QString WelcomeWnd::tr8(const char* text) const
{
    // Looks the text up in the section of this source file, so the language file must list these
    // texts under that section.
    return QString::fromStdWString(glossa::translateFor(text, __FILE__));
}

void WelcomeWnd::initDialog()
{
    glossa::setDialogLanguage(this, kTemplateId);
    titleIcon_ = loadPngResource(176);
    deviceIcon_ = loadPngResource(174);
    styleButtons();
    // Computed before the help button's visibility is set and before layOut runs, since both read
    // it.
    helpExists_ = fileExists(context_.programDir + "/data/index.html");
    // Without a provider, the QR text is built from address 0.
    const std::uint32_t address = context_.boundAddress ? context_.boundAddress() : 0;
    qr_->setText(connectionText(address).c_str());
    helpButton_->setVisible(helpExists_);
    // Set before the geometry changes so that resizeEvent may lay out from now on; layOut is also
    // called directly, so the controls are placed even if no resize event arrives.
    initialised_ = true;
    setGeometry(0, 0, kWidth, kHeight);
    layOut(kWidth);
}

void WelcomeWnd::styleButtons()
{
    menuButton_->setIconMode();
    menuButton_->setStyle("{'background': '#4c81d1', 'border': '#000000 0 0', 'icon': '%d'}", 177);
    menuButton_->setPressedStyle("{}");
    menuButton_->setPadding(1);
    helpButton_->copyStyle(*menuButton_, 175);
    helpButton_->setPadding(1);
    closeButton_->copyStyle(*menuButton_, 173);
    closeButton_->setPadding(2);
}

bool WelcomeWnd::helpShown() const
{
    return helpExists_;
}

void WelcomeWnd::layOut(int cx)
{
    closeButton_->move(cx - 36, kButtonY);
    // For cx 440, the close button sits at x 404, help at 376 and the menu at 346; without help,
    // the hidden help button shares x 404 with close and the menu moves right to 374.
    const int helpX = helpExists_ ? cx - 64 : cx - 36;
    helpButton_->move(helpX, kButtonY);
    menuButton_->move(helpX - 30, kButtonY);
    // The QR code keeps a fixed 234-pixel square whatever the width.
    qr_->setGeometry(104, 107, 234, 234);
}

void WelcomeWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Resize events that arrive before initDialog has finished are not laid out.
    if (initialised_)
        layOut(width());
}

void WelcomeWnd::show(bool on)
{
    // Only a change of state acts: a second show(true) neither raises nor focuses the window, and
    // bringToFront is what does that.
    if (on && !isVisible()) {
        QWidget::show();
        activateWindow();
        setFocus();
    } else if (!on && isVisible()) {
        hide();
    }
}

void WelcomeWnd::bringToFront()
{
    raise();
    activateWindow();
}

void WelcomeWnd::setPeer(std::uint32_t addressNetworkOrder)
{
    // Zero means no phone is connected; paintStatus reads this value on the repaint that update
    // schedules.
    peer_ = addressNetworkOrder;
    update();
}

void WelcomeWnd::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    // Everything is painted into this picture and then copied to the window in one draw, so a
    // repaint never shows half a frame.
    QImage buffer(w, h, QImage::Format_ARGB32);
    QPainter p(&buffer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(0, 0, w, h, Qt::white);
    p.fillRect(0, 0, w, kBandHeight, QColor::fromRgba(kBandColour));
    if (!titleIcon_.isNull())
        p.drawImage(QRect(20, 19, 24, 24), titleIcon_);

    // The fonts follow the display scale: at 1.5 the title is 24 points and the other texts are
    // 18.
    const float scale = context_.dpiScale ? context_.dpiScale() : 1.0f;
    QFont large(tr8("微软雅黑"));
    large.setPointSizeF(16 * scale);
    QFont small(large);
    small.setPointSizeF(12 * scale);

    p.setFont(large);
    p.setPen(Qt::white);
    const std::string title = context_.productTitle ? context_.productTitle() : std::string();
    p.drawText(QRectF(54, 19, w, 24), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(title));

    p.setFont(small);
    p.setPen(QColor::fromRgba(kGrey));
    p.drawText(QRectF(0, 365, w, 24), Qt::AlignHCenter | Qt::AlignVCenter, tr8("客户端扫描二维码连接"));

    const QString device =
        tr8("设备名称: ") + QString::fromStdWString(context_.srvName ? context_.srvName() : std::wstring());
    const qreal tw = QFontMetricsF(small).horizontalAdvance(device);
    const int iconW = deviceIcon_.isNull() ? 0 : deviceIcon_.width();
    // Centres the icon and the text together: for w 440, a 200-pixel text and a 20-pixel icon, x
    // is 110 and the text starts at 136.
    const int x = static_cast<int>((w - tw - iconW) * 0.5);
    if (!deviceIcon_.isNull())
        p.drawImage(x, 413, deviceIcon_);
    p.setPen(Qt::black);
    p.drawText(QRectF(x + iconW + 6, 409, w, 24), Qt::AlignLeft | Qt::AlignTop, device);

    paintStatus(p, small, w, h);
    p.end();
    QPainter(this).drawImage(0, 0, buffer);
}

void WelcomeWnd::paintStatus(QPainter& p, const QFont& small, int w, int h)
{
    const QRectF line(0, h - 54, w, 24);
    p.setPen(QColor::fromRgba(kGrey));
    // With no peer, the disconnect area is left as it was last painted; mousePressEvent ignores it
    // while peer_ is 0.
    if (peer_ == 0) {
        p.drawText(line, Qt::AlignCenter, tr8("等待连接"));
        return;
    }
    const QString status = QString::fromStdString(bedrock::ip2string(peer_)) + " " + tr8("已连接");
    p.drawText(line, Qt::AlignCenter, status);
    const QFontMetricsF metrics(small);
    const QRectF box = metrics.boundingRect(line, Qt::AlignCenter, status);
    const QString off = tr8("断开");
    // The disconnect label starts 10 pixels to the right of the measured status text.
    const QRectF offLine(box.x() + box.width() + 10, h - 54, w, 24);
    p.setPen(QColor::fromRgba(kRed));
    p.drawText(offLine, Qt::AlignLeft | Qt::AlignVCenter, off);
    const QRectF drawn = metrics.boundingRect(offLine, Qt::AlignLeft | Qt::AlignVCenter, off);
    // Records where the label was drawn, because clicks are matched against the painted text; the
    // area exists only after a paint with a peer.
    disconnectArea_ = QRectF(offLine.x(), drawn.y(), metrics.horizontalAdvance(off), drawn.height());
}

void WelcomeWnd::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // Left and top edges inside, right and bottom outside.
    const bool onDisconnect = peer_ != 0 && at.x() >= disconnectArea_.left() &&
                              at.x() < disconnectArea_.right() && at.y() >= disconnectArea_.top() &&
                              at.y() < disconnectArea_.bottom();
    // A left click inside the recorded area disconnects every phone.
    if (event->button() == Qt::LeftButton && onDisconnect && context_.disconnectAll)
        context_.disconnectAll();
    // Only a left press within the 62-pixel band moves the window.
    if (event->button() == Qt::LeftButton && at.y() >= 0 && at.y() < kBandHeight) {
        // The title band moves the window, as a caption would.
        if (windowHandle() && windowHandle()->startSystemMove())
            return;
        // When the window system cannot move the window, it follows the mouse itself, using the
        // offset recorded here.
        dragging_ = true;
        // For a press at global (500, 300) on a frame whose corner is at (400, 250), the offset is
        // (100, 50); a move to (520, 310) then places the window at (420, 260).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void WelcomeWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        move(event->globalPosition().toPoint() - dragOffset_);
    QWidget::mouseMoveEvent(event);
}

void WelcomeWnd::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends a manual drag, whatever the button.
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace castora3
