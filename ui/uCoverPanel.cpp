/*
 * Shows the pictures held in the current file, lets the user edit them in memory and writes them
 * to the file and its catalogue row. ShowCoverArt starts a background loader, and OnCoversLoaded
 * takes its result if the row is still current. From then on FCoverArt, FImageIndex and the loaded
 * file's name are the state that stepping, editing and saving share. An edit raises FImageChanged,
 * which shows the save button and makes a change of row ask first. With several files selected,
 * adding and removing write to the files directly. The panel can also move into a separate window
 * and back.
 */
#include "ui/uCoverPanel.h"

#include "ui/uCatalogueGate.h"

#include "ui/uFooterBatch.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uFileInfoManager.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uUiServices.h"
#include "tags/formats2/TagsLibrary.h"
#include "ui/uCoverForm.h"
#include "ui/uFileDrop.h"
#include "ui/uFileGrid.h"
#include "ui/uKeptTyping.h"
#include "ui/uMainActions.h"
#include "ui/uMainWindow.h"
#include "ui/uThemeIcon.h"

#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kLastCoverWidth = QStringLiteral("LastCoverWidth");
// True when the cover window was still open as the layout was stored; RestoreUndockedState then
// opens it again.
const QString kCoverFormUndocked = QStringLiteral("CoverFormUndocked");

QString text(const char *key)
{
    return TResourceManager::LoadString(QString::fromLatin1(key));
}

// "2 / 3" for the second of three pictures.
QString positionText(int index, int count)
{
    return QString::number(index + 1) + QStringLiteral(" / ") + QString::number(count);
}

} // namespace

