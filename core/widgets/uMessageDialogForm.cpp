/*
 * Shows one modal message with a header, a picture and one to three buttons, and gives back the
 * pressed button's result. Prepare does the setup: it takes the width from the text, lets doResize
 * derive the height, centres the box and gives the buttons their roles through setRole. Those
 * roles also fix which button has the first focus and which one Escape presses. Prepare has to run
 * before the box is shown; the buttons and the window frame then close it through done.
 */
#include "core/widgets/uMessageDialogForm.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <atomic>
#include <cmath>

namespace {

// Designed geometry of the box.
constexpr int kMargin = 8;
constexpr int kPictureSize = 58;
constexpr int kMessageTop = 72;
constexpr int kButtonGap = 16; // between the message and the buttons
constexpr QRect kHeader(72, 23, 221, 25);
constexpr int kDesignedWidth = 372;
constexpr int kDesignedHeight = 152;
// 372 - (72 + 221) = 79 pixels to the right of the header, which doResize keeps at other widths.
constexpr int kHeaderRightGap =
    kDesignedWidth - (kHeader.left() + kHeader.width()); // the header stretches with the box
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kMaxTextWidth = 500;
constexpr int kMinClientWidth = 300;
// Three buttons need 3 * (100 + 8) + 8 = 332 pixels; at the usual 300, placeButtons would put bt3
// at -24, outside the box.
constexpr int kMinClientWidthThreeButtons = 360;
constexpr int kMinWidth = 250;
constexpr int kMinWidthThreeButtons = 350;
constexpr int kMinHeight = 100;
constexpr QRgb kPictureBackground = 0xFF444444;

std::atomic<int> closedBoxCounter{0};

// A button caption: "&" marks the mnemonic, so a "&" of the text itself is doubled.
QString buttonCaption(const char *key)
{
    return QLatin1Char('&') + EscapeAmpersands(TResourceManager::LoadString(QLatin1String(key)));
}

int countButtons(TMsgDlgButtons buttons)
{
    int n = 0;
    for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel, mbHelp})
        n += buttons.testFlag(b) ? 1 : 0;
    return n;
}

} // namespace

// Qt::CustomizeWindowHint turns off the default title bar controls, so only the ones listed here
// appear. The child widgets belong to the dialog and are deleted with it.
TMessageDialogForm::TMessageDialogForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      Image1(new QLabel(this)), lHeader(new QLabel(this)), lMessage(new QLabel(this)), bt1(new QPushButton(this)),
      bt2(new QPushButton(this)), bt3(new QPushButton(this))
{
    setWindowTitle(QStringLiteral("Quarvelstone"));
    setModal(true);
    Image1->setGeometry(kMargin, kMargin, kPictureSize, kPictureSize);

    QFont headerFont = lHeader->font();
    headerFont.setPointSize(16);
    lHeader->setFont(headerFont);
    lHeader->setAlignment(Qt::AlignCenter);
    lHeader->setTextFormat(Qt::PlainText);

    // Messages carry file names and tag texts: never read them as markup.
    lMessage->setTextFormat(Qt::PlainText);
    lMessage->setWordWrap(true);
    lMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lMessage->move(kMargin, kMessageTop);

    for (QPushButton *b : {bt1, bt2, bt3}) {
        b->resize(kButtonWidth, kButtonHeight);
        b->installEventFilter(this); // arrow keys move between the buttons, not Qt's focus chain
    }
    resize(kDesignedWidth, kDesignedHeight);
}

QPushButton *TMessageDialogForm::button(int index) const
{
    switch (index) {
    case 1: return bt1;
    case 2: return bt2;
    case 3: return bt3;
    default: return nullptr;
    }
}

// Gives a button its caption, its result and its part in the keyboard handling. The table is
// indexed by the enum value, so it has to keep the order of Role.
void TMessageDialogForm::setRole(QPushButton *button, Role role)
{
    struct TRole {
        const char *key;
        int result;
    };
    static const TRole roles[] = {
        {"MSG_YES", mrYes}, {"MSG_NO", mrNo}, {"MSG_OK", mrOk}, {"MSG_CANCEL", mrCancel}, {"MSG_INFO", mrHelp}};
    const TRole &r = roles[int(role)];
    button->setText(buttonCaption(r.key));
    // A button may get a new role when Prepare runs again; without this its earlier result would
    // stay connected and be sent as well.
    button->disconnect(this);
    const int result = r.result;
    connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
    if (role == Role::Yes || role == Role::OK) {
        button->setDefault(true);
        foc = button;
        if (role == Role::OK)
            okButton = button;
    } else if (role == Role::Cancel) {
        cancelButton = button;
    } else if (role == Role::Help && cancelButton == button) {
        cancelButton = nullptr; // Escape never asks for help
    }
}

