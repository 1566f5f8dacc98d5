/*
 * Collects what a new material needs and leaves adding it to the caller, who reads name(), path()
 * and styleIndex() from the dialog. The image area is a stack of two pages, a tile to pick a file
 * and a preview with a button to change it, and both start the same coroutine, chooseImage(). A
 * successful choice sets m_path and turns to the preview. The confirm button accepts only when the
 * name and m_path are both filled.
 */
#include "views/spaces/add_material_dialog.h"

#include "context/app_context.h"
#include "platform/async.h"
#include "services/app/log_service.h"
#include "services/app/style_manager.h"
#include "views/kit/image_view.h"
#include "views/kit/plain_label.h"
#include "views/kit/toast.h"
#include "views/spaces/material_dialog_parts.h"
#include "views/spaces/pick_tile.h"
#include "views/spaces/space_parts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace orv {

AddMaterialDialog::AddMaterialDialog(QWidget *context, AppContext &app, MaterialsLibrary::Kind kind, int styleIndex)
    : OverlayDialog(context), m_app(app)
{
    setObjectName(u"addMaterialDialog"_s);
    setAccessibleName(u"添加素材"_s);
    setPanelWidth(448);
    QVBoxLayout *l = panelLayout();
    l->addWidget(materialdialog::title(u"添加素材"_s));
    // For the other kinds m_styles stays null, which is how styleIndex() knows to return -1.
    if (kind == MaterialsLibrary::Kind::character) {
        l->addWidget(materialdialog::fieldLabel(u"选择风格"_s));
        m_styles = new QComboBox;
        m_styles->setObjectName(u"materialStyle"_s);
        m_styles->setAccessibleName(u"选择风格"_s);
        // Added in the style manager's order, so a row in the box is also an index into that list.
        for (const AnimeStyle &s : app.styles().styles())
            m_styles->addItem(s.name);
        // An index outside the list, such as -1, falls back to the first style. With no styles at
        // all the box stays at -1.
        m_styles->setCurrentIndex(styleIndex >= 0 && styleIndex < m_styles->count() ? styleIndex : 0);
        l->addWidget(m_styles);
    }
    m_name = materialdialog::textField(l, u"素材名称"_s, u"输入素材名称"_s, "materialNameField");
    l->addWidget(materialdialog::fieldLabel(u"选择图片"_s));
    m_area = new QStackedWidget;
    m_area->setFixedHeight(120);
    auto *pick = new PickTile(Glyph::addPhoto, u"点击选择图片"_s);
    pick->setObjectName(u"chooseMaterialImage"_s);
    connect(pick, &QAbstractButton::clicked, this, [this] { startDetached(chooseImage()); });
    m_area->addWidget(pick);
    auto *chosen = new QWidget;
    m_preview = new ImageView(app.pictures(), chosen);
    ImageOptions options;
    options.fit = ImageFit::cover;
    options.cornerRadius = 12;
    m_preview->setOptions(std::move(options));
    auto *chosenLayout = new QVBoxLayout(chosen);
    chosenLayout->setContentsMargins(0, 0, 0, 0);
    chosenLayout->addWidget(m_preview);
    // The button is not put into the layout here, so its place has to be set again by hand, in
    // resizeEvent() and after a choice.
    m_change = spaceparts::cornerButton(Glyph::edit, u"更换图片"_s, "changeMaterialImage", chosen);
    connect(m_change, &QToolButton::clicked, this, [this] { startDetached(chooseImage()); });
    m_area->addWidget(chosen);
    l->addWidget(m_area);
    QPushButton *confirm = nullptr;
    l->addLayout(materialdialog::buttons(this, &confirm, "confirmAddMaterial"));
    connect(confirm, &QPushButton::clicked, this, [this] {
        // m_path is set only by a finished choice, so this also catches a picker that was closed
        // without a file. The dialog stays open with its entries kept.
        if (m_name->text().isEmpty() || m_path.isEmpty()) {
            Toast::show(this, u"请填写完整信息"_s);
            return;
        }
        accept();
    });
}

QString AddMaterialDialog::name() const
{
    return m_name->text();
}

int AddMaterialDialog::styleIndex() const
{
    return m_styles ? m_styles->currentIndex() : -1;
}

void AddMaterialDialog::resizeEvent(QResizeEvent *event)
{
    OverlayDialog::resizeEvent(event);
    spaceparts::placeTopRight(m_change);
}

// Runs detached from the click, and the dialog may be closed and destroyed while the file picker
// is open. The QPointer turns null in that case and is checked right after the wait, before a
// member is touched.
QCoro::Task<> AddMaterialDialog::chooseImage()
{
    QPointer<AddMaterialDialog> self(this);
    LogService &log = m_app.log();
    const spaceparts::ChosenImages chosen = co_await spaceparts::chooseImages(m_app.desktop(), false);
    ORV_GUARD(self);
    if (!chosen.failure.isEmpty()) {
        log.error(u"选择图片失败"_s, chosen.failure);
        Toast::show(this, u"选择图片失败: "_s + chosen.failure, ToastColor::accent);
        co_return;
    }
    // No failure and no files leaves an earlier choice and its preview as they were.
    if (chosen.files.isEmpty())
        co_return;
    m_path = chosen.files.first();
    m_preview->setLocalFile(m_path);
    m_area->setCurrentIndex(1);
    // Turning the page does not resize the dialog, so resizeEvent() cannot be relied on to place
    // the button when the preview first appears.
    spaceparts::placeTopRight(m_change);
    log.action(u"选择素材图片"_s, m_path);
}

} // namespace orv