// The picture, scaled to fit the area with its proportions kept, centred.
class TCoverImage : public QWidget {
public:
    explicit TCoverImage(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("ImageCover"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(1, 1);
    }
    void setImage(const QImage &image)
    {
        FImage = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (FImage.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is scaled up as well as down: 1000 x 500 in an area of 300 x 300 becomes 300
        // x 150, drawn at (0, 75).
        const QSize size = FImage.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawImage(target, FImage);
    }

private:
    QImage FImage;
};

TCoverPanel::TCoverPanel(IMainWindow &form, QSplitter &home) : QFrame(&home), FForm(form), FHome(home)
{
    setObjectName(QStringLiteral("PanelImages"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(MinPanelWidth);
    setAcceptDrops(true);
    // One loader reads while a terminated one may still be finishing its file.
    FLoaders.setMaxThreadCount(2);
    BuildPanel();
    home.addWidget(this);
    translate();
}

// The loader holds a callback into this panel, so it is told to stop and the pool is waited for
// before the members go away.
TCoverPanel::~TCoverPanel()
{
    StopLoader();
    FLoaders.waitForDone();
}

// ---- building ----

void TCoverPanel::BuildPanel()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    ImageCover = new TCoverImage(this);
    ImageCover->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(ImageCover, 1);

    auto *info = new QWidget(this);
    info->setObjectName(QStringLiteral("PanelImageInfo"));
    auto *form = new QFormLayout(info);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto label = [info](const char *name) {
        auto *l = new QLabel(info);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const auto value = [info](const char *name) {
        auto *v = new QLabel(info);
        v->setObjectName(QString::fromLatin1(name));
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return v;
    };
    lImageName = label("lImageName");
    sImageName = new QLineEdit(info);
    sImageName->setObjectName(QStringLiteral("sImageName"));
    lImageType = label("lImageType");
    cImageType = new QComboBox(info);
    cImageType->setObjectName(QStringLiteral("cImageType"));
    // The box is sized for eight characters instead of its longest entry, so a long type name does
    // not force the panel wider.
    cImageType->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cImageType->setMinimumContentsLength(8);
    lImagePosition = label("lImagePosition");
    cImagePosition = new QComboBox(info);
    cImagePosition->setObjectName(QStringLiteral("cImagePosition"));
    lImageSize = label("lImageSize");
    sImageSize = value("sImageSize");
    lImageMimeType = label("lImageMimeType");
    sImageMimeType = value("sImageMimeType");
    lImageDimensions = label("lImageDimensions");
    sImageDimensions = value("sImageDimensions");
    form->addRow(lImageName, sImageName);
    form->addRow(lImageType, cImageType);
    form->addRow(lImagePosition, cImagePosition);
    form->addRow(lImageSize, sImageSize);
    form->addRow(lImageMimeType, sImageMimeType);
    form->addRow(lImageDimensions, sImageDimensions);
    layout->addWidget(info);

    auto *navigation = new QWidget(this);
    navigation->setObjectName(QStringLiteral("PanelImageNavigation"));
    auto *bar = new QHBoxLayout(navigation);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(1);
    lImageCount = new QLabel(navigation);
    lImageCount->setObjectName(QStringLiteral("lImageCount"));
    bar->addWidget(lImageCount, 1);
    const auto button = [navigation, bar](const char *name, const char *icon) {
        auto *b = new QToolButton(navigation);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setIcon(ThemeIcon(QString::fromLatin1(icon)));
        bar->addWidget(b);
        return b;
    };
    const TMainActions &a = FForm.actions();
    btDeleteImage = button("btDeleteImage", "edit-delete");
    btSaveCoverart = button("btSaveCoverart", "document-save");
    btPrevImage = button("btPrevImage", "go-previous");
    // From here on the button takes its text, icon, tooltip and enabled state from the action and
    // triggers it, which is why it has no click connection below.
    btPrevImage->setDefaultAction(a.acPrevImage);
    btNextImage = button("btNextImage", "go-next");
    btNextImage->setDefaultAction(a.acNextimage);
    btAddPicture = button("btAddPicture", "list-add");
    btUndockCoverForm = button("btUndockCoverForm", "tab-detach");
    btUndockCoverForm->setDefaultAction(a.acUndock);
    // Comes into view through SetImageChanged, once there is something to save.
    btSaveCoverart->hide();
    layout->addWidget(navigation);

    PopupMenuImage = new QMenu(this);
    PopupMenuImage->setObjectName(QStringLiteral("PopupMenuImage"));
    mnCopyImageToClipboard = PopupMenuImage->addAction(QString());
    mnDeletePicture = PopupMenuImage->addAction(QString());
    PopupMenuImage->addSeparator();
    mnDockCoverForm = PopupMenuImage->addAction(QString());
    mnCloseCoverart = PopupMenuImage->addAction(QString());

    connect(ImageCover, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuImage->popup(ImageCover->mapToGlobal(pos)); });
    connect(mnCopyImageToClipboard, &QAction::triggered, this, [this] { CopyImageToClipboard(); });
    connect(mnDeletePicture, &QAction::triggered, this, [this] { RemoveCoverArt(); });
    connect(mnDockCoverForm, &QAction::triggered, this, [this] { ToggleDock(); });
    connect(mnCloseCoverart, &QAction::triggered, this, [this] { CloseCoverart(); });
    connect(btDeleteImage, &QToolButton::clicked, this, [this] { RemoveCoverArt(); });
    connect(btSaveCoverart, &QToolButton::clicked, this, [this] { SaveCoverArts(); });
    connect(btAddPicture, &QToolButton::clicked, this, [this] { ChoosePictureFiles(); });
    // Only the user's edits change the pictures, never the filling of the controls.
    connect(sImageName, &QLineEdit::textEdited, this, [this](const QString &t) { SetDescription(t); });
    connect(cImageType, &QComboBox::activated, this, [this](int index) { SetCoverType(index); });
    connect(cImagePosition, &QComboBox::activated, this, [this](int index) { MoveCoverArt(index); });
}

void TCoverPanel::translate()
{
    lImageName->setText(text("MSG_IMAGEDESCRIPTION"));
    lImageType->setText(text("MSG_IMAGETYPE"));
    lImageDimensions->setText(text("MSG_IMAGEDIMENSIONS"));
    lImageSize->setText(text("MSG_FILESIZE"));
    lImageMimeType->setText(text("MSG_MIMETYPE"));
    lImagePosition->setText(text("MSG_IMAGEPOSITION"));
    // Clearing the box drops the selection, so the index is kept and set again afterwards. It
    // stays right in another language because an entry's index is the type's number. On the first
    // call it is -1, no selection.
    const int type = cImageType->currentIndex();
    cImageType->clear();
    for (int i = 0; i < PictureTypeCount; ++i)
        cImageType->addItem(PictureTypeToText(i));
    cImageType->setCurrentIndex(type);
    btDeleteImage->setToolTip(text("MSG_DELETE_IMAGE"));
    btAddPicture->setToolTip(text("MSG_ADD_IMAGE"));
    btSaveCoverart->setToolTip(text("MSG_SAVE_COVERART"));
    // Qt reads a single ampersand in a menu text as the mark of a shortcut letter, so those in the
    // translated texts are escaped.
    mnCopyImageToClipboard->setText(EscapeAmpersands(text("MSG_COPY_TO_CLIPBOARD")));
    mnDeletePicture->setText(EscapeAmpersands(text("MSG_DELETE_IMAGE")));
    mnDockCoverForm->setText(EscapeAmpersands(text(FCoverForm ? "MSG_DOCK_COVERART" : "MSG_UNDOCK_COVERART")));
    mnCloseCoverart->setText(EscapeAmpersands(text("MSG_CLOSE")));
}

void TCoverPanel::InitCoverPanel()
{
    TMainActions &a = FForm.actions();
    a.bind(a.acPrevImage, [this] { StepCoverArt(-1); });
    a.bind(a.acNextimage, [this] { StepCoverArt(1); });
    a.bind(a.acUndock, [this] { UndockCoverForm(); });
    a.setAllowed(a.acUndock, true);
    lImageCount->clear();
    // The actions bound above work on pictures that are not loaded yet; until then the panel is
    // put into its empty, unchanged state.
    SetImageChanged(false);
    setVisible(Settings && Settings->ShowCoverart);
    SetDockedWidth(TRegistryEx::ReadIntegerDefault(kSettings, kLastCoverWidth, DefaultStoredWidth));
    ShowCurrentCoverArt();
}

void TCoverPanel::SetDockedWidth(int stored)
{
    // Half the main window is the upper limit and wins over the stored width, but MinPanelWidth
    // wins over both. In a window 1000 wide a stored 700 becomes 500, as long as MinPanelWidth is
    // no larger.
    const int width = std::min(FForm.widget().width() / 2, std::max(MinStoredWidth, stored));
    // The second size is the panel's, so this relies on the panel standing second in the splitter,
    // where addWidget puts it after one other widget.
    FHome.setSizes({std::max(FForm.widget().width() - width, 1), std::max(width, MinPanelWidth)});
}

// ---- loading ----

void TCoverPanel::StopLoader()
{
    // The flag only asks the loader to stop. Nobody waits for it here, and a result that still
    // arrives is turned away by OnCoversLoaded.
    if (FShowCoverThread)
        FShowCoverThread->store(true);
    FShowCoverThread.reset();
}

void TCoverPanel::ShowCoverArt()
{
    // Comes first because the pending edits belong to the file loaded until now; the steps below
    // give up its name and later its pictures. It runs even when covers are switched off.
    QuerySaveCoverChanges();
    if (!Settings || !Settings->ShowCoverart)
        return;
    StopLoader();
    const IMusicFileInfo current = FForm.GetCurrentFileInfo();
    if (!current) {
        // No row: no file's pictures to show or to save into.
        ClearCoverArts();
        FLoadedCoverArtFileName.clear();
        FImageIndex = -1;
        ShowCurrentCoverArt();
        return;
    }
    // The pictures of this file are already here. Emptying the name forces a fresh read, which is
    // how WriteSelectedFiles gets files it has just changed shown anew.
    if (current->filename() == FLoadedCoverArtFileName)
        return;
    // FCoverArt keeps the previous file's pictures until the loader reports. With the name empty
    // SaveCoverArts refuses, so they cannot end up in a file while the new ones are being read.
    FLoadedCoverArtFileName.clear();
    TMainActions &a = FForm.actions();
    a.setAllowed(a.acPrevImage, false);
    a.setAllowed(a.acNextimage, false);
    btDeleteImage->setEnabled(false);
    SetImageChanged(false);
    FShowCoverThread =
        TShowCoverThread::Start(FLoaders, current->filename(), this,
                                [this](const QString &name, TCoverArtList &covers) { OnCoversLoaded(name, covers); });
}

void TCoverPanel::OnCoversLoaded(const QString &fileName, TCoverArtList &covers)
{
    // Only the loader of the row that is current now may fill the panel.
    const IMusicFileInfo current = FForm.GetCurrentFileInfo();
    // A result that arrives after StopLoader finds no loader here, and one from an earlier row
    // fails on the name once a newer loader has been started.
    if (!FShowCoverThread || !current || current->filename() != fileName)
        return;
    FShowCoverThread.reset();
    ClearCoverArts();
    // The name and the pictures are set together: a name that is not empty means that FCoverArt
    // belongs to that file.
    FLoadedCoverArtFileName = fileName;
    FCoverArt = std::move(covers);
    FillPositions(int(FCoverArt.size()));
    const auto front = std::find_if(FCoverArt.begin(), FCoverArt.end(),
                                    [](const auto &picture) { return picture->CoverType == FrontCoverType; });
    // The first front cover is shown, else the first picture, else none. If only the second of
    // three pictures is a front cover the index is 1; without a front cover it is 0, and with an
    // empty list -1.
    FImageIndex = FCoverArt.empty() ? -1 : front != FCoverArt.end() ? int(front - FCoverArt.begin()) : 0;
    SetImageChanged(false);
    ShowCurrentCoverArt();
}

void TCoverPanel::ClearCoverArts()
{
    FCoverArt.clear();
}

void TCoverPanel::FillPositions(int count)
{
    // The entries count from 1 while their indexes count from 0, so the index chosen in the box
    // serves directly as a position in FCoverArt.
    cImagePosition->clear();
    for (int i = 1; i <= count; ++i)
        cImagePosition->addItem(QString::number(i));
}

void TCoverPanel::SetImageChanged(bool value)
{
    // The flag and the save button change together here; setting the flag elsewhere would leave
    // the button out of step.
    FImageChanged = value;
    btSaveCoverart->setVisible(value);
}

// ---- showing ----

void TCoverPanel::ShowCurrentCoverArt()
{
    // Showing a picture is no edit and must not lose one either: the state found here is put back
    // at the end.
    const bool changed = FImageChanged;
    // While this is set, MoveCoverArt and SaveCoverArts return at once, so filling the controls
    // can neither reorder nor write the pictures.
    FIsLoadingCoverArt = true;
    const int count = int(FCoverArt.size());
    TMainActions &a = FForm.actions();
    a.setAllowed(a.acPrevImage, count > 1);
    a.setAllowed(a.acNextimage, count > 1);
    btDeleteImage->setEnabled(count > 0);
    mnDeletePicture->setEnabled(count > 0);
    cImagePosition->setEnabled(count > 0);
    cImageType->setEnabled(count > 0);
    sImageName->setReadOnly(count == 0);
    // Removing or adding a picture changes the count; stepping does not, and then the list of
    // positions is left alone.
    if (cImagePosition->count() != count)
        FillPositions(count);
    FShownImage = QImage();
    if (FImageIndex >= 0 && FImageIndex < count) {
        const TCoverArt &picture = *FCoverArt[size_t(FImageIndex)];
        sImageName->setText(picture.Description);
        // A type number outside the known range selects no entry. The number in the picture itself
        // stays as it was read, and is written back so unless the user chooses another.
        cImageType->setCurrentIndex(picture.CoverType < uint32_t(PictureTypeCount) ? int(picture.CoverType) : -1);
        sImageSize->setText(FormatSize(picture.Stream.Bytes().size(), true));
        sImageMimeType->setText(picture.MIMEType);
        lImageCount->setText(positionText(FImageIndex, count));
        cImagePosition->setCurrentIndex(FImageIndex);
        FShownImage = QImage::fromData(picture.Stream.Bytes());
        if (FShownImage.isNull()) {
            // The message only stands in the field: setText does not emit textEdited, so the
            // picture's own description is kept.
            sImageName->setText(text("MSG_INVALID_IMAGE"));
            sImageDimensions->clear();
        } else {
            // The size noted with the picture goes first, and the decoded one fills in for a zero:
            // a noted width of 0 and a decoded width of 600 show 600. Width and height are chosen
            // separately.
            const uint32_t width = picture.Width ? picture.Width : uint32_t(FShownImage.width());
            const uint32_t height = picture.Height ? picture.Height : uint32_t(FShownImage.height());
            sImageDimensions->setText(QString::number(width) + QStringLiteral(" x ") + QString::number(height));
        }
    } else {
        for (QLabel *field : {lImageCount, sImageDimensions, sImageMimeType, sImageSize})
            field->clear();
        sImageName->clear();
        cImageType->setCurrentIndex(-1);
        cImagePosition->setCurrentIndex(-1);
    }
    // The picture's area stays in place, empty without a picture, so the fields never move.
    ImageCover->setImage(FShownImage);
    FIsLoadingCoverArt = false;
    SetImageChanged(changed);
}

void TCoverPanel::StepCoverArt(int delta)
{
    const int count = int(FCoverArt.size());
    if (count == 0)
        return;
    // Steps go round at both ends. With three pictures, index 2 plus 1 gives 3 and becomes 0,
    // while 0 minus 1 gives -1 and becomes 2.
    FImageIndex += delta;
    if (FImageIndex < 0)
        FImageIndex = count - 1;
    else if (FImageIndex >= count)
        FImageIndex = 0;
    ShowCurrentCoverArt();
}

// ---- editing in memory ----

void TCoverPanel::SetDescription(const QString &description)
{
    if (FImageIndex < 0 || FImageIndex >= int(FCoverArt.size()))
        return;
    // Runs at each keystroke, but changes only the picture in memory; the file follows with
    // SaveCoverArts.
    FCoverArt[size_t(FImageIndex)]->Description = description;
    SetImageChanged(true);
}

void TCoverPanel::SetCoverType(int type)
{
    // A negative type is the box without a selection, which must not be turned into a huge
    // unsigned number below.
    if (FImageIndex < 0 || FImageIndex >= int(FCoverArt.size()) || type < 0)
        return;
    FCoverArt[size_t(FImageIndex)]->CoverType = uint32_t(type);
    SetImageChanged(true);
}

void TCoverPanel::MoveCoverArt(int position)
{
    const int count = int(FCoverArt.size());
    // Choosing the position the picture already has is left out too, so it does not count as a
    // change that needs saving.
    if (FIsLoadingCoverArt || position == FImageIndex || position < 0 || position >= count || FImageIndex < 0
        || FImageIndex >= count)
        return;
    // The picture is taken out first and then put in at the wanted index, which is therefore its
    // final one. Moving A in A B C D to position 2 leaves B C D, and inserting there gives B C A
    // D.
    auto moved = std::move(FCoverArt[size_t(FImageIndex)]);
    FCoverArt.erase(FCoverArt.begin() + FImageIndex);
    FCoverArt.insert(FCoverArt.begin() + position, std::move(moved));
    FImageIndex = position;
    SetImageChanged(true);
    ShowCurrentCoverArt();
}

// ---- writing ----

bool TCoverPanel::SaveCoverArts()
{
    // The catalogue is asked last because that may show a message, which makes sense only when
    // there is a loaded file to save.
    if (FIsLoadingCoverArt || FLoadedCoverArtFileName.isEmpty() || !CatalogueTakesChanges())
        return false;
    const QString fileName = FLoadedCoverArtFileName;
    const TPictureWrite written = WriteCoverArts(fileName, FCoverArt);
    // The row follows the file also after a failed save, which may have written some formats.
    if (written.written || written.pictureCount >= 0)
        UpdatePictureCount(fileName, written.pictureCount);
    // After a failure the flag is left as it was, so the edits stay in memory and the save button
    // stays visible for another try.
    if (!written.written) {
        ShowErrorMessage(written.error + QStringLiteral("\r\n\r\n") + fileName);
        return false;
    }
    SetImageChanged(false);
    RepaintGrid();
    return true;
}

void TCoverPanel::UpdatePictureCount(const QString &fileName, int pictureCount)
{
    // The record already in memory is preferred, and the catalogue is asked only when there is
    // none. A file known to neither has no row to update.
    IMusicFileInfo record = FForm.fim() ? FForm.fim()->GetItem(fileName) : IMusicFileInfo();
    try {
        if (!record && dmSqlite)
            record = dmSqlite->GetAFileInfoByFilename(fileName);
        if (record) {
            record->setPictureCount(pictureCount);
            // Writing pictures changes the length of the file, so the size is read from the disk
            // again and stored with the count.
            record->setSize(QFileInfo(fileName).size());
            if (dmSqlite)
                dmSqlite->importFile(record);
        }
    } catch (const std::exception &e) {
        // The file is already written at this point, so a row that cannot be stored is logged and
        // does not turn the save into a failure.
        TLogger::LogException(QStringLiteral("TMainForm"), QStringLiteral("SaveCoverArts"), e);
    }
}

void TCoverPanel::QuerySaveCoverChanges()
{
    // The save goes to the file named by FLoadedCoverArtFileName, which may no longer be the
    // current row. Whatever the answer, the flag is lowered below, so the same edits raise the
    // question once.
    if (FImageChanged && AskToSaveChanges())
        SaveCoverArts();
    SetImageChanged(false);
}

bool TCoverPanel::AskToSaveChanges() const
{
    // The question comes when the typing in the search box pauses; the user may type on.
    const TKeptTyping typing;
    // Only Yes saves; a dialog closed in some other way counts as No.
    return ShowMessageDialog(UnsavedChangesQuestion(), mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

QString TCoverPanel::UnsavedChangesQuestion() const
{
    // The question may come while the user's mind is elsewhere (a search being typed): it says
    // which file and which picture it is about.
    QString question = text("MSG_QUERY_SAVE_CHANGES") + QStringLiteral("\r\n\r\n") + FLoadedCoverArtFileName;
    const int count = int(FCoverArt.size());
    if (FImageIndex >= 0 && FImageIndex < count) {
        const TCoverArt &picture = *FCoverArt[size_t(FImageIndex)];
        question += QStringLiteral("\r\n") + text("MSG_COVERART") + QLatin1Char(' ') + positionText(FImageIndex, count)
                    + QStringLiteral(": ") + picture.Description + QStringLiteral(" (")
                    + PictureTypeToText(int(picture.CoverType)) + QLatin1Char(')');
    }
    return question;
}

bool TCoverPanel::ConfirmForFiles(const QString &questionKey, int count) const
{
    // A small selection goes ahead without a question; from AskFromFileCount files on, the user
    // sees the number and has to agree.
    if (count < AskFromFileCount)
        return true;
    const QString question = FormatText(TResourceManager::LoadString(questionKey), {double(count)});
    return ShowMessageDialog(question, mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) == mrYes;
}

// Applies one write to each selected file and brings its row up to date. The checks run in the
// order catalogue, question, pending edits, and a refusal at any of them leaves the batch
// unstarted.
void TCoverPanel::WriteSelectedFiles(const QString &questionKey,
                                     const std::function<TPictureWrite(const QString &)> &write)
{
    const TMusicFileList targets = FForm.GetSelectedFiles(true);
    if (!CatalogueTakesChanges() || !ConfirmForFiles(questionKey, int(targets.size())))
        return;
    // Edits of the shown file are saved first, because the reload at the end replaces FCoverArt
    // and would lose them. If that save fails, the other files are not touched.
    if (FImageChanged && !SaveCoverArts())
        return;
    QStringList failures;
    // Names and results have one slot for each file from the start, so the work on file i uses
    // only its own elements and the vectors never grow during the run.
    std::vector<QString> names(targets.size());
    std::vector<TPictureWrite> results(targets.size());
    // Declared outside the block because the batch ends with the block, before the outcome is
    // reported and the panel loads again.
    TBatchRun::TOutcome outcome;
    {
        // The files are rewritten on a worker, the rows of a slice stored together.
        TFooterBatch batch(FForm, int(targets.size()));
        TBatchRun::TFileWork work;
        work.prepare = [&](int first, int last) {
            for (int i = first; i < last; ++i)
                names[size_t(i)] = targets[size_t(i)]->filename();
        };
        // Works with the copied name and not with the record, so the file work never touches the
        // records.
        work.onFile = [&](int i) {
            results[size_t(i)] = write(names[size_t(i)]);
            return results[size_t(i)].error.isEmpty();
        };
        work.rowStep = [&](int i, bool fileDone) {
            const IMusicFileInfo &record = targets[size_t(i)];
            // A written file updates its row. One not written and without an error needed no
            // change: it counts as done and its row stays. With an error and a count of -1 the row
            // stays too, but the file failed. With an error and a count of 2, the row takes the 2
            // and the file still counts as failed.
            TPictureWrite &result = results[size_t(i)];
            if (!fileDone && result.error.isEmpty()) // the write raised, and was logged
                result = {QStringLiteral("The file could not be written."), -1, false};
            if (!result.error.isEmpty())
                failures << record->filename() + QStringLiteral(": ") + result.error;
            // After a failed save the row takes what the file holds then.
            if (!result.written && (result.error.isEmpty() || result.pictureCount < 0))
                return result.error.isEmpty();
            record->setPictureCount(result.pictureCount);
            record->setSize(QFileInfo(record->filename()).size());
            try {
                if (dmSqlite) {
                    batch.run().writesRows();
                    dmSqlite->importFile(record);
                }
            } catch (const std::exception &e) {
                // Here the file was handled but its row could not be stored, so it is listed among
                // the failures as well.
                failures << record->filename() + QStringLiteral(": ") + QString::fromUtf8(e.what());
                return false;
            }
            return result.error.isEmpty();
        };
        outcome = batch.run().runWithFileWork(work);
    }
    TFooterBatch::ReportOutcome(FForm, outcome);
    // Without this ShowCoverArt would take the file as loaded already and go on showing the
    // pictures from before the batch.
    FLoadedCoverArtFileName.clear();
    ShowCoverArt();
    RepaintGrid();
    if (!failures.isEmpty())
        ShowErrorMessage(QStringLiteral("The pictures of these files could not be changed:\r\n\r\n")
                         + failures.join(QStringLiteral("\r\n")));
}

// Adds pictures in one of two ways: to the shown file in memory, where they wait for the save
// button, or straight into the selected files on disk.
void TCoverPanel::AddCoverArts(const QStringList &pictureFiles)
{
    if (pictureFiles.isEmpty())
        return;
    QString error;
    // All pictures are read before a target is looked at, so an error in one picture file stops
    // the whole command with nothing changed.
    TCoverArtList pictures = ReadPictureFiles(pictureFiles, error);
    if (!error.isEmpty()) {
        ShowErrorMessage(error);
        return;
    }
    const TMusicFileList targets = FForm.GetSelectedFiles(true);
    // While the one selected file is still loading, the loaded name is empty and the test fails:
    // the pictures are then written directly instead of joining a list that is about to be
    // replaced.
    const bool onlyShownFile = targets.size() == 1 && targets.front()->filename() == FLoadedCoverArtFileName;
    if (!onlyShownFile) {
        // The leading colons pick the free function that writes one file; without them the name
        // would mean this method.
        WriteSelectedFiles(QStringLiteral("MSG_ADD_COVERART_MULTIPLE_FILES"),
                           [&](const QString &fileName) { return ::AddCoverArts(fileName, pictures); });
        return;
    }
    // The shown file only: the pictures wait in memory for the save.
    const int oldCount = int(FCoverArt.size());
    for (auto &picture : pictures)
        FCoverArt.push_back(std::move(picture));
    FillPositions(int(FCoverArt.size()));
    SetImageChanged(true);
    // The old count is the index of the first added picture: with two pictures before, index 2 is
    // shown, the third.
    FImageIndex = oldCount;
    ShowCurrentCoverArt();
    RepaintGrid();
}

void TCoverPanel::RemoveCoverArt()
{
    if (FImageIndex < 0 || FImageIndex >= int(FCoverArt.size()))
        return;
    if (FForm.GetSelectedFiles(true).size() < 2) {
        FCoverArt.erase(FCoverArt.begin() + FImageIndex);
        // The next picture moves up into the gap and is shown. Removing the last of three leaves
        // index 2 with two pictures, so it drops to 1; removing the only one gives -1, no picture.
        if (FImageIndex >= int(FCoverArt.size()))
            --FImageIndex;
        SetImageChanged(true);
        ShowCurrentCoverArt();
        RepaintGrid();
        return;
    }
    // An index says nothing about the other files, where the same picture may stand elsewhere, so
    // it is looked for by its digest. This is taken before the batch, which may load FCoverArt
    // anew.
    const QString digest = PictureDigest(*FCoverArt[size_t(FImageIndex)]);
    WriteSelectedFiles(QStringLiteral("MSG_REMOVE_COVERART_MULTIPLE_FILES"),
                       [&](const QString &fileName) { return RemoveCoverArtsByDigest(fileName, digest); });
}

void TCoverPanel::ChoosePictureFiles()
{
    const QString filter = text("MSG_PICTUREFILES") + QStringLiteral(" (*.jpg *.jpeg *.png *.gif *.bmp);;")
                           + text("MSG_ALL_FILES") + QStringLiteral(" (*)");
    const QStringList files = QFileDialog::getOpenFileNames(this, text("MSG_ADD_IMAGE"), QString(), filter);
    // A cancelled dialog gives an empty list, and AddCoverArts returns at once.
    AddCoverArts(files);
}

void TCoverPanel::RepaintGrid()
{
    // The rows are painted on the viewport of the scroll area, so that is the widget to update.
    FForm.ListView()->viewport()->update();
}

void TCoverPanel::CopyImageToClipboard()
{
    // Copies the decoded image, not the bytes from the file. A picture that could not be decoded
    // leaves the image null and the clipboard untouched.
    if (QClipboard *clipboard = UiServices()->Clipboard(); clipboard && !FShownImage.isNull())
        clipboard->setImage(FShownImage);
}

// ---- dropped picture files ----

void TCoverPanel::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags that start in the program (rows of the grid) are no pictures to add.
    if (!event->source() && !LocalFilesOfDrop(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TCoverPanel::dragMoveEvent(QDragMoveEvent *event)
{
    // The files were looked at when the drag entered; while it moves, the source is enough.
    if (!event->source())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TCoverPanel::dropEvent(QDropEvent *event)
{
    if (event->source())
        return;
    // The paths are taken from the event before anything else, and the adding comes last because
    // it may open dialogs and run a whole batch.
    const QStringList files = LocalFilesOfDrop(event->mimeData());
    event->acceptProposedAction();
    AddCoverArts(files);
}

// ---- docking ----

void TCoverPanel::UndockCoverForm()
{
    mnDockCoverForm->setText(EscapeAmpersands(text("MSG_DOCK_COVERART")));
    // Already undocked: the window is only brought to the front, since a second one would take the
    // panel away from the first.
    if (FCoverForm) {
        FCoverForm->show();
        FCoverForm->raise();
        FCoverForm->activateWindow();
        return;
    }
    // Stored while the panel is still in the splitter; once moved, width() would give its width in
    // the window.
    TRegistryEx::WriteInteger(kSettings, kLastCoverWidth, width());
    FCoverForm = new TCoverForm(&FForm.widget());
    // The callback runs from the window's closeEvent, after the panel is back in the splitter,
    // whether the user or CloseCoverForm closes it.
    FCoverForm->undock(this, &FHome, [this] { RestoreCoverPanel(); });
    btUndockCoverForm->hide();
    FCoverForm->show();
}

void TCoverPanel::RestoreCoverPanel()
{
    // The window deletes itself after closing, so the pointer is dropped at once. Later calls see
    // the panel as docked.
    FCoverForm = nullptr;
    mnDockCoverForm->setText(EscapeAmpersands(text("MSG_UNDOCK_COVERART")));
    btUndockCoverForm->show();
    SetDockedWidth(TRegistryEx::ReadIntegerDefault(kSettings, kLastCoverWidth, DefaultStoredWidth));
    // A window closed by the user means docked from now on. CloseCoverForm relies on running after
    // this when it writes true.
    TRegistryEx::WriteBoolean(kSettings, kCoverFormUndocked, false);
}

void TCoverPanel::CloseCoverForm()
{
    if (!FCoverForm)
        return;
    FCoverForm->SavePosition();
    // Closing runs RestoreCoverPanel before it returns, so FCoverForm is already null on the next
    // line and must not be used there.
    FCoverForm->close();
    // Must follow the close, which has just written false. The true remembers that the window was
    // open, so that it can be opened again later.
    TRegistryEx::WriteBoolean(kSettings, kCoverFormUndocked, true);
    mnDockCoverForm->setText(EscapeAmpersands(text("MSG_UNDOCK_COVERART")));
}

void TCoverPanel::ToggleDock()
{
    if (!FCoverForm) {
        UndockCoverForm();
        return;
    }
    CloseCoverForm();
    // Here the user asked for docking, so the true left by CloseCoverForm is taken back.
    TRegistryEx::WriteBoolean(kSettings, kCoverFormUndocked, false);
}

void TCoverPanel::CloseCoverart()
{
    // An open window leaves its undocked mark set, so the covers come back in a window when
    // ApplySettings finds them switched on again.
    CloseCoverForm();
    if (Settings) {
        Settings->ShowCoverart = false;
        Settings->saveSettings();
    }
    hide();
}

void TCoverPanel::ApplySettings()
{
    if (!Settings || !Settings->ShowCoverart) {
        CloseCoverForm();
        hide();
        return;
    }
    // The panel is made visible in the splitter first, and only then moved to a window if it was
    // undocked before.
    show();
    RestoreUndockedState();
    ShowCoverArt();
}

void TCoverPanel::RestoreUndockedState()
{
    // The test for an open window keeps a change of settings from raising it over the window the
    // user is working in.
    if (Settings && Settings->ShowCoverart && !FCoverForm
        && TRegistryEx::ReadBooleanDefault(kSettings, kCoverFormUndocked, false))
        UndockCoverForm();
}

void TCoverPanel::StoreLayout()
{
    // An open window is closed with its position and undocked mark stored, and the docked width
    // stays as saved on undocking. A visible docked panel stores its width, and a hidden one
    // stores nothing, which keeps the last useful width.
    if (FCoverForm)
        CloseCoverForm();
    else if (isVisible())
        TRegistryEx::WriteInteger(kSettings, kLastCoverWidth, width());
}