void TMessageDialogForm::setPicture(TMsgDlgType kind)
{
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (kind) {
    case mtError: icon = QStyle::SP_MessageBoxCritical; break;
    case mtWarning: icon = QStyle::SP_MessageBoxWarning; break;
    case mtConfirmation: icon = QStyle::SP_MessageBoxQuestion; break;
    case mtInformation:
    case mtCustom: break;
    }
    QPixmap picture(kPictureSize, kPictureSize);
    picture.fill(QColor::fromRgba(kPictureBackground));
    QPainter painter(&picture);
    // The symbol gets at most 58 - 2 * 8 = 42 pixels; a smaller one is centred, so a 32 pixel icon
    // starts at (58 - 32) / 2 = 13.
    const QPixmap symbol = style()->standardIcon(icon).pixmap(kPictureSize - 2 * kMargin);
    painter.drawPixmap((kPictureSize - symbol.width()) / 2, (kPictureSize - symbol.height()) / 2, symbol);
    Image1->setPixmap(picture);
}

void TMessageDialogForm::Prepare(const QString &text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    static const char *const headerKeys[] = {"MSG_WARN", "MSG_ERROR", "MSG_INFO", "MSG_CONFIRMATION", "MSG_INFO"};
    // Indexed by the value of kind, so the keys have to keep the order of TMsgDlgType.
    lHeader->setText(TResourceManager::LoadString(QLatin1String(headerKeys[int(kind)])));
    setPicture(kind);

    const int n = countButtons(buttons);
    // Takes back the wider minimum that an earlier message with three buttons may have set.
    setMinimumSize(kMinWidth, kMinHeight);

    // Width from the widest line of the text, within fixed bounds.
    const QFontMetrics metrics(lMessage->font());
    int textWidth = 0;
    for (const QString &line :
         QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n')))
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int t = textWidth + 2 * lMessage->x();
    const int m = n == 3 ? kMinClientWidthThreeButtons : kMinClientWidth;
    // A widest line of 400 pixels gives 416; one of 700 gives 500 and the text wraps; one of 100
    // gives 300, or 360 with three buttons.
    resize(std::max(m, std::min(kMaxTextWidth, t)), height());

    lMessage->setText(text);
    // Called directly because a hidden widget gets its resize event only when it is shown, while
    // the centring below needs the final height.
    doResize();

    for (QPushButton *b : {bt1, bt2, bt3}) {
        b->hide();
        b->setDefault(false);
        b->setAutoDefault(true);
    }
    cancelButton = nullptr;
    okButton = nullptr;
    foc = nullptr;

    // Centre over the active window, else the main window, else the screen.
    QWidget *anchor = QApplication::activeWindow();
    if (anchor == this)
        anchor = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!anchor && w != this && w->isVisible() && w->inherits("QMainWindow"))
            anchor = w;
    const QRect area =
        anchor ? anchor->frameGeometry() : (screen() ? screen()->availableGeometry() : QRect(0, 0, width(), height()));
    // right() is left + width - 1, so on an area 1920 wide that starts at 0, a box of 372 lands at
    // 1919 / 2 - 186 = 773.5, cut to 773.
    move(int(std::trunc((area.left() + area.right()) / 2.0 - width() / 2.0)),
         int(std::trunc((area.top() + area.bottom()) / 2.0 - height() / 2.0)));

    const bool yes = buttons.testFlag(mbYes), no = buttons.testFlag(mbNo), ok = buttons.testFlag(mbOK),
               cancel = buttons.testFlag(mbCancel), help = buttons.testFlag(mbHelp);
    if (n == 3) {
        for (QPushButton *b : {bt3, bt2, bt1})
            b->show();
        setMinimumWidth(kMinWidthThreeButtons);
        setRole(bt1, Role::Cancel);
        setRole(bt2, Role::No);
        setRole(bt3, Role::Yes);
    } else if (n == 2) {
        bt2->show();
        bt1->show();
        if (cancel) {
            setRole(bt1, Role::Cancel);
            setRole(bt2, ok ? Role::OK : yes ? Role::Yes : no ? Role::No : Role::Help);
        } else {
            // Escape presses the right button unless setRole makes that one Help. With Yes and No,
            // Escape answers No; with OK and Help, setRole clears cancelButton again and the OK
            // button takes over at the end of Prepare.
            cancelButton = bt1;
            if (ok) {
                setRole(bt2, Role::OK);
                if (yes)
                    setRole(bt1, Role::Yes);
                if (no)
                    setRole(bt1, Role::No);
                if (help)
                    setRole(bt1, Role::Help);
            } else {
                setRole(bt2, yes ? Role::Yes : Role::No);
                setRole(bt1, no && yes ? Role::No : Role::Help);
            }
        }
    } else {
        bt1->show();
        bt1->setDefault(true);
        // An empty set still gets a button that closes the box.
        const Role only = yes      ? Role::Yes
                          : no     ? Role::No
                          : ok     ? Role::OK
                          : cancel ? Role::Cancel
                          : help   ? Role::Help
                                   : Role::OK;
        setRole(bt1, only);
        // setRole gives the focus only to Yes and OK; a lone No, Cancel or Help gets it from here.
        foc = bt1;
        // Escape closes the box as its one button does, unless that asks for help.
        if (only != Role::Help)
            cancelButton = bt1;
    }
    // Without a Cancel or No button, Escape closes the box as its OK button does, as desktop
    // dialogs do.
    if (!cancelButton)
        cancelButton = okButton;

    placeButtons();
}

void TMessageDialogForm::placeButtons()
{
    // From the right edge: bt1, then bt2, then bt3, below the message.
    const int top = lMessage->y() + lMessage->height() + kButtonGap;
    // At a width of 372, bt1 lands at 372 - 8 - 100 = 264, bt2 at 156 and bt3 at 48. Hidden
    // buttons are placed too.
    const int w = bt2->width();
    bt1->move(width() - kMargin - w, top);
    bt2->move(bt1->x() - kMargin - w, top);
    bt3->move(bt2->x() - kMargin - w, top);
}

// The height follows from the width: a message 17 pixels high gives 72 + 17 + 16 + 25 + 8 = 138,
// whatever height was asked for. The resize below can come back here through resizeEvent, and
// FResizing ends that inner call at once.
void TMessageDialogForm::doResize()
{
    if (FResizing)
        return;
    FResizing = true;
    lMessage->setFixedWidth(std::max(0, width() - 2 * lMessage->x()));
    lMessage->setMinimumHeight(0); // the label's height for a width never goes below its minimum
    const int messageHeight = std::max(lMessage->heightForWidth(lMessage->width()), lMessage->fontMetrics().height());
    lMessage->setFixedHeight(messageHeight);
    resize(width(), lMessage->y() + messageHeight + kButtonGap + bt2->height() + kMargin);
    lHeader->setGeometry(kHeader.left(), kHeader.top(), std::max(0, width() - kHeaderRightGap - kHeader.left()),
                         kHeader.height());
    placeButtons();
    FResizing = false;
}

void TMessageDialogForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    doResize();
}

// Follows the order on the screen, which is bt3, bt2, bt1 from left to right, wraps at both ends
// and passes over hidden buttons. With two buttons, Left from bt2 skips bt3 and reaches bt1; with
// one button the focus stays.
void TMessageDialogForm::moveFocus(bool left)
{
    QPushButton *from = qobject_cast<QPushButton *>(focusWidget());
    QPushButton *to = nullptr;
    if (left) {
        if (from == bt3)
            to = bt1;
        else if (from == bt2)
            to = bt3->isVisible() ? bt3 : bt1;
        else if (from == bt1)
            to = bt2->isVisible() ? bt2 : bt3->isVisible() ? bt3 : nullptr;
    } else {
        if (from == bt3)
            to = bt2;
        else if (from == bt2)
            to = bt1;
        else if (from == bt1)
            to = bt3->isVisible() ? bt3 : bt2->isVisible() ? bt2 : nullptr;
    }
    if (to && to->isVisible())
        to->setFocus(Qt::TabFocusReason);
}

bool TMessageDialogForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            moveFocus(key == Qt::Key_Left);
            // Swallowed, so that the button does not move the focus a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TMessageDialogForm::keyPressEvent(QKeyEvent *event)
{
    // QDialog would turn Escape into reject() and so into mrCancel; a click on the button gives
    // that button's own result instead, such as mrNo.
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Escape presses the cancel button; a box without one (a Help button alone) ignores it.
    if (cancelButton)
        cancelButton->click();
    event->accept();
}

void TMessageDialogForm::done(int result)
{
    // The number runs through the whole process, so two closed boxes do not share an object name.
    setObjectName(QStringLiteral("MessageDialogForm__%1").arg(++closedBoxCounter));
    QDialog::done(result);
}

void TMessageDialogForm::reject()
{
    // Closing through the window frame answers Cancel, whatever the buttons are.
    done(mrCancel);
}

void TMessageDialogForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (foc)
        foc->setFocus(Qt::ActiveWindowFocusReason);
}
